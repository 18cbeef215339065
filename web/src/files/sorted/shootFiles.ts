// The Sorted pane's shoot-folder view: where a path lies under the Output Destination and how each
// level of it is ordered.
import { dateFolderToDate } from "../../shared/shootNaming";
import { isInside } from "../shared/scanUnsorted";
import type { AssetItem } from "../shared/sortedList";

export const FILE_PATH_KEY = "sorter_file_path";
export const FILE_VIEW_KEY = "sorter_file_view";

const trim = (p: string) => p.replace(/[\\/]+$/, "");

// Folders between the root and the path: 0 at the root, 1 in a date folder, 2 in a shoot folder.
export function depthOf(root: string, path: string): number {
  const r = trim(root);
  const p = trim(path);
  if (p === r) return 0;
  return p.slice(r.length).split(/[\\/]/).filter(Boolean).length;
}

export function parentOf(path: string): string {
  const p = trim(path);
  const at = Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\"));
  return at <= 0 ? p.slice(0, at + 1) || p : p.slice(0, at);
}

// The path to read: the one asked for, else the stored one, else the root; never outside the root.
export function resolveFilesPath(root: string, asked: string | null, stored: string | null): string {
  const want = asked || stored || root;
  return isInside(root, want) ? want : root;
}

export const isMissingError = (text: string) => text.includes("MISSING_SHOOT") || text.includes("os error 2") || text.includes("Path is not a valid directory");

const leadingNumber = (name: string) => {
  const m = /^(\d+)/.exec(name);
  return m ? Number(m[1]) : null;
};

// Folders first, then the rest by name; date folders newest first at the root, shoot folders by number in a day.
export function orderFolderLevel(items: readonly AssetItem[], depth: number): AssetItem[] {
  const folders = items.filter((i) => i.asset_type === "Folder");
  const rest = items.filter((i) => i.asset_type !== "Folder").sort((a, b) => a.name.localeCompare(b.name));
  const byName = (a: AssetItem, b: AssetItem) => a.name.localeCompare(b.name);
  if (depth === 0) {
    folders.sort((a, b) => {
      const da = dateFolderToDate(a.name);
      const db = dateFolderToDate(b.name);
      if (da !== null && db !== null) return db - da || byName(a, b);
      if (da !== null) return -1;
      if (db !== null) return 1;
      return byName(a, b);
    });
  } else if (depth === 1) {
    folders.sort((a, b) => {
      const na = leadingNumber(a.name);
      const nb = leadingNumber(b.name);
      if (na !== null && nb !== null) return na - nb || byName(a, b);
      if (na !== null) return -1;
      if (nb !== null) return 1;
      return byName(a, b);
    });
  } else folders.sort(byName);
  return [...folders, ...rest];
}

// Read items keep the id of the item with the same primary path, so selection and cards hold.
export function keepIds(previous: readonly AssetItem[], read: readonly AssetItem[]): AssetItem[] {
  const ids = new Map(previous.map((p) => [p.primary_path, p.id]));
  return read.map((r) => {
    const id = ids.get(r.primary_path);
    return id && id !== r.id ? { ...r, id } : r;
  });
}

// Lane counts of a shown list: items per room, the reel total and Total Raw (exposures of the
// Main and Aerials brackets).
export function laneCounts(list: readonly AssetItem[]): { rooms: Record<string, number>; reels: number; totalRaw: number } {
  const rooms: Record<string, number> = {};
  let reels = 0;
  let totalRaw = 0;
  for (const i of list) {
    rooms[i.room_label] = (rooms[i.room_label] ?? 0) + 1;
    if (/^Fizz[123]$/.test(i.room_label)) reels++;
    if (i.asset_type === "Bracket" && (i.room_label === "Main" || i.room_label === "Aerials")) totalRaw += i.all_exposures.length;
  }
  return { rooms, reels, totalRaw };
}
