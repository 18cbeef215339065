// The Files tab's right half: the board of lanes holding what is sorted but not yet saved, with
// drag and drop for the numbered video lanes and the reels, and the view of what a shoot folder
// already holds on disk, whose media moves between room folders right away.
import {
  DndContext, DragOverlay, KeyboardSensor, PointerSensor, pointerWithin, rectIntersection, useDraggable, useDroppable, useSensor, useSensors,
  type CollisionDetection, type DragEndEvent, type DragOverEvent, type DragStartEvent,
} from "@dnd-kit/core";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type Dispatch, type MutableRefObject, type ReactNode, type SetStateAction } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import { splitByDay, todayDateFolder } from "../../shared/shootNaming";
import type { AppTheme } from "../../shared/theme";
import { canDrag, dragOver, dropResult, mayEnter, preferCards, rememberLanes, reelDropId, targetLane, withBoardList } from "./dragRules";
import { alertUser } from "../shared/platform";
import { footerCounts, footerTexts, ScanGeneration } from "../shared/scanUnsorted";
import { depthOf, FILE_PATH_KEY, FILE_VIEW_KEY, isMissingError, keepIds, laneCounts, orderFolderLevel, parentOf, resolveFilesPath } from "./shootFiles";
import { BOARD_ORDER, isCopy, isReelLane, laneDisplayName, REEL_ACCENT, REEL_GROUP, REEL_LANES, targetsForSelection, UNSORTED, type AssetItem, type SortState } from "../shared/sortedList";
import RoomSelect from "../shared/RoomSelect";
import { ItemCard, type CardActions } from "../shared/ItemCard";

export const UNSORT_CHOICE = "Unsorted (back to Media Source)";
const REREAD_MS = 3000;
const CHIP_ROOMS = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"];

export interface SortedApi {
  // Moves committed media of the shoot-folder view to a lane or back to the Media Source.
  moveCommitted(items: AssetItem[], room: string): Promise<void>;
  // Reads the shoot-folder view again at once.
  refreshFiles(): void;
}

export interface SortedPaneProps {
  theme: AppTheme;
  sort: SortState;
  setSort: Dispatch<SetStateAction<SortState>>;
  numbering: boolean;
  outputFolder: string;
  // the selected target shoot's folder, shown first in the Files view
  targetShoot: string;
  shootSelected: boolean;
  busy: boolean;
  onNotes(): void;
  onReset(): void;
  onOpen(item: AssetItem, fromFiles: boolean): void;
  onChooseRoom(room: string, item: AssetItem): void;
  onCopyToReel?(item: AssetItem): void;
  onRename?(item: AssetItem, fromFiles: boolean): void;
  onDelete?(item: AssetItem, fromFiles: boolean): void;
  // where unsorted media goes back to: the Unsorted pane's folder, else the Media Source
  unsortFolder(): string;
  onUnsorted(): void;
  // the viewer shows this item; a moved one closes it
  viewerItemId: string | null;
  onCloseViewer(): void;
  onShownList(list: AssetItem[], view: "active" | "files"): void;
  api?: MutableRefObject<SortedApi | null>;
}

