// The Unsorted pane's rescans: what a fresh scan of a folder becomes before the pane shows it.
// Each step is pure so the ordering, identity and lane rules can be checked without a window.
import { cleanFolderName, dateFolderToDate, parseTimeMinutes, splitByDay } from "../../shared/shootNaming";
import { isCopy, UNSORTED, type AssetItem, type AssetType } from "./sortedList";

export const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;

const KINDS: readonly AssetType[] = ["Bracket", "Video", "Folder"];

// A fresh answer of the scan holds every repeated text once per item: the primary path beside the
// same exposure, the lane, the kind. Each becomes the one string already there, so a folder of
// tens of thousands keeps one copy (the answer's own items are changed; nothing else holds them).
export function shareTexts(items: AssetItem[]): AssetItem[] {
  for (const i of items) {
    const e = i.all_exposures;
    for (let n = 0; n < e.length; n++) {
      if (e[n] === i.primary_path) {
        i.primary_path = e[n];
        break;
      }
    }
    if (i.room_label === UNSORTED) i.room_label = UNSORTED;
    for (const k of KINDS) {
      if (i.asset_type === k) {
        i.asset_type = k;
        break;
      }
    }
  }
  return items;
}

// Committed or deleted files stay out of the listing until the file system catches up.
export function withoutHidden(items: readonly AssetItem[], hidden: ReadonlySet<string>): AssetItem[] {
  if (hidden.size === 0) return items as AssetItem[];
  const gone = (p: string) => hidden.has(p) || hidden.has(baseName(p));
  return items.filter((i) => !gone(i.primary_path) && !i.all_exposures.some(gone));
}

// A rescanned item keeps the id of the item it was: same primary path or a shared exposure.
export function keepIdentities(previous: readonly AssetItem[], scanned: readonly AssetItem[]): AssetItem[] {
  if (previous.length === 0) return scanned as AssetItem[];
  const byPath = new Map<string, AssetItem>();
  for (const p of previous) for (const path of [p.primary_path, ...p.all_exposures]) if (!byPath.has(path)) byPath.set(path, p);
  return scanned.map((s) => {
    const old = byPath.get(s.primary_path) ?? s.all_exposures.map((e) => byPath.get(e)).find((x) => x);
    return old && old.id !== s.id ? { ...s, id: old.id } : s;
  });
}

export interface LaneSources {
  laneMemory: Record<string, string>;
  renameMemory: Record<string, string>;
  sorted: readonly AssetItem[];
}

// Lanes from memory: the primary path's, else the first exposure's, else a name renamed while sorted.
// With nothing remembered (a folder not sorted before) no item is looked up: using every path and
// name of tens of thousands as a key would keep each one interned for as long as it lives.
export function applyLanes(items: readonly AssetItem[], src: LaneSources): { items: AssetItem[]; laneMemory: Record<string, string>; renameMemory: Record<string, string> } {
  let laneMemory = src.laneMemory;
  let renameMemory = src.renameMemory;
  let lanesKnown = hasKeys(laneMemory);  // a rename found on the way adds lanes
  const renamesKnown = hasKeys(renameMemory);
  let sortedByPath: Map<string, AssetItem> | null = null;
  const laneOf = (item: AssetItem): string | undefined => {
    const own = laneMemory[item.primary_path];
    if (own != null) return own;
    for (const p of item.all_exposures) {
      const l = laneMemory[p];
      if (l) return l;
    }
    return undefined;
  };
  const out = items.map((item) => {
    let lane: string | undefined = lanesKnown ? laneOf(item) : undefined;
    if (!lane && renamesKnown && Object.prototype.hasOwnProperty.call(renameMemory, item.name)) {
      lane = renameMemory[item.name];
      laneMemory = { ...laneMemory };
      lanesKnown = true;
      for (const p of item.all_exposures) laneMemory[p] = lane;
      renameMemory = { ...renameMemory };
      delete renameMemory[item.name];
    }
    if (!lane) return item.room_label === UNSORTED ? item : { ...item, room_label: UNSORTED };
    sortedByPath ??= new Map(src.sorted.filter((i) => !isCopy(i)).map((i) => [i.primary_path, i]));
    const name = sortedByPath.get(item.primary_path)?.name ?? item.name;
    return item.room_label === lane && item.name === name ? item : { ...item, room_label: lane, name };
  });
  return { items: out, laneMemory, renameMemory };
}

