// The import dialog's main area: the finished copy, the copy's progress, or the folder's rows to choose from.
import { useEffect, useMemo } from "react";
import { invoke } from "../../shared/bridge";
import type { AppTheme } from "../../shared/theme";
import { copiedPercent, formatBytes, formatEntryTime, formatRemaining } from "./importFormats";
import { allSelected as everyRowChosen, clickRow, type DirEntry, type ProgressPayload } from "./importRules";
import { importButton } from "./importStyles";
import { arrayCells } from "../shared/listWindow";
import { listBodyStyle, useListWindow, useScrollPort } from "../shared/useListWindow";

export interface ImportBodyProps {
  theme: AppTheme;
  done: boolean;
  importing: boolean;
  progress: ProgressPayload | null;
  shown: string;
  listing: readonly DirEntry[];
  // the folder shown has not listed yet
  listingFolder?: boolean;
  selection: readonly string[];
  anchor: number | null;
  setSelection(paths: string[]): void;
  setAnchor(index: number): void;
  onOpenFolder(path: string): void;
  onClose(): void;
}

export default function ImportBody(p: ImportBodyProps) {
  const { theme, importing, progress, shown, listing } = p;
  const button = (primary = false) => importButton(theme, primary);

  if (p.done) {
    return (
      <div style={{ padding: 32, textAlign: "center" }}>
        <h3 style={{ margin: "0 0 8px" }}>Transfer Complete!</h3>
        <p style={{ margin: "0 0 16px", opacity: 0.8 }}>Your media has been successfully copied and loaded into the workspace.</p>
        <button style={button(true)} onClick={p.onClose}>Close</button>
      </div>
    );
  }
  if (importing && progress) {
    const pct = copiedPercent(progress);
    return (
      <div style={{ padding: 32 }} data-testid="import-progress">
        <h3 style={{ margin: "0 0 8px" }}>Copying Media...</h3>
        <div style={{ fontSize: 13, opacity: 0.8, marginBottom: 10, wordBreak: "break-all" }}>{progress.current_file}</div>
        <div style={{ height: 10, borderRadius: 5, background: theme.inputBg, border: `1px solid ${theme.borderColor}`, overflow: "hidden" }}>
          <div role="progressbar" aria-valuenow={Math.round(pct)} data-copied={progress.bytes_copied} style={{ width: `${Math.max(0.5, pct)}%`, height: "100%", background: theme.accent, transition: "width 0.2s" }} />
        </div>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: 13, margin: "8px 0 16px" }}>
          <span className="import-sizes">{formatBytes(progress.bytes_copied)} / {formatBytes(progress.total_bytes)}</span>
          <span className="import-eta">ETA: {formatRemaining(progress.total_bytes, progress.bytes_copied, progress.bytes_per_second)}</span>
        </div>
        <button style={{ ...button(), borderColor: theme.statusDanger, color: theme.statusDanger }} onClick={() => void invoke("cancel_import").catch((e) => console.error(e))}>
          {" "}Stop Transfer
        </button>
      </div>
    );
  }
  if (listing.length === 0) {
    if (p.listingFolder) return <div style={{ flex: 1 }} />;
    return <div style={{ padding: 32, textAlign: "center", opacity: 0.7 }}>{shown === "" ? "Please select a drive to view files." : "Folder is empty"}</div>;
  }
  return <CardRows {...p} />;
}

// Every row (Select All the first) is this tall: a folder of thousands builds only the rows near
// the visible part.
const ROW = 32;

type RowCell = { key: string; top: number; height: number; index: number };

const walkable = () => true;

function CardRows(p: ImportBodyProps) {
  const { theme, importing, listing, selection, anchor } = p;
  const rowPaths = useMemo(() => listing.map((e) => e.path), [listing]);
  const chosen = useMemo(() => new Set(selection), [selection]);
  const allSelected = everyRowChosen(listing, selection);
  // cell 0 is Select All, cell n + 1 the listing's row n
  const cells = useMemo(
    () => arrayCells<RowCell>([{ key: "select-all", top: 0, height: ROW, index: -1 }, ...listing.map((e, i) => ({ key: e.path, top: (i + 1) * ROW, height: ROW, index: i }))]),
    [listing],
  );
  const { scroller, port } = useScrollPort();
  const { built, onKeyDown, onFocus } = useListWindow(scroller, port, cells, walkable);
  // A new folder starts at its top.
  useEffect(() => {
    scroller.current?.scrollTo?.({ top: 0 });
  }, [listing, scroller]);

  const row = (i: number) => {
    const e = listing[i];
    const on = chosen.has(e.path);
    return (
      <div
        data-path={e.path}
        style={{ display: "flex", alignItems: "center", gap: 10, height: "100%", boxSizing: "border-box", padding: "0 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13, background: on ? theme.cardHover : "transparent" }}
      >
        <input
          type="checkbox"
          aria-label={e.name}
          checked={on}
          disabled={importing}
          onClick={(ev) => {
            if (importing) return;
            p.setSelection(clickRow(selection, rowPaths, i, anchor, ev.shiftKey));
            p.setAnchor(i);
          }}
          onChange={() => {}}
        />
        <span aria-hidden style={{ width: 18 }}>{e.is_dir ? "📁" : "📄"}</span>
        {e.is_dir ? (
          <button style={{ all: "unset", cursor: "pointer", flex: 1, color: theme.text, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }} onDoubleClick={() => p.onOpenFolder(e.path)} onClick={() => p.onOpenFolder(e.path)}>
            {e.name}
          </button>
        ) : (
          <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{e.name}</span>
        )}
        <span style={{ opacity: 0.75, fontVariantNumeric: "tabular-nums" }}>{formatEntryTime(e.modified_at)}</span>
      </div>
    );
  };

  return (
    <div ref={scroller} data-card-rows data-count={listing.length} onKeyDown={onKeyDown} onFocus={onFocus} style={{ overflowY: "auto", flex: 1, minHeight: 0 }}>
      <div style={listBodyStyle(cells.length * ROW)}>
        {built.map(({ c, at }) => (
          <div key={c.key} data-cell={at} data-key={c.key} style={{ position: "absolute", top: c.top, left: 0, right: 0, height: c.height }}>
            {c.index < 0 ? (
              <label style={{ display: "flex", alignItems: "center", gap: 8, height: "100%", boxSizing: "border-box", padding: "0 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13 }}>
                <input type="checkbox" checked={allSelected} disabled={importing} onChange={() => !importing && p.setSelection(allSelected ? [] : rowPaths)} />
                Select All
              </label>
            ) : (
              row(c.index)
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