export default function SortedPane(props: SortedPaneProps) {
  const { theme, sort } = props;
  const [view, setView] = useState<"active" | "files">("active");
  const [files, setFiles] = useState<AssetItem[]>([]);
  const shown = view === "active" ? sort.sorted : files;
  const counts = laneCounts(shown);
  const onShown = props.onShownList;
  useEffect(() => onShown(shown, view), [shown, view, onShown]);

  const chip = (key: string, text: string, color?: string) => (
    <span key={key} data-chip={key} style={{ fontSize: 11, padding: "2px 8px", borderRadius: 10, border: `1px solid ${color ?? theme.borderColor}`, color: color ?? theme.text }}>{text}</span>
  );
  const btn = (active = false): CSSProperties => ({
    padding: "4px 10px", borderRadius: theme.radiusSm, border: `1px solid ${active ? theme.accent : theme.inputBorder}`,
    background: active ? theme.accent : theme.inputBg, color: active ? "#fff" : theme.text, cursor: "pointer", fontSize: 12,
  });

  return (
    <div data-pane="sorted" data-view={view} style={{ display: "flex", flexDirection: "column", minHeight: 0, height: "100%", gap: 8 }}>
      <div className="sorter-sorted-header" style={{ display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" }}>
        <strong style={{ fontSize: 15 }}>Sorted</strong>
        <button style={btn(view === "active")} title="Media you've sorted but not saved yet" onClick={() => setView("active")}>Active</button>
        <button style={btn(view === "files")} title="What's already in this shoot's folder" onClick={() => setView("files")}>Files</button>
        <span style={{ flex: 1 }} />
        {props.shootSelected && <button style={btn()} onClick={props.onNotes}> Notes</button>}
        {view === "active" && sort.sorted.length > 0 && <button style={btn()} disabled={props.busy} onClick={props.onReset}> Reset All</button>}
      </div>
      <div className="sorter-chips" data-chips style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
        {CHIP_ROOMS.filter((r) => counts.rooms[r]).map((r) => chip(r, `${counts.rooms[r]} ${r}`))}
        {counts.totalRaw > 0 && chip("raw", `${counts.totalRaw} Total Raw`, theme.accent)}
      </div>
      <div style={{ flex: 1, minHeight: 0, overflowY: "auto" }}>
        {view === "active" ? <Board {...props} /> : <FilesView {...props} items={files} setItems={setFiles} />}
      </div>
    </div>
  );
}

// Cards under the pointer first, then what overlaps the dragged card; a card beats a reel area.
const collide: CollisionDetection = (args) => {
  const under = pointerWithin(args);
  return preferCards(under.length > 0 ? under : rectIntersection(args));
};

function Board(props: SortedPaneProps) {
  const { theme, sort, setSort, numbering } = props;
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }), useSensor(KeyboardSensor));
  const start = useRef<AssetItem[] | null>(null);
  const [active, setActive] = useState<AssetItem | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const list = sort.sorted;
  const listRef = useRef(list);
  listRef.current = list;

  const cancel = useCallback(() => {
    const before = start.current;
    if (before) setSort((s) => ({ ...s, sorted: before, laneMemory: rememberLanes(s, before) }));
    start.current = null;
    setActive(null);
    setTarget(null);
  }, [setSort]);

  const onStart = (e: DragStartEvent) => {
    start.current = listRef.current;
    setActive(listRef.current.find((i) => i.id === String(e.active.id)) ?? null);
  };
  const onOver = (e: DragOverEvent) => {
    const overId = e.over ? String(e.over.id) : null;
    const cur = listRef.current;
    const dragged = cur.find((i) => i.id === String(e.active.id));
    if (!overId || !dragged) return setTarget(null);
    const lane = targetLane(overId, cur);
    const allowed = !!lane && (lane === dragged.room_label ? isReelLane(lane) : mayEnter(cur, dragged, lane));
    setTarget(allowed && lane && isReelLane(lane) ? lane : null);
    const next = dragOver(cur, dragged.id, overId);
    if (!next) return;
    listRef.current = next;
    setSort((s) => {
      const moved = next.find((i) => i.id === dragged.id)!;
      const laneMemory = isCopy(moved) ? s.laneMemory : { ...s.laneMemory, ...Object.fromEntries(moved.all_exposures.map((p) => [p, moved.room_label])) };
      return { ...s, sorted: next, laneMemory };
    });
  };
  const onEnd = (e: DragEndEvent) => {
    const overId = e.over ? String(e.over.id) : null;
    const next = dropResult(listRef.current, String(e.active.id), overId);
    if (!next) return cancel();
    start.current = null;
    setActive(null);
    setTarget(null);
    setSort((s) => withBoardList(s, next, numbering));
  };

  const actions = useMemo(() => ({
    open: (i: AssetItem) => props.onOpen(i, false),
    toggle: (id: string) => setSort((s) => ({ ...s, selection: s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id] })),
    copy: (i: AssetItem) => props.onCopyToReel?.(i),
    rename: (i: AssetItem) => props.onRename?.(i, false),
    remove: (i: AssetItem) => props.onChooseRoom(UNSORTED, i),
  }), [props, setSort]);
  const selected = new Set(sort.selection);

  const lanes = BOARD_ORDER.filter((l) => l !== REEL_GROUP);
  const reelTotal = list.filter((i) => isReelLane(i.room_label)).length;
  const laneBox = (lane: string, body: ReactNode) => (
    <div key={lane} data-lane={lane} style={{ border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: 8, marginBottom: 8 }}>{body}</div>
  );
  const cards = (lane: string) => (
    <div style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
      {list.filter((i) => i.room_label === lane).map((i) => (
        <BoardCard key={i.id} item={i} theme={theme} selected={selected.has(i.id)} actions={actions} dragging={active?.id === i.id} />
      ))}
    </div>
  );
  const laneEl = (lane: string) => {
    const n = list.filter((i) => i.room_label === lane).length;
    if (n === 0) return null;
    return laneBox(lane, (
      <>
        <div style={{ fontSize: 12, fontWeight: 700, marginBottom: 6 }}>{lane} <span style={{ opacity: 0.6, fontWeight: 400 }}>{n} items</span></div>
        {cards(lane)}
      </>
    ));
  };

  return (
    <DndContext sensors={sensors} collisionDetection={collide} onDragStart={onStart} onDragOver={onOver} onDragEnd={onEnd} onDragCancel={cancel}>
      {list.length === 0 && <div style={{ opacity: 0.75, fontSize: 13, padding: 12 }}>Nothing sorted yet.</div>}
      {lanes.slice(0, 5).map(laneEl)}
      {reelTotal > 0 && laneBox(REEL_GROUP, (
        <>
          <div style={{ fontSize: 12, fontWeight: 700, marginBottom: 6, color: REEL_ACCENT }}>Loopcasts <span style={{ opacity: 0.7, fontWeight: 400 }}>{reelTotal} items</span></div>
          {REEL_LANES.map((lane) => (
            <ReelArea key={lane} lane={lane} count={list.filter((i) => i.room_label === lane).length} highlighted={target === lane} theme={theme}>{cards(lane)}</ReelArea>
          ))}
        </>
      ))}
      {lanes.slice(5).map(laneEl)}
      <DragOverlay dropAnimation={{ duration: 180, easing: "cubic-bezier(0.2, 0, 0, 1)" }}>
        {active && (
          <div style={{ padding: "6px 10px", borderRadius: theme.radiusSm, background: theme.cardBg, border: `1px solid ${theme.accent}`, color: theme.text, fontSize: 12, boxShadow: theme.shadowCard }}>⠿ {active.name}</div>
        )}
      </DragOverlay>
    </DndContext>
  );
}