function hasKeys(o: Record<string, string>): boolean {
  for (const k in o) if (Object.prototype.hasOwnProperty.call(o, k)) return true;
  return false;
}

const timeOf = (i: AssetItem) => (i.created > 0 ? i.created : i.timestamp);

// In the Media Source: date folders newest first, then the rest newest first; elsewhere folders first.
export function orderListing(items: readonly AssetItem[], inMediaSource: boolean): AssetItem[] {
  if (!inMediaSource) return [...items.filter((i) => i.asset_type === "Folder"), ...items.filter((i) => i.asset_type !== "Folder")];
  // only folders can carry a date: the rest are not wrapped
  const dated: { i: AssetItem; d: number }[] = [];
  const rest: AssetItem[] = [];
  for (const i of items) {
    const d = i.asset_type === "Folder" ? dateFolderToDate(i.name) : null;
    if (d !== null) dated.push({ i, d });
    else rest.push(i);
  }
  dated.sort((a, b) => b.d - a.d);
  rest.sort((a, b) => timeOf(b) - timeOf(a));
  const out = dated.map((x) => x.i);
  for (const i of rest) out.push(i);
  return out;
}

// The sorted list follows what the disk now holds: changed items replaced, newly laned ones added.
export function mergeIntoSorted(sorted: readonly AssetItem[], scanned: readonly AssetItem[]): AssetItem[] {
  let changed = false;
  // made only once a sorted item is to be matched: most folders have none
  let byId: Map<string, AssetItem> | null = null;
  let byPath: Map<string, AssetItem> | null = null;
  const next = sorted.map((item) => {
    if (isCopy(item)) return item;
    byId ??= new Map(scanned.map((s) => [s.id, s]));
    byPath ??= new Map(scanned.map((s) => [s.primary_path, s]));
    const s = byId.get(item.id) ?? byPath.get(item.primary_path);
    // a changed time, or another shown file, reaches the sorted copy (its thumbnail goes by both)
    if (!s || (s.timestamp === item.timestamp && s.primary_stamp === item.primary_stamp)) return item;
    changed = true;
    return { ...s, room_label: item.room_label, name: item.name };
  });
  const held = new Set(next.filter((i) => !isCopy(i)).flatMap((i) => [i.id, i.primary_path]));
  const added = scanned.filter((s) => s.room_label !== UNSORTED && s.asset_type !== "Folder" && !held.has(s.id) && !held.has(s.primary_path));
  if (!changed && added.length === 0) return sorted as AssetItem[];
  return [...next, ...added];
}

// True when two answers of the scan hold the same files in the same order, whatever their ids.
export function sameScan(a: readonly AssetItem[], b: readonly AssetItem[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let n = 0; n < a.length; n++) {
    const x = a[n], y = b[n];
    if (x.primary_path !== y.primary_path || x.all_exposures.length !== y.all_exposures.length || x.timestamp !== y.timestamp ||
        x.name !== y.name || (x.primary_stamp ?? "") !== (y.primary_stamp ?? "")) return false;
  }
  return true;
}

// True when nothing a card shows differs, so the pane keeps its old listing and does not redraw.
export function sameListing(previous: readonly AssetItem[], next: readonly AssetItem[]): boolean {
  if (previous.length !== next.length) return false;
  const byId = new Map(next.map((i) => [i.id, i]));
  return previous.every((p) => {
    const n = byId.get(p.id);
    return !!n && n.room_label === p.room_label && n.name === p.name && n.all_exposures.length === p.all_exposures.length && n.primary_stamp === p.primary_stamp;
  });
}

