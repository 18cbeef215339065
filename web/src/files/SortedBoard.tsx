// The sorted list as lanes of cards, in board order, with the lane counts of the header.
import type { AppTheme } from "../shared/theme";
import { buttonStyle, CopyIcon } from "./SortDialogs";
import { BOARD_ORDER, isCopy, isReelLane, laneCount, laneDisplayName, REEL_ACCENT, REEL_GROUP, REEL_LANES, type AssetItem } from "./sortedList";

const CHIP_ROOMS = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"];

// Per room the items, and the exposures of the brackets in Main and Aerials.
export function headerChips(sorted: readonly AssetItem[]): { room: string; text: string }[] {
  const chips = CHIP_ROOMS.map((room) => ({ room, n: laneCount(sorted, room) }))
    .filter((c) => c.n > 0)
    .map((c) => ({ room: c.room, text: `${c.n} ${c.room}` }));
  const raw = sorted
    .filter((i) => i.asset_type === "Bracket" && (i.room_label === "Main" || i.room_label === "Aerials"))
    .reduce((n, i) => n + i.all_exposures.length, 0);
  return [...chips, { room: "raw", text: `${raw} Total Raw` }];
}

export interface SortedBoardProps {
  theme: AppTheme;
  sorted: readonly AssetItem[];
  selection: readonly string[];
  onToggle(id: string): void;
  onCopyToReel(item: AssetItem): void;
  onRename(item: AssetItem): void;
  onRemove(item: AssetItem): void;
}

export default function SortedBoard(p: SortedBoardProps) {
  const { theme } = p;
  const card = (item: AssetItem) => {
    const selected = p.selection.includes(item.id);
    return (
      <div
        key={item.id}
        data-card={item.id}
        style={{ display: "flex", alignItems: "center", gap: 6, padding: "6px 8px", borderRadius: theme.radiusSm, background: theme.inputBg, border: `1px solid ${selected ? theme.accent : theme.borderColor}`, outline: selected ? `1px solid ${theme.accent}` : "none", fontSize: 12 }}
      >
        <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected} onChange={() => p.onToggle(item.id)} />
        {isCopy(item) && <span title="Copied from another Loopcast" style={{ color: REEL_ACCENT, display: "inline-flex" }}><CopyIcon /></span>}
        <span title={item.name} style={{ maxWidth: 200, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", flex: 1 }}>{item.name}</span>
        {isReelLane(item.room_label) && (
          <button title="Copy to another Loopcast" aria-label="Copy to another Loopcast" style={{ ...buttonStyle(theme), padding: "2px 6px", fontSize: 12 }} onClick={() => p.onCopyToReel(item)}><CopyIcon /></button>
        )}
        <button style={{ ...buttonStyle(theme), padding: "2px 6px", fontSize: 12 }} onClick={() => p.onRename(item)}>Rename</button>
        <button style={{ ...buttonStyle(theme), padding: "2px 6px", fontSize: 12 }} onClick={() => p.onRemove(item)}>Remove</button>
      </div>
    );
  };
  const lane = (name: string, items: AssetItem[]) => (
    <div key={name} data-lane={name} style={{ display: "flex", flexDirection: "column", gap: 6 }}>
      <div style={{ fontSize: 13, fontWeight: 700 }}>
        {laneDisplayName(name)} <span style={{ fontWeight: 400, opacity: 0.65 }}>{items.length} items</span>
      </div>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(220px, 1fr))", gap: 6 }}>{items.map(card)}</div>
    </div>
  );
  const reelTotal = REEL_LANES.reduce((n, l) => n + laneCount(p.sorted, l), 0);
  return (
    <div className="sorted-board" style={{ display: "flex", flexDirection: "column", gap: 14, overflowY: "auto", minHeight: 0 }}>
      {BOARD_ORDER.map((name) => {
        if (name !== REEL_GROUP) {
          const items = p.sorted.filter((i) => i.room_label === name);
          return items.length ? lane(name, items) : null;
        }
        if (reelTotal === 0) return null;
        return (
          <div key={name} data-lane={REEL_GROUP} style={{ display: "flex", flexDirection: "column", gap: 8 }}>
            <div style={{ fontSize: 13, fontWeight: 700, color: REEL_ACCENT }}>
              {REEL_GROUP} <span style={{ fontWeight: 400, opacity: 0.75 }}>{reelTotal} items</span>
            </div>
            {REEL_LANES.map((reel) => {
              const items = p.sorted.filter((i) => i.room_label === reel);
              return (
                <div key={reel} data-lane={reel} style={{ padding: 8, borderRadius: theme.radiusSm, border: `1px ${items.length ? "solid" : "dashed"} ${REEL_ACCENT}55` }}>
                  <div style={{ fontSize: 12, marginBottom: items.length ? 6 : 0, display: "flex", gap: 6, alignItems: "center" }}>
                    <span style={{ width: 8, height: 8, borderRadius: 4, background: REEL_ACCENT }} />
                    <strong>{laneDisplayName(reel)}</strong>
                    <span style={{ opacity: 0.7 }}>{items.length ? `${items.length} clip${items.length === 1 ? "" : "s"}` : "Drop clips here"}</span>
                  </div>
                  <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(220px, 1fr))", gap: 6 }}>{items.map(card)}</div>
                </div>
              );
            })}
          </div>
        );
      })}
    </div>
  );
}