function ReelArea(p: { lane: string; count: number; highlighted: boolean; theme: AppTheme; children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: reelDropId(p.lane) });
  const lit = p.highlighted || (isOver && p.highlighted);
  return (
    <div ref={setNodeRef} data-reel={p.lane} data-highlighted={lit ? "yes" : "no"} style={{
      borderRadius: p.theme.radiusSm, padding: 6, marginBottom: 6, minHeight: 40,
      border: p.count === 0 ? `1px dashed ${p.theme.borderColor}` : `1px solid ${lit ? REEL_ACCENT : p.theme.borderColor}`,
      background: lit ? "rgba(224, 65, 125, 0.12)" : "transparent",
    }}>
      <div style={{ fontSize: 12, marginBottom: 4, display: "flex", gap: 6, alignItems: "center" }}>
        <span style={{ width: 8, height: 8, borderRadius: 4, background: REEL_ACCENT, display: "inline-block" }} />
        {laneDisplayName(p.lane)}
        {p.count > 0 ? <span style={{ opacity: 0.6 }}>{p.count} clip{p.count === 1 ? "" : "s"}</span> : <span style={{ opacity: 0.6 }}>Drop clips here</span>}
      </div>
      {p.children}
    </div>
  );
}

interface BoardActions {
  open(i: AssetItem): void;
  toggle(id: string): void;
  copy(i: AssetItem): void;
  rename(i: AssetItem): void;
  remove(i: AssetItem): void;
}

