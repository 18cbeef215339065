// The rows of both file panes: their shape, their order, and the remembered order of each pane.
import { readLocal, readLocalObject, writeLocal } from "../shared/localStore";
import { todayDateFolder } from "../shared/shootNaming";

// A remote entry is the core's listing record; local entries are built in the same shape.
export interface FileEntry {
  name: string;
  is_dir: boolean;
  size: number;
  // Milliseconds since the epoch, 0 when unknown.
  modified: number;
}

export type SortKey = "name" | "date";
export type SortDir = "asc" | "desc";

export interface SortConfig {
  key: SortKey;
  dir: SortDir;
}

export const DEFAULT_SORT: SortConfig = { key: "name", dir: "desc" };

export const LOCAL_SORT_KEY = "uploadTab_localSort";
export const REMOTE_SORT_KEY = "uploadTab_remoteSort";

// Digit runs compare as numbers (3-9-25 before 3-10-25); case and accents are ignored.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

const time = (e: FileEntry) => (Number.isFinite(e.modified) ? e.modified : 0);

// A sorted copy: folders first in either direction, then by the key, reversed for "desc".
export function sortEntries<T extends FileEntry>(entries: readonly T[], config: SortConfig): T[] {
  const sign = config.dir === "desc" ? -1 : 1;
  const byKey =
    config.key === "date"
      ? (a: T, b: T) => time(a) - time(b) || collator.compare(a.name, b.name)
      : (a: T, b: T) => collator.compare(a.name, b.name);
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return sign * byKey(a, b);
  });
}

// The pane's saved order; anything unreadable gives the default.
export function loadSortConfig(storageKey: string): SortConfig {
  const v = readLocalObject(storageKey);
  const key = v?.key === "date" || v?.key === "name" ? v.key : DEFAULT_SORT.key;
  const dir = v?.dir === "asc" || v?.dir === "desc" ? v.dir : DEFAULT_SORT.dir;
  return { key, dir };
}

export function saveSortConfig(storageKey: string, config: SortConfig): void {
  writeLocal(storageKey, JSON.stringify({ key: config.key, dir: config.dir }));
}

const normalisePath = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");

// Today's date folder is pinned only in the sort output folder and the raw media folder.
export function todayFolderFor(localPath: string, now: Date = new Date()): string | undefined {
  if (!localPath) return undefined;
  const here = normalisePath(localPath);
  for (const key of ["sorter_base_output", "sorter_raw_media"]) {
    const saved = readLocal(key);
    if (saved && normalisePath(saved) === here) return todayDateFolder(now);
  }
  return undefined;
}

// A selection holds names: only those the pane still lists count, in the order they were ticked.
export function listedSelection(selected: ReadonlySet<string>, files: readonly FileEntry[]): string[] {
  if (selected.size === 0) return [];
  const listed = new Set(files.map((f) => f.name));
  return [...selected].filter((n) => listed.has(n));
}

// The selection after a new listing of the same folder: names that went away are dropped.
export function pruneSelection(selected: Set<string>, files: readonly FileEntry[]): Set<string> {
  const kept = listedSelection(selected, files);
  return kept.length === selected.size ? selected : new Set(kept);
}

// A renamed entry stays ticked under its new name, in its old place in the order.
export function renameInSelection(selected: Set<string>, from: string, to: string): Set<string> {
  if (!selected.has(from) || from === to) return selected;
  return new Set([...selected].map((n) => (n === from ? to : n)).filter((n, i, all) => all.indexOf(n) === i));
}

// A click on a row's box ticks it, or unticks it when it was ticked.
export function toggleName(selected: ReadonlySet<string>, name: string): Set<string> {
  const next = new Set(selected);
  if (next.has(name)) next.delete(name);
  else next.add(name);
  return next;
}

// A shift-click ticks (or unticks) every name of the range.
export function tickNames(selected: ReadonlySet<string>, names: readonly string[], on: boolean): Set<string> {
  const next = new Set(selected);
  for (const n of names) {
    if (on) next.add(n);
    else next.delete(n);
  }
  return next;
}

// A file a running upload has put on the server: its full remote path and size.
export interface LandedFile {
  path: string;
  size: number;
}

// The shown folder's entries with what an upload put below it: a file landed in it shows with its
// size, one landed deeper shows the child folder it went into. Null when nothing changes.
export function withLanded(files: readonly FileEntry[], shown: string, landed: readonly LandedFile[], now: number): FileEntry[] | null {
  const prefix = shown === "/" || shown === "" ? "/" : `${shown.replace(/\/+$/, "")}/`;
  const byName = new Map(files.map((f) => [f.name, f]));
  let changed = false;
  for (const l of landed) {
    if (!l.path.startsWith(prefix)) continue;
    const rest = l.path.slice(prefix.length);
    const slash = rest.indexOf("/");
    const name = slash < 0 ? rest : rest.slice(0, slash);
    if (!name) continue;
    const old = byName.get(name);
    if (slash >= 0) {
      if (old?.is_dir) continue;
      byName.set(name, { name, is_dir: true, size: 0, modified: now });
    } else {
      if (old && !old.is_dir && old.size === l.size) continue;
      byName.set(name, { name, is_dir: false, size: l.size, modified: now });
    }
    changed = true;
  }
  return changed ? [...byName.values()] : null;
}
