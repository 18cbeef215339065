// The Files tab's small dialogs: yes/no questions, rename, exposure delete, the reel picker and the
// selection bar.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useDialogFocus } from "../../shared/dialogFocus";
import type { AppTheme } from "../../shared/theme";
import {
  baseName, deleteExposuresLabel, pickerTitle, renameFields, renameNote, renamePrompt, type ReelPickerState,
} from "./assetDialogRules";
import { laneDisplayName, pickerHint, pickerRows, REEL_ACCENT, REEL_GROUP, UNSORTED, type AssetItem } from "./sortedList";
import RoomSelect from "./RoomSelect";
import {
  buttonStyle, deleteButton, dialogActions, dialogText, dialogTitle, dim, exposureRow, grow, modalBox, modalOverlay, noWrap, pickerFooter,
  pickerFootnote, pickerHeading, pickerRowButton, pickerRowHint, pickerRowList, pickerRowName, pickerText, pickerUnsort, reelNumber,
  renameField, renameInput, renameNoteLook, selectionBarBox, selectionSelect,
} from "./dialogStyles";

// Two overlapping sheets: the copy mark of buttons and reel copies.
export function CopyIcon({ size = 12 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <rect x="9" y="9" width="12" height="12" rx="2" />
      <path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" />
    </svg>
  );
}

function Modal(p: { theme: AppTheme; label: string; width?: number; onOutside?(): void; onEscape?(): void; children: ReactNode }) {
  const { theme } = p;
  const dialog = useDialogFocus({ onClose: p.onEscape });
  return (
    <div
      onClick={(e) => e.target === e.currentTarget && p.onOutside?.()}
      style={modalOverlay(theme)}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label={p.label} style={modalBox(theme, p.width)}>
        {p.children}
      </div>
    </div>
  );
}

export function Confirm(p: { theme: AppTheme; title: string; yes: string; no: string; onYes(): void; onNo(): void; children: ReactNode }) {
  const { theme } = p;
  return (
    <Modal theme={theme} label={p.title.trim()} onEscape={p.onNo}>
      <h3 style={dialogTitle}>{p.title}</h3>
      {p.children}
      <div style={dialogActions}>
        <button style={buttonStyle(theme)} onClick={p.onNo}>{p.no}</button>
        <button style={buttonStyle(theme, true)} onClick={p.onYes}>{p.yes}</button>
      </div>
    </Modal>
  );
}

export function RenameDialog(p: { theme: AppTheme; item: AssetItem; sorted: readonly AssetItem[]; onSave(values: string[]): void; onCancel(): void }) {
  const { theme, item } = p;
  const fields = renameFields(item);
  const [values, setValues] = useState(() => fields.map((f) => f.value));
  const note = renameNote(item, p.sorted);
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") p.onSave(values);
  };
  return (
    <Modal theme={theme} label="Rename Asset" width={480} onEscape={p.onCancel}>
      <h3 style={dialogTitle}>Rename Asset</h3>
      <p style={dialogText}>{renamePrompt(item)}</p>
      {note && (
        <p data-note={note.kind} style={renameNoteLook(theme, note.kind)}>
          {note.text}
        </p>
      )}
      {fields.map((f, i) => (
        <label key={f.label + i} style={renameField}>
          <span style={dim}>{f.label}</span>
          <input
            autoFocus={i === 0}
            value={values[i]}
            onKeyDown={keys}
            onChange={(e) => setValues((v) => v.map((x, k) => (k === i ? e.target.value : x)))}
            style={renameInput(theme)}
          />
        </label>
      ))}
      <div style={dialogActions}>
        <button style={buttonStyle(theme)} onClick={p.onCancel}>Cancel</button>
        <button style={buttonStyle(theme, true)} onClick={() => p.onSave(values)}>Save</button>
      </div>
    </Modal>
  );
}

