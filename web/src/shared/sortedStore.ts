// The Files tab's sorted list as it is kept between starts, for the screens that change the
// folders its files lie in (emptying the Media Source takes the sorted items of its files along).
import { readLocal, readLocalJson, writeLocal } from "./localStore";

export const SORTED_KEY = "sorter_global_sorted";

interface StoredItem {
  primary_path?: unknown;
  all_exposures?: unknown;
}

const inside = (root: string, path: unknown) => {
  if (typeof path !== "string" || !root) return false;
  const r = root.replace(/[\\/]+$/, "");
  return path.startsWith(r + "/") || path.startsWith(r + "\\");
};

const paths = (i: StoredItem): string[] => [i.primary_path, ...(Array.isArray(i.all_exposures) ? i.all_exposures : [])].filter((p): p is string => typeof p === "string");

function stored(): StoredItem[] {
  if (readLocal(SORTED_KEY) === null) return [];
  const v = readLocalJson(SORTED_KEY);
  return Array.isArray(v) ? v.filter((i): i is StoredItem => !!i && typeof i === "object") : [];
}

// How many sorted items have a file below `root`.
export function sortedItemsUnder(root: string): number {
  return stored().filter((i) => paths(i).some((p) => inside(root, p))).length;
}

// Takes off the list every item below `root` whose file is gone (`exists` says); answers how many.
export async function dropGoneSortedItems(root: string, exists: (path: string) => Promise<boolean>): Promise<number> {
  const list = stored();
  const keep: StoredItem[] = [];
  for (const item of list) {
    const under = paths(item).some((p) => inside(root, p));
    const primary = typeof item.primary_path === "string" ? item.primary_path : null;
    if (under && primary && !(await exists(primary).catch(() => true))) continue;
    keep.push(item);
  }
  if (keep.length !== list.length) writeLocal(SORTED_KEY, JSON.stringify(keep));
  return list.length - keep.length;
}
