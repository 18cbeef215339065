// One side of the Upload tab (local disk or delivery server) as a sortable, selectable list.
// The pane knows nothing of transfers: the tab hands it entries, the selection and the actions.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { classifyMediaFile } from "../shared/mediaKinds";
import { splitByDay } from "../shared/shootNaming";
import type { AppTheme } from "../shared/theme";
import type { FileEntry, SortConfig } from "./entries";
import PaneIcon from "./paneIcons";

export interface FilePaneProps {
  files: FileEntry[];
  selectedNames: ReadonlySet<string>;
  onToggleSelect(entry: FileEntry): void;
  onSelectRange(names: string[], selected: boolean): void;
  onNav(entry: FileEntry): void;
  path: string;
  onUp(): void;
  onRefresh(path: string): void;
  title: string;
  actions?: ReactNode;
  type: "local" | "remote";
  onRename?(entry: FileEntry): void;
  onCut?(entry: FileEntry): void;
  isConnected?: boolean;
  theme: AppTheme;
  isSmallScreen?: boolean;
  canGoUp?: boolean;
  isLoading?: boolean;
  sortConfig: SortConfig;
  onSortChange(config: SortConfig): void;
  onPreview?(entry: FileEntry): void;
  todayFolderName?: string;
  // why the folder could not be listed, shown in place of its entries
  failure?: string | null;
}

export type PaneRow = { kind: "heading"; text: "Upcoming" | "Today" | "Earlier" } | { kind: "entry"; entry: FileEntry };

// Today's date folder goes first under "Today" when the list holds a folder of that name; the
// folders of later days follow under "Upcoming", the rest under "Earlier".
export function paneRows(files: readonly FileEntry[], todayFolderName?: string): PaneRow[] {
  if (!todayFolderName) return files.map((entry) => ({ kind: "entry", entry }));
  const days = splitByDay(files, (f) => (f.is_dir ? f.name : null), todayFolderName);
  if (!days.today.length) return files.map((entry) => ({ kind: "entry", entry }));
  const rows: PaneRow[] = [];
  const group = (text: "Upcoming" | "Today" | "Earlier", list: FileEntry[]) => {
    if (list.length) rows.push({ kind: "heading", text }, ...list.map((entry) => ({ kind: "entry" as const, entry })));
  };
  group("Today", days.today);
  group("Upcoming", days.upcoming);
  group("Earlier", days.earlier);
  return rows;
}

export function footerText(files: readonly FileEntry[]): string {
  const dirs = files.filter((f) => f.is_dir).length;
  const count = files.length - dirs;
  return `${count} file${count === 1 ? "" : "s"} and ${dirs} director${dirs === 1 ? "y" : "ies"}`;
}

export const sizeText = (bytes: number) => `${((Number(bytes) || 0) / 1024).toFixed(1)} KB`;

// Before the list has a size (or where the page has no layout) it is drawn as this tall.
const FALLBACK_HEIGHT = 640;

const observeWithFallback: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: FALLBACK_HEIGHT }));

function SortMenu({ config, onChange, theme }: { config: SortConfig; onChange(c: SortConfig): void; theme: AppTheme }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: globalThis.MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  const choice = (label: string, on: boolean, next: SortConfig) => (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={on}
      className="file-pane-menu-item"
      onClick={() => {
        onChange(next);
        setOpen(false);
      }}
    >
      <span style={{ width: 16, display: "inline-flex" }}>{on && <PaneIcon name="check" size={14} />}</span>
      {label}
    </button>
  );
  return (
    <div ref={box} style={{ position: "relative" }}>
      <button type="button" title="Sort Options" aria-label="Sort Options" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <PaneIcon name="sort" />
      </button>
      {open && (
        <div
          role="menu"
          className="file-pane-menu"
          style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, boxShadow: theme.shadowCard }}
        >
          <div className="file-pane-menu-heading" style={{ color: theme.tabInactive }}>Sort By</div>
          {choice("File Name", config.key === "name", { ...config, key: "name" })}
          {choice("Date Modified", config.key === "date", { ...config, key: "date" })}
          <div className="file-pane-menu-heading" style={{ color: theme.tabInactive, borderTop: `1px solid ${theme.borderColor}` }}>Order</div>
          {choice("Ascending", config.dir === "asc", { ...config, dir: "asc" })}
          {choice("Descending", config.dir === "desc", { ...config, dir: "desc" })}
        </div>
      )}
    </div>
  );
}