export interface ViewSection {
  heading: string | null;
  items: AssetItem[];
}

// What the pane shows: the Unsorted items, folders by shoot time when the day's times are known,
// and in the Media Source today's date folder apart from the rest.
export function unsortedView(listing: readonly AssetItem[], shootTimes: ReadonlyMap<string, string>, inMediaSource: boolean, todayFolder: string): ViewSection[] {
  let items = listing.filter((i) => i.room_label === UNSORTED);
  const folders = items.filter((i) => i.asset_type === "Folder");
  if (shootTimes.size > 0 && folders.length >= 2) {
    const timed = folders.map((f) => ({ f, t: shootTimes.get(f.name) }));
    const withTime = timed.filter((x) => x.t !== undefined).sort((a, b) => parseTimeMinutes(a.t!) - parseTimeMinutes(b.t!) || a.f.name.localeCompare(b.f.name));
    const without = timed.filter((x) => x.t === undefined).sort((a, b) => a.f.name.localeCompare(b.f.name));
    items = [...withTime.map((x) => x.f), ...without.map((x) => x.f), ...items.filter((i) => i.asset_type !== "Folder")];
  }
  if (!inMediaSource) return [{ heading: null, items }];
  const days = splitByDay(items, (i) => (i.asset_type === "Folder" ? i.name : null), todayFolder);
  if (days.today.length === 0) return [{ heading: null, items }];
  const sections: ViewSection[] = [];
  if (days.today.length) sections.push({ heading: "Today", items: days.today });
  if (days.upcoming.length) sections.push({ heading: "Upcoming", items: days.upcoming });
  if (days.earlier.length) sections.push({ heading: "Earlier", items: days.earlier });
  return sections;
}

// Media folder name → that day's shoot time, from the events of the day (the first event wins).
export function shootTimeMap(events: readonly { location?: string; time?: string }[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const e of events) {
    if (!e.location || !e.time) continue;
    const key = cleanFolderName(e.location);
    if (key && !map.has(key)) map.set(key, e.time);
  }
  return map;
}

export interface FooterCounts {
  images: number;
  videos: number;
  folders: number;
}

export function footerCounts(items: readonly AssetItem[]): FooterCounts {
  const c = { images: 0, videos: 0, folders: 0 };
  for (const i of items) {
    if (i.asset_type === "Folder") c.folders++;
    else if (i.asset_type === "Video") c.videos++;
    else c.images++;
  }
  return c;
}

export function footerTexts(c: FooterCounts): string[] {
  const out: string[] = [];
  if (c.images) out.push(`${c.images} Image${c.images === 1 ? "" : "s"}`);
  if (c.videos) out.push(`${c.videos} Video${c.videos === 1 ? "" : "s"}`);
  if (c.folders) out.push(`${c.folders} ${c.folders === 1 ? "Directory" : "Directories"}`);
  return out;
}

// The crumbs from the Media Source down to the folder.
export function crumbs(mediaSource: string, folder: string): { name: string; path: string }[] {
  const root = mediaSource.replace(/[\\/]+$/, "");
  const first = { name: baseName(root) || "Library", path: mediaSource };
  if (!folder.startsWith(root) || folder.replace(/[\\/]+$/, "") === root) return [first];
  const rest = folder.slice(root.length).split(/[\\/]/).filter(Boolean);
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return [first, ...rest.map((name, n) => ({ name, path: root + sep + rest.slice(0, n + 1).join(sep) }))];
}

export const isInside = (root: string, path: string) => {
  const r = root.replace(/[\\/]+$/, "");
  return path === r || path.startsWith(r + "/") || path.startsWith(r + "\\");
};

// Scans overlap: only the newest one's result counts.
export class ScanGeneration {
  private n = 0;
  running = false;
  start(): number {
    this.n += 1;
    this.running = true;
    return this.n;
  }
  bump(): void {
    this.n += 1;
    this.running = false;
  }
  isCurrent(g: number): boolean {
    return g === this.n;
  }
}
