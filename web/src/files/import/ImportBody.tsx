// The import dialog's main area: the finished copy, the copy's progress, or the folder's rows to choose from.
import { useEffect, useMemo } from "react";
import { invoke } from "../../shared/bridge";
import type { AppTheme } from "../../shared/theme";
import { copiedPercent, formatBytes, formatEntryTime, formatRemaining } from "./importFormats";
import { allSelected as everyRowChosen, clickRow, type DirEntry, type ProgressPayload } from "./importRules";
import {
  currentFile, doneBox, doneText, emptyFolder, entryIcon, entryName, entryRow, entryTime, folderLink, grow, heading, importButton,
  progressBox, progressFill, progressSizes, progressTrack, rowCell, rowList, selectAllRow, stopButton,
} from "./importStyles";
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
      <div style={doneBox}>
        <h3 style={heading}>Transfer Complete!</h3>
        <p style={doneText}>Your media has been successfully copied and loaded into the workspace.</p>
        <button style={button(true)} onClick={p.onClose}>Close</button>
      </div>
    );
  }
  if (importing && progress) {
    const pct = copiedPercent(progress);
    return (
      <div style={progressBox} data-testid="import-progress">
        <h3 style={heading}>Copying Media...</h3>
        <div style={currentFile}>{progress.current_file}</div>
        <div style={progressTrack(theme)}>
          <div role="progressbar" aria-valuenow={Math.round(pct)} data-copied={progress.bytes_copied} style={progressFill(theme, pct)} />
        </div>
        <div style={progressSizes}>
          <span className="import-sizes">{formatBytes(progress.bytes_copied)} / {formatBytes(progress.total_bytes)}</span>
          <span className="import-eta">ETA: {formatRemaining(progress.total_bytes, progress.bytes_copied, progress.bytes_per_second)}</span>
        </div>
        <button style={stopButton(theme)} onClick={() => void invoke("cancel_import").catch((e) => console.error(e))}>
          {" "}Stop Transfer
        </button>
      </div>
    );
  }
  if (listing.length === 0) {
    if (p.listingFolder) return <div style={grow} />;
    return <div style={emptyFolder}>{shown === "" ? "Please select a drive to view files." : "Folder is empty"}</div>;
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
        style={entryRow(theme, on)}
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
        <span aria-hidden style={entryIcon}>{e.is_dir ? "📁" : "📄"}</span>
        {e.is_dir ? (
          <button style={folderLink(theme)} onDoubleClick={() => p.onOpenFolder(e.path)} onClick={() => p.onOpenFolder(e.path)}>
            {e.name}
          </button>
        ) : (
          <span style={entryName}>{e.name}</span>
        )}
        <span style={entryTime}>{formatEntryTime(e.modified_at)}</span>
      </div>
    );
  };

  return (
    <div ref={scroller} data-card-rows data-count={listing.length} onKeyDown={onKeyDown} onFocus={onFocus} style={rowList}>
      <div style={listBodyStyle(cells.length * ROW)}>
        {built.map(({ c, at }) => (
          <div key={c.key} data-cell={at} data-key={c.key} style={rowCell(c.top, c.height)}>
            {c.index < 0 ? (
              <label style={selectAllRow(theme)}>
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