export default function FilePane(props: FilePaneProps) {
  const { files, selectedNames, theme, path, type } = props;
  const isConnected = props.isConnected ?? true;
  const canGoUp = props.canGoUp ?? true;
  const loading = props.isLoading === true;
  const small = props.isSmallScreen === true;
  const rowHeight = small ? 48 : 36;
  const headingHeight = 26;

  // The anchor of a shift-click range belongs to the folder it was set in.
  const [anchor, setAnchor] = useState<{ path: string; name: string } | null>(null);
  const rows = paneRows(files, props.todayFolderName);
  const shown = rows.flatMap((r) => (r.kind === "entry" ? [r.entry] : []));

  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer: Virtualizer<HTMLDivElement, Element> = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (rows[i]?.kind === "heading" ? headingHeight : rowHeight),
    getItemKey: (i) => {
      const r = rows[i];
      return r.kind === "heading" ? `heading:${r.text}` : `entry:${r.entry.name}`;
    },
    observeElementRect: observeWithFallback,
    initialRect: { width: 0, height: FALLBACK_HEIGHT },
    overscan: 10,
  });
  // A new folder starts at its top.
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [path]);

  const toggle = (entry: FileEntry, shift: boolean) => {
    const from = anchor && anchor.path === path ? shown.findIndex((e) => e.name === anchor.name) : -1;
    if (shift && from >= 0) {
      const to = shown.findIndex((e) => e.name === entry.name);
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      props.onSelectRange(shown.slice(lo, hi + 1).map((e) => e.name), selectedNames.has(shown[from].name));
    } else {
      props.onToggleSelect(entry);
    }
    setAnchor({ path, name: entry.name });
  };

  const onRowClick = (entry: FileEntry, e: MouseEvent) => {
    if (loading) return;
    const hasAnchor = anchor !== null && anchor.path === path && shown.some((x) => x.name === anchor.name);
    if (entry.is_dir && !(e.shiftKey && hasAnchor)) props.onNav(entry);
    else toggle(entry, e.shiftKey);
  };

  // Up and Down (Home and End) move between the rows' names; a row scrolled out of view is
  // drawn first, then focused.
  const focusName = (name: string) => {
    const el = Array.from(scroller.current?.querySelectorAll<HTMLElement>(".file-pane-row") ?? []).find((r) => r.dataset.name === name);
    el?.querySelector<HTMLElement>(".file-pane-name")?.focus();
    return !!el;
  };
  const onListKey = (e: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity }[e.key];
    const at = (e.target as HTMLElement).closest<HTMLElement>(".file-pane-row");
    if (step === undefined || !at || (e.target as HTMLElement).tagName === "INPUT") return;
    const from = shown.findIndex((x) => x.name === at.dataset.name);
    const to = Math.max(0, Math.min(shown.length - 1, from + step));
    e.preventDefault();
    if (from < 0 || to === from) return;
    const name = shown[to].name;
    if (focusName(name)) return;
    virtualizer.scrollToIndex(rows.findIndex((r) => r.kind === "entry" && r.entry.name === name));
    requestAnimationFrame(() => focusName(name) || requestAnimationFrame(() => focusName(name)));
  };

  // A folder opened by keys: the focus, kept in the pane while the folder lists, goes to its first
  // row once it shows, so that the next level is one more Enter.
  const section = useRef<HTMLElement>(null);
  const openedByKeys = useRef<string | null>(null);
  useEffect(() => {
    const from = openedByKeys.current;
    if (from === null || from === path || loading || shown.length === 0) return;
    openedByKeys.current = null;
    const at = document.activeElement;
    if (!at || at === document.body || section.current?.contains(at)) focusName(shown[0].name);
  });
  const onNameKey = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if ((e.key !== "Enter" && e.key !== " ") || !target.classList.contains("file-pane-name")) return;
    const name = target.closest<HTMLElement>(".file-pane-row")?.dataset.name;
    if (shown.some((x) => x.is_dir && x.name === name)) openedByKeys.current = path;
  };

  const onlyOneSelected = selectedNames.size === 1;
  const emptyText = type === "remote" && !isConnected ? "Not Connected" : props.failure || "Empty Folder";

  const renderEntry = (entry: FileEntry) => {
    const selected = selectedNames.has(entry.name);
    const media = !entry.is_dir && classifyMediaFile(entry.name) !== null;
    const stop = (fn: () => void) => (e: MouseEvent) => {
      e.stopPropagation();
      if (!loading) fn();
    };
    return (
      <div
        className={`file-pane-row${selected ? " is-selected" : ""}`}
        data-name={entry.name}
        role="listitem"
        onClick={(e) => onRowClick(entry, e)}
        style={{ height: rowHeight, borderBottom: `1px solid ${theme.borderColor}`, background: selected ? "rgba(0, 123, 255, 0.14)" : undefined }}
      >
        <input
          type="checkbox"
          aria-label={`Select ${entry.name}`}
          checked={selected}
          disabled={loading}
          onChange={() => {}}
          onClick={(e) => {
            e.stopPropagation();
            if (!loading) toggle(entry, e.shiftKey);
          }}
          style={small ? { width: 20, height: 20 } : undefined}
        />
        <span style={{ color: entry.is_dir ? "#f0b429" : theme.tabInactive, display: "inline-flex" }}>
          <PaneIcon name={entry.is_dir ? "folder" : "file"} size={small ? 20 : 16} />
        </span>
        {/* Enter or Space on the name does what a click on the row does: open a folder, select a file. */}
        <button type="button" className="file-pane-name" title={entry.name} style={{ fontWeight: entry.is_dir ? 600 : 400 }}>
          {entry.name}
        </button>
        {type === "remote" && !entry.is_dir && (
          <span className="file-pane-size" style={{ color: theme.tabInactive }}>
            {sizeText(entry.size)}
          </span>
        )}
        {media && props.onPreview && (
          <button type="button" className="file-pane-row-btn file-pane-preview" onClick={stop(() => props.onPreview!(entry))}>
            Preview
          </button>
        )}
        {selected && onlyOneSelected && props.onRename && (
          <button type="button" className="file-pane-row-btn" onClick={stop(() => props.onRename!(entry))}>
            Rename
          </button>
        )}
        {selected && onlyOneSelected && props.onCut && (
          <button type="button" className="file-pane-row-btn" onClick={stop(() => props.onCut!(entry))}>
            Cut (Move)
          </button>
        )}
      </div>
    );
  };

  return (
    <section
      ref={section}
      data-focus-region
      onKeyDown={onNameKey}
      className="file-pane"
      aria-label={props.title}
      aria-busy={loading}
      style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, color: theme.text }}
    >
      <div className="file-pane-toolbar" style={{ borderBottom: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
        <button type="button" title="Go Up" aria-label="Go Up" disabled={loading || !canGoUp} onClick={props.onUp}>
          <PaneIcon name="up" />
        </button>
        <h3 className="file-pane-title">{props.title}</h3>
        <div className="file-pane-actions">{props.actions}</div>
        <button type="button" title="Refresh" aria-label="Refresh" disabled={loading} onClick={() => props.onRefresh(path)}>
          <PaneIcon name="refresh" />
        </button>
        <SortMenu config={props.sortConfig} onChange={props.onSortChange} theme={theme} />
      </div>
      {/* Cut at its start: the end of a long path is the part that tells folders apart. */}
      <div className="file-pane-path" title={path} style={{ color: theme.tabInactive, borderBottom: `1px solid ${theme.borderColor}` }}>
        {`\u200E${path}\u200E`}
      </div>
      <div
        ref={scroller} className="file-pane-list" role={rows.length === 0 ? undefined : "list"} aria-label={rows.length === 0 ? undefined : `${props.title} files`}
        onKeyDown={onListKey} style={{ opacity: loading ? 0.6 : 1 }}
      >
        {rows.length === 0 ? (
          <div className="file-pane-empty" style={{ color: theme.tabInactive }}>
            {emptyText}
          </div>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((v) => {
              const r = rows[v.index];
              return (
                <div key={v.key} style={{ position: "absolute", top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` }}>
                  {r.kind === "heading" ? (
                    <div className="file-pane-heading" role="listitem" style={{ height: headingHeight, color: theme.tabInactive, background: theme.footerBg }}>
                      {r.text}
                    </div>
                  ) : (
                    renderEntry(r.entry)
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>
      {files.length > 0 && (
        <div className="file-pane-footer" style={{ color: theme.tabInactive, borderTop: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
          {footerText(files)}
        </div>
      )}
    </section>
  );
}