const BoardCard = memo(function BoardCard({ item, theme, selected, actions, dragging }: { item: AssetItem; theme: AppTheme; selected: boolean; actions: BoardActions; dragging: boolean }) {
  const draggable = canDrag(item);
  const drag = useDraggable({ id: item.id, disabled: !draggable });
  const drop = useDroppable({ id: item.id });
  const ref = (el: HTMLElement | null) => {
    drag.setNodeRef(el);
    drop.setNodeRef(el);
  };
  const reel = isReelLane(item.room_label);
  const small: CSSProperties = { padding: "1px 6px", fontSize: 11, borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer" };
  return (
    <div ref={ref} data-card={item.id} data-card-name={item.name} style={{
      display: "flex", alignItems: "center", gap: 6, padding: "4px 6px", borderRadius: theme.radiusSm, background: theme.inputBg,
      border: dragging ? `1px dashed ${theme.accent}` : selected ? `2px solid ${theme.accent}` : `1px solid ${theme.borderColor}`, opacity: dragging ? 0.4 : 1,
    }}>
      {draggable && (
        <span {...drag.listeners} {...drag.attributes} data-handle aria-label={`Drag ${item.name}`} style={{ cursor: "grab", userSelect: "none", opacity: 0.7, touchAction: "none" }}>⠿</span>
      )}
      <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected} onChange={() => actions.toggle(item.id)} />
      {isCopy(item) && <span title="Copied from another Loopcast" style={{ color: REEL_ACCENT, fontSize: 10, fontWeight: 700 }}>COPY</span>}
      <span title={item.name} onClick={() => actions.open(item)} style={{ maxWidth: 200, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", cursor: "pointer", fontSize: 12 }}>{item.name}</span>
      {reel && <button style={small} title="Copy to another Loopcast" aria-label="Copy to another Loopcast" onClick={() => actions.copy(item)}>+ Copy</button>}
      <button style={small} onClick={() => actions.rename(item)}>Rename</button>
      <button style={small} onClick={() => actions.remove(item)}>Remove</button>
    </div>
  );
});

// ---- the shoot-folder view

function FilesView(props: SortedPaneProps & { items: AssetItem[]; setItems: Dispatch<SetStateAction<AssetItem[]>> }) {
  const { theme, outputFolder: root, items, setItems } = props;
  const [path, setPath] = useState(() => (root ? resolveFilesPath(root, props.targetShoot || null, readLocal(FILE_PATH_KEY)) : ""));
  const [folders, setFolders] = useState<AssetItem[]>([]);
  const [message, setMessage] = useState("");
  const [reading, setReading] = useState(false);
  const [grid, setGrid] = useState(() => readLocal(FILE_VIEW_KEY) === "grid");
  const [selection, setSelection] = useState<string[]>([]);
  // Reads overlap (a quiet one may still be out when a change asks for a visible one): only the
  // newest one's answer counts, and only it ends "Reading...".
  const gen = useRef(new ScanGeneration());
  const live = useRef({ props, path, items, folders });
  live.current = { props, path, items, folders };
  const depth = root ? depthOf(root, path) : 0;

  useEffect(() => writeLocal(FILE_VIEW_KEY, grid ? "grid" : "list"), [grid]);
  useEffect(() => setSelection([]), [path]);

  const read = useCallback(
    async (wanted: string, visible: boolean) => {
      if (!root) {
        setItems([]);
        setFolders([]);
        setMessage("No Output Destination is set. Choose one in Settings → Files.");
        return;
      }
      const g0 = gen.current;
      if (!visible && g0.running) return;
      const g = g0.start();
      if (visible) {
        setReading(true);
        // a visible read may answer before "Reading..." is ever drawn: the mark tells it started
        performance.mark("lf-files-read");
      }
      let at = resolveFilesPath(root, wanted, null);
      try {
        for (;;) {
          try {
            const d = depthOf(root, at);
            if (d >= 2) {
              const got = await invoke<AssetItem[]>("scan_sorted_shoot", { shootFolder: at });
              if (!g0.isCurrent(g)) return;
              setItems((prev) => {
                const next = keepIds(prev, got);
                return JSON.stringify(next) === JSON.stringify(prev) ? prev : next;
              });
              setFolders((f) => (f.length ? [] : f));
            } else {
              const got = await invoke<AssetItem[]>("scan_directory", { folderPath: at });
              if (!g0.isCurrent(g)) return;
              setFolders((prev) => {
                const next = orderFolderLevel(keepIds(prev, got), d);
                return JSON.stringify(next) === JSON.stringify(prev) ? prev : next;
              });
              setItems((i) => (i.length ? [] : i));
            }
            writeLocal(FILE_PATH_KEY, at);
            setPath(at);
            setMessage("");
            return;
          } catch (e) {
            if (!g0.isCurrent(g)) return;
            const text = errorText(e);
            if (isMissingError(text) && depthOf(root, at) > 0) {
              at = depthOf(root, at) === 1 ? root : parentOf(at);
              continue;
            }
            setItems([]);
            setFolders([]);
            setPath(at);
            setMessage(isMissingError(text) ? "The Output Destination is no longer there. Choose one in Settings → Files." : "Could not read this folder: " + text);
            return;
          }
        }
      } finally {
        if (g0.isCurrent(g)) {
          g0.running = false;
          setReading(false);
        }
      }
    },
    [root, setItems],
  );

  useEffect(() => {
    void read(live.current.path, true);
    const tick = setInterval(() => void read(live.current.path, false), REREAD_MS);
    const onFocus = () => void read(live.current.path, false);
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(tick);
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);

  const go = (p: string) => {
    setPath(p);
    void read(p, true);
  };

  const moveCommitted = useCallback(
    async (moving: AssetItem[], room: string) => {
      const { props: p, path: at } = live.current;
      if (!at || moving.length === 0) return;
      const back = room === UNSORTED || room === UNSORT_CHOICE;
      const targetDir = back ? p.unsortFolder() : "";
      if (back && !targetDir) {
        await alertUser("No Media Source is set. Choose one in Settings → Files.");
        return;
      }
      // the move holds the quiet reads off, and an answer from before it no longer counts
      gen.current.start();
      setReading(true);
      try {
        for (const item of moving) {
          if (back) await invoke("unsort_asset", { files: item.all_exposures, targetDir });
          else await invoke("move_sorted_asset", { shootFolder: at, files: item.all_exposures, targetRoom: room });
        }
        setSelection([]);
        if (p.viewerItemId && moving.some((m) => m.id === p.viewerItemId)) p.onCloseViewer();
        if (back) p.onUnsorted();
      } catch (e) {
        const text = errorText(e);
        if (back) await alertUser("Could not move these files back: " + text);
        else await alertUser(text.includes("MISSING_SHOOT") ? "This shoot folder is no longer in the Output Destination." : "Could not move these files: " + text);
      } finally {
        await read(at, true);
      }
    },
    [read],
  );
  useEffect(() => {
    const api = props.api;
    if (!api) return;
    const mine: SortedApi = { moveCommitted, refreshFiles: () => void read(live.current.path, true) };
    api.current = mine;
    return () => {
      if (api.current === mine) api.current = null;
    };
  }, [props.api, moveCommitted, read]);

  const selected = new Set(selection);
  const actions = useMemo<CardActions>(() => ({
    open: (i) => (i.asset_type === "Folder" ? go(i.primary_path) : live.current.props.onOpen(i, true)),
    toggle: (id) => setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id])),
    choose: (room, i) => (room === REEL_GROUP ? live.current.props.onChooseRoom(room, i) : void moveCommitted([i], room)),
    rename: (i) => live.current.props.onRename?.(i, true),
    remove: (i) => live.current.props.onDelete?.(i, true),
  }), [moveCommitted]);

  const btn: CSSProperties = { padding: "4px 10px", borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer", fontSize: 12 };
  const card = (i: AssetItem) => <ItemCard key={i.id} item={i} grid={grid} selected={selected.has(i.id)} theme={theme} videoPort={null} actions={actions} extraRooms={[UNSORT_CHOICE]} noRoomSelect={i.asset_type === "Folder"} />;
  const name = path && root && depthOf(root, path) > 0 ? path.split(/[\\/]/).filter(Boolean).pop() : "Output Destination";
  const today = todayDateFolder();

  let body: ReactNode;
  if (message) body = <div style={{ padding: 12, fontSize: 13, color: theme.statusWarning }}>{message}</div>;
  else if (depth < 2) {
    const split = depth === 0 ? splitByDay(folders, (f) => f.name, today) : null;
    // without today's folder nothing is set apart
    const days = split && split.today.length > 0 ? split : { upcoming: [], today: [], earlier: folders };
    const todays = days.today;
    const rest = days.earlier;
    body = folders.length === 0 ? (
      <div style={{ opacity: 0.6, padding: 12, fontSize: 13 }}>{depth === 0 ? "No shoot days in the Output Destination yet." : "No shoots in this day."}</div>
    ) : (
      <>
        {todays.length > 0 && <div data-heading style={{ fontSize: 11, fontWeight: 700, opacity: 0.6 }}>Today</div>}
        {todays.map(card)}
        {days.upcoming.length > 0 && <div data-heading style={{ fontSize: 11, fontWeight: 700, opacity: 0.6 }}>Upcoming</div>}
        {days.upcoming.map(card)}
        {todays.length > 0 && <div data-heading style={{ fontSize: 11, fontWeight: 700, opacity: 0.6 }}>Earlier</div>}
        <div style={grid ? { display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(150px, 1fr))", gap: 8 } : { display: "flex", flexDirection: "column", gap: 4 }}>{rest.map(card)}</div>
      </>
    );
  } else if (items.length === 0) body = <div style={{ opacity: 0.6, padding: 12, fontSize: 13 }}>Nothing has been sorted into this shoot yet.</div>;
  else {
    const reelItems = items.filter((i) => isReelLane(i.room_label));
    const lane = (l: string, title: string, tail: (n: number) => string) => {
      const li = items.filter((i) => i.room_label === l);
      return li.length === 0 ? null : (
        <div key={l} data-files-lane={l} style={{ marginBottom: 8 }}>
          <div style={{ fontSize: 12, fontWeight: 700, margin: "4px 0" }}>{title} <span style={{ opacity: 0.6, fontWeight: 400 }}>{tail(li.length)}</span></div>
          <div style={grid ? { display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(150px, 1fr))", gap: 8 } : { display: "flex", flexDirection: "column", gap: 4 }}>{li.map(card)}</div>
        </div>
      );
    };
    body = (
      <>
        {BOARD_ORDER.map((l) =>
          l === REEL_GROUP ? (reelItems.length > 0 ? (
            <div key={l}>
              <div style={{ fontSize: 12, fontWeight: 700, color: REEL_ACCENT }}>Loopcasts <span style={{ opacity: 0.7, fontWeight: 400 }}>{reelItems.length} items</span></div>
              {REEL_LANES.map((r) => lane(r, laneDisplayName(r), (n) => `${n} clip${n === 1 ? "" : "s"}`))}
            </div>
          ) : null) : lane(l, l, (n) => `${n} items`),
        )}
      </>
    );
  }
  const footer = footerTexts(footerCounts(depth < 2 ? folders : items));

  return (
    <div data-files-view data-path={path} style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
        {root && depth > 0 && <button style={btn} disabled={reading} onClick={() => go(depth === 1 ? root : parentOf(path))}> Back</button>}
        <span title={path} style={{ fontWeight: 600, fontSize: 13, flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{name}</span>
        {reading && <span style={{ fontSize: 12, opacity: 0.7 }}>Reading...</span>}
        <button style={btn} title="List view" aria-label="List view" onClick={() => setGrid(false)}>☰</button>
        <button style={btn} title="Icon view" aria-label="Icon view" onClick={() => setGrid(true)}>▦</button>
      </div>
      {selection.length > 0 && (
        <div data-files-selection style={{ display: "flex", gap: 8, alignItems: "center", fontSize: 12 }}>
          <span>{selection.length} item(s) selected</span>
          <span>Move to:</span>
          <RoomSelect
            label="Move selection to" placeholder="Select group..." choices={[...targetsForSelection(selection, items), UNSORT_CHOICE]}
            onChoose={(room) => void moveCommitted(items.filter((i) => selected.has(i.id)), room)} style={btn}
          />
          <button style={btn} onClick={() => setSelection([])}>Cancel</button>
        </div>
      )}
      {body}
      <div style={{ display: "flex", gap: 6, fontSize: 12 }}>
        {footer.length === 0 ? <span style={{ opacity: 0.6 }}>Empty</span> : footer.map((t) => <span key={t} style={{ padding: "2px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}` }}>{t}</span>)}
      </div>
    </div>
  );
}