export function DeleteExposuresDialog(p: { theme: AppTheme; item: AssetItem; initiallyAll: boolean; onDelete(paths: string[]): void; onCancel(): void }) {
  const { theme, item } = p;
  const [chosen, setChosen] = useState<string[]>(() => (p.initiallyAll ? [...item.all_exposures] : []));
  const toggle = (path: string) => setChosen((c) => (c.includes(path) ? c.filter((x) => x !== path) : [...c, path]));
  return (
    <Modal theme={theme} label="Delete Exposures" onEscape={p.onCancel}>
      <h3 style={dialogTitle}>Delete Exposures</h3>
      <p style={dialogText}>Select which exposures you want to permanently delete.</p>
      {item.all_exposures.map((path) => (
        <label key={path} style={exposureRow}>
          <input type="checkbox" checked={chosen.includes(path)} onChange={() => toggle(path)} />
          {baseName(path)}
        </label>
      ))}
      <div style={dialogActions}>
        <button style={buttonStyle(theme)} onClick={p.onCancel}>Cancel</button>
        <button
          style={deleteButton(theme, chosen.length === 0)}
          disabled={chosen.length === 0}
          onClick={() => p.onDelete(item.all_exposures.filter((x) => chosen.includes(x)))}
        >
          {deleteExposuresLabel(chosen.length, item.all_exposures.length)}
        </button>
      </div>
    </Modal>
  );
}

const typing = () => {
  const el = document.activeElement;
  return !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || (el as HTMLElement).isContentEditable);
};

export function ReelPicker(p: {
  theme: AppTheme;
  picker: ReelPickerState;
  sorted: readonly AssetItem[];
  onPick(lane: string): void;
  // move mode for an item already in a reel
  onRemove?(): void;
  onClose(): void;
}) {
  const { theme, picker } = p;
  const rows = pickerRows(p.sorted, picker.taken, picker.current);
  const latest = useRef({ rows, onPick: p.onPick, onClose: p.onClose });
  latest.current = { rows, onPick: p.onPick, onClose: p.onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typing()) return;
      const row = latest.current.rows.find((r) => String(r.number) === e.key);
      if (row && !row.disabled) latest.current.onPick(row.lane);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const removable = picker.mode === "move" && picker.current !== null && p.onRemove;
  return (
    <Modal theme={theme} label="Loopcast picker" width={380} onOutside={p.onClose} onEscape={p.onClose}>
      <h3 style={pickerHeading}>{pickerTitle(picker.mode)}</h3>
      <div style={pickerText}>{picker.subject}</div>
      <div style={pickerRowList}>
        {rows.map((r) => (
          <button
            key={r.lane}
            data-lane={r.lane}
            disabled={r.disabled}
            onClick={() => p.onPick(r.lane)}
            style={pickerRowButton(theme, r.disabled, r.state === "current")}
          >
            <span style={reelNumber}>{r.number}</span>
            <span style={pickerRowName}>{r.label}</span>
            <span style={pickerRowHint}>{r.state}</span>
          </button>
        ))}
      </div>
      <div style={pickerFooter}>
        {removable ? (
          <button style={pickerUnsort(theme)} onClick={p.onRemove}> Remove from Loopcasts</button>
        ) : (
          <span className="picker-hint" style={pickerFootnote}>{pickerHint(picker.taken)}</span>
        )}
        <span style={grow} />
        <button style={buttonStyle(theme)} onClick={p.onClose}>Cancel</button>
      </div>
    </Modal>
  );
}

export function SelectionBar(p: { theme: AppTheme; count: number; targets: readonly string[]; unsortedLabel?: string; onChoose(room: string): void; onCancel(): void }) {
  const { theme } = p;
  if (p.count === 0) return null;
  return (
    <div
      className="selection-bar"
      style={selectionBarBox(theme)}
    >
      <strong style={noWrap}>{p.count} item(s) selected</strong>
      <span style={noWrap}>Move to:</span>
      <RoomSelect
        label="Move to" placeholder="Select group..." onChoose={p.onChoose} style={selectionSelect(theme)}
        choices={[{ value: UNSORTED, label: p.unsortedLabel ?? "Unsorted (Remove)" }, ...p.targets.map((t) => ({ value: t, label: t === REEL_GROUP ? REEL_GROUP : laneDisplayName(t) }))]}
      />
      <button style={buttonStyle(theme)} onClick={p.onCancel}>Cancel</button>
    </div>
  );
}
