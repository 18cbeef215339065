// The Unsorted pane's lines around its list: the bar with the views and Import, the folder path,
// and the counts below.
import type { AppTheme } from "../../shared/theme";
import { barButton, busyNote, footer, footerCount, footerEmpty, paneTitle, spacer } from "../shared/paneStyles";
import { bar, crumb, crumbHere, crumbLink, crumbs, crumbSeparator } from "./unsortedStyles";

export type UnsortedView = "list" | "grid";

export interface UnsortedBarProps {
  theme: AppTheme;
  // there is media to select
  selectable: boolean;
  allSelected: boolean;
  onToggleAll(): void;
  syncing: boolean;
  busy: boolean;
  view: UnsortedView;
  onView(view: UnsortedView): void;
  onImport(): void;
}

export function UnsortedBar({ theme, selectable, allSelected, onToggleAll, syncing, busy, view, onView, onImport }: UnsortedBarProps) {
  return (
    <div style={bar}>
      {selectable && <input type="checkbox" title="Select all media" aria-label="Select all media" checked={allSelected} onChange={onToggleAll} />}
      <strong style={paneTitle}>Unsorted</strong>
      {syncing && <span style={busyNote}>Syncing...</span>}
      <span style={spacer} />
      <button style={barButton(theme)} disabled={busy} onClick={onImport}> Import Media</button>
      <button style={barButton(theme, view === "list")} title="List view" aria-label="List view" onClick={() => onView("list")}>☰</button>
      <button style={barButton(theme, view === "grid")} title="Icon view" aria-label="Icon view" onClick={() => onView("grid")}>▦</button>
    </div>
  );
}

// The shown folder's path from the Media Source down, each folder above it a link to it.
export function FolderCrumbs({ theme, path, busy, open }: { theme: AppTheme; path: readonly { name: string; path: string }[]; busy: boolean; open(folder: string): void }) {
  return (
    <div data-crumbs style={crumbs}>
      {path.length >= 2 && (
        <button style={barButton(theme)} disabled={busy} onClick={() => open(path[path.length - 2].path)}> Back</button>
      )}
      {path.map((c, n) => (
        <span key={c.path} style={crumb}>
          {n > 0 && <span style={crumbSeparator}>›</span>}
          {n === path.length - 1 ? (
            <span title={c.path} style={crumbHere}>{c.name}</span>
          ) : (
            <button onClick={() => open(c.path)} disabled={busy} style={crumbLink(theme)}>{c.name}</button>
          )}
        </span>
      ))}
    </div>
  );
}

export function CountsFooter({ theme, counts }: { theme: AppTheme; counts: readonly string[] }) {
  return (
    <div data-footer style={footer}>
      {counts.length === 0 ? <span style={footerEmpty}>Empty</span> : counts.map((t) => (
        <span key={t} style={footerCount(theme)}>{t}</span>
      ))}
    </div>
  );
}
