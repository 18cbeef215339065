// The Files tab's sorted list: which lane each scanned item goes to before a commit puts it on disk.
// Every operation here is pure: it takes the state and answers the next one.
import { readLocal, readLocalJson, writeLocal } from "../../shared/localStore";
import { SORTED_KEY } from "../../shared/sortedStore";

export type AssetType = "Bracket" | "Video" | "Folder";

export interface AssetItem {
  id: string;
  primary_path: string;
  all_exposures: string[];
  room_label: string;
  timestamp: number;
  created: number;
  asset_type: AssetType;
  name: string;
  // The shown file's identity and time, from the scans: its thumbnail is kept only while it holds.
  primary_stamp?: string;
  // Set on a reel copy: the id of the item whose media it repeats in a reel lane.
  copy_of?: string;
}

export const UNSORTED = "Unsorted";
export const REEL_GROUP = "Loopcasts";
export const REEL_LANES = ["Fizz1", "Fizz2", "Fizz3"] as const;
export const REEL_ACCENT = "#e0417d";
export const LANES = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", ...REEL_LANES, "Sun Cover", "Reference"] as const;
// The order the board shows its lanes in, with the reel lanes under one group.
export const BOARD_ORDER: readonly string[] = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", REEL_GROUP, "Sun Cover", "Reference"];
const NUMBERED: ReadonlySet<string> = new Set(["Videos", "Aerial Videos", ...REEL_LANES]);

const VIDEO_TARGETS = ["Extras", "Videos", "Aerial Videos", REEL_GROUP, "Reference"];
const IMAGE_TARGETS = ["Main", "Extras", "Aerials", "Sun Cover", "Reference"];
const MIXED_TARGETS = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"];

export { SORTED_KEY };
export const OLD_STACKS_KEY = "sorter_stacks";

export const isReelLane = (lane: string) => (REEL_LANES as readonly string[]).includes(lane);
export const isLane = (room: string) => (LANES as readonly string[]).includes(room);
export const laneDisplayName = (lane: string) => (isReelLane(lane) ? "Fizz " + lane.slice(4) : lane);
export const isCopy = (item: AssetItem) => typeof item.copy_of === "string";
// What a kept thumbnail of the item is checked against; items stored before the scans gave the
// shown file's stamp fall back to the item's time.
export const previewStamp = (item: AssetItem): string => item.primary_stamp ?? String(item.timestamp);
export const stripVideoNumber = (name: string) => name.replace(/^\d+_/, "");

export function sameMedia(a: AssetItem, b: AssetItem): boolean {
  if (a.primary_path === b.primary_path) return true;
  const paths = new Set(a.all_exposures);
  return b.all_exposures.some((p) => paths.has(p));
}

export function targetsFor(item: AssetItem): string[] {
  return item.asset_type === "Video" ? VIDEO_TARGETS : IMAGE_TARGETS;
}

// The rooms a selection can move to; the items are looked up in the list the selection belongs to.
export function targetsForSelection(ids: readonly string[], items: readonly AssetItem[]): string[] {
  if (ids.length === 0) return MIXED_TARGETS;
  // by id once: a whole folder of thousands can be selected
  const byId = new Map<string, AssetItem>();
  for (const i of items) if (!byId.has(i.id)) byId.set(i.id, i);
  const found = ids.map((id) => byId.get(id)).filter((i): i is AssetItem => !!i);
  if (found.length === 0) return MIXED_TARGETS;
  const videos = found.filter((i) => i.asset_type === "Video").length;
  if (videos === found.length) return VIDEO_TARGETS;
  if (videos === 0) return IMAGE_TARGETS;
  return MIXED_TARGETS;
}

export interface SortState {
  // The Unsorted pane's listing: every scanned item, sorted ones carrying their lane.
  listing: AssetItem[];
  sorted: AssetItem[];
  // exposure path → lane, so a rescan gives items their lanes back
  laneMemory: Record<string, string>;
  // new name on disk → lane, for an item renamed while sorted
  renameMemory: Record<string, string>;
  selection: string[];
}

export function emptySortState(sorted: AssetItem[] = []): SortState {
  return { listing: [], sorted, laneMemory: buildLaneMemory(sorted), renameMemory: {}, selection: [] };
}

export function buildLaneMemory(sorted: readonly AssetItem[]): Record<string, string> {
  const memory: Record<string, string> = {};
  for (const item of sorted) if (!isCopy(item)) for (const p of item.all_exposures) memory[p] = item.room_label;
  return memory;
}

function remember(memory: Record<string, string>, item: AssetItem, lane: string): Record<string, string> {
  const next = { ...memory };
  for (const p of item.all_exposures) {
    if (lane === UNSORTED) delete next[p];
    else next[p] = lane;
  }
  return next;
}

// Numbers the videos of each numbered lane in list order; other lanes carry no number.
export function renumberVideos(list: readonly AssetItem[]): { list: AssetItem[]; changed: string[] } {
  const counts = new Map<string, number>();
  const changed: string[] = [];
  const next = list.map((item) => {
    if (item.asset_type !== "Video") return item;
    const base = stripVideoNumber(item.name);
    let name = base;
    if (NUMBERED.has(item.room_label)) {
      const n = (counts.get(item.room_label) ?? 0) + 1;
      counts.set(item.room_label, n);
      name = `${n}_${base}`;
    }
    if (name === item.name) return item;
    changed.push(item.id);
    return { ...item, name };
  });
  return { list: next, changed };
}

// The listing's items take the lane and name the sorted list gives them.
function syncListing(listing: readonly AssetItem[], sorted: readonly AssetItem[], ids: readonly string[]): AssetItem[] {
  if (ids.length === 0) return listing as AssetItem[];
  const byId = new Map(sorted.filter((i) => !isCopy(i)).map((i) => [i.id, i]));
  const want = new Set(ids);
  return listing.map((item) => {
    if (!want.has(item.id)) return item;
    const s = byId.get(item.id);
    return s ? { ...item, room_label: s.room_label, name: s.name } : item;
  });
}

function finish(state: SortState, sorted: AssetItem[], numbering: boolean, touched: string[]): SortState {
  let list = sorted;
  let changed: string[] = [];
  if (numbering) ({ list, changed } = renumberVideos(sorted));
  return { ...state, sorted: list, listing: syncListing(state.listing, list, [...touched, ...changed]) };
}

function findItem(state: SortState, id: string): AssetItem | undefined {
  return state.listing.find((i) => i.id === id) ?? state.sorted.find((i) => i.id === id);
}

// One item to a lane or back to Unsorted; `skipCopies` are copies that do not stand in for it.
function moveOne(state: SortState, id: string, room: string, numbering: boolean, skipCopies: ReadonlySet<string>): SortState {
  const found = findItem(state, id);
  if (!found) return state;
  const current = state.sorted.find((i) => i.id === id) ?? found;

  if (isCopy(current)) {
    const sorted =
      room === UNSORTED ? state.sorted.filter((i) => i.id !== id) : state.sorted.map((i) => (i.id === id ? { ...i, room_label: room } : i));
    return finish(state, sorted, numbering, []);
  }

  let lane = room;
  let promoted: AssetItem | undefined;
  if (room === UNSORTED) {
    promoted = state.sorted.find((c) => isCopy(c) && !skipCopies.has(c.id) && sameMedia(c, current));
    if (promoted) lane = promoted.room_label;
  }
  const laneMemory = remember(state.laneMemory, current, lane);

  let sorted: AssetItem[];
  let moved: AssetItem = { ...current, room_label: lane };
  if (promoted) {
    const { copy_of: _, ...rest } = { ...current, room_label: lane, name: promoted.name };
    moved = rest;
    sorted = state.sorted.filter((i) => i.id !== id).map((i) => (i.id === promoted!.id ? moved : i));
  } else if (lane === UNSORTED) {
    sorted = state.sorted.filter((i) => i.id !== id);
  } else if (state.sorted.some((i) => i.id === id)) {
    sorted = state.sorted.map((i) => (i.id === id ? moved : i));
  } else {
    sorted = [...state.sorted, moved];
  }

  let next = finish({ ...state, laneMemory }, sorted, numbering, [id]);
  if (lane === UNSORTED) {
    const name = moved.asset_type === "Video" ? stripVideoNumber(moved.name) : moved.name;
    next = { ...next, listing: next.listing.map((i) => (i.id === id ? { ...i, room_label: UNSORTED, name } : i)) };
  }
  return next;
}

export function moveItem(state: SortState, id: string, room: string, numbering: boolean): SortState {
  const next = moveOne(state, id, room, numbering, new Set());
  return next === state ? state : { ...next, selection: next.selection.filter((s) => s !== id) };
}

// Every selected item; a copy that is itself selected does not stand in for its source.
export function moveSelection(state: SortState, room: string, numbering: boolean): SortState {
  const selected = new Set(state.selection);
  let next = state;
  for (const id of state.selection) next = moveOne(next, id, room, numbering, selected);
  return { ...next, selection: [] };
}

let copyCounter = 0;
export function newCopyId(sourceId: string, nowMs: number = Date.now()): string {
  copyCounter += 1;
  return `${sourceId}::copy::${nowMs.toString(36)}-${copyCounter}`;
}

// The reel lanes that already hold the item's media.
export function takenReelLanes(sorted: readonly AssetItem[], item: AssetItem): string[] {
  return REEL_LANES.filter((lane) => sorted.some((i) => i.room_label === lane && sameMedia(i, item)));
}

// A copy of the item into a reel lane, placed after that lane's last item; refused when the lane
// already holds the same media.
export function copyToReel(state: SortState, itemId: string, lane: string, numbering: boolean, makeId = newCopyId): SortState {
  const source = state.sorted.find((i) => i.id === itemId) ?? findItem(state, itemId);
  if (!source || !isReelLane(lane) || takenReelLanes(state.sorted, source).includes(lane)) return state;
  // A copy of a copy still names the original, so unsorting the original finds it.
  const rootId = source.copy_of ?? source.id;
  const copy: AssetItem = { ...source, id: makeId(rootId), copy_of: rootId, room_label: lane };
  let at = -1;
  state.sorted.forEach((i, n) => {
    if (i.room_label === lane) at = n;
  });
  const sorted = at < 0 ? [...state.sorted, copy] : [...state.sorted.slice(0, at + 1), copy, ...state.sorted.slice(at + 1)];
  return finish(state, sorted, numbering, []);
}

// A new name for a reel copy only: the file keeps its own; the old extension stays when none is given.
export function renameCopy(state: SortState, copyId: string, newName: string, numbering: boolean): SortState {
  const copy = state.sorted.find((i) => i.id === copyId && isCopy(i));
  const wanted = newName.trim();
  if (!copy || wanted === "" || wanted === copy.name) return state;
  const dot = copy.name.lastIndexOf(".");
  const name = !wanted.includes(".") && dot > 0 ? wanted + copy.name.slice(dot) : wanted;
  return finish(state, state.sorted.map((i) => (i.id === copyId ? { ...i, name } : i)), numbering, []);
}

// After a sorted item was renamed on disk: its next scan brings it back under the new name.
export function afterDiskRename(state: SortState, item: AssetItem, firstNewName: string): SortState {
  if (!isLane(item.room_label)) return state;
  return {
    ...state,
    renameMemory: { ...state.renameMemory, [firstNewName]: item.room_label },
    laneMemory: remember(state.laneMemory, item, UNSORTED),
    sorted: state.sorted.filter((i) => i.id !== item.id && i.copy_of !== item.id),
  };
}

// A deleted item leaves the listing, the sorted list (with its copies) and the lane memory.
export function removeItem(state: SortState, item: AssetItem): SortState {
  return {
    ...state,
    listing: state.listing.filter((i) => i.id !== item.id),
    sorted: state.sorted.filter((i) => i.id !== item.id && i.copy_of !== item.id),
    laneMemory: remember(state.laneMemory, item, UNSORTED),
    selection: state.selection.filter((s) => s !== item.id),
  };
}

function withoutExposures(item: AssetItem, gone: ReadonlySet<string>): AssetItem | null {
  const left = item.all_exposures.filter((p) => !gone.has(p));
  if (left.length === 0) return null;
  return { ...item, all_exposures: left, primary_path: gone.has(item.primary_path) ? left[0] : item.primary_path };
}

// Some exposures of an item were deleted; an item left with none is gone.
export function removeExposures(state: SortState, itemId: string, paths: readonly string[]): SortState {
  const gone = new Set(paths);
  const reduce = (list: AssetItem[]) =>
    list.flatMap((i) => (i.id === itemId || i.copy_of === itemId ? (withoutExposures(i, gone) ?? []) : [i]));
  const memory = { ...state.laneMemory };
  for (const p of paths) delete memory[p];
  const listing = reduce(state.listing);
  return {
    ...state,
    listing,
    sorted: reduce(state.sorted),
    laneMemory: memory,
    selection: listing.some((i) => i.id === itemId) ? state.selection : state.selection.filter((s) => s !== itemId),
  };
}

// One exposure placed by a commit before it failed, as the commit reports it: moved to `to`, or
// copied there (a reel copy) from `from`.
export interface Placement {
  id: string;
  from: string;
  to: string;
  moved: boolean;
}

// What a failed commit says it placed; null when the failure says nothing of it.
export function placedBeforeFailure(e: unknown): Placement[] | null {
  const placed = (e as { detail?: { placed?: unknown } } | null)?.detail?.placed;
  if (!Array.isArray(placed)) return null;
  return placed.filter(
    (p): p is Placement => typeof p === "object" && p !== null && typeof p.id === "string" && typeof p.from === "string" && typeof p.to === "string" && typeof p.moved === "boolean",
  );
}

// A reel copy not made yet whose original moved: it is copied from the original's new place.
function withMovedSources(item: AssetItem, movedTo: ReadonlyMap<string, string>): AssetItem {
  if (!item.all_exposures.some((p) => movedTo.has(p))) return item;
  const at = (p: string) => movedTo.get(p) ?? p;
  return { ...item, all_exposures: item.all_exposures.map(at), primary_path: at(item.primary_path) };
}

// A commit that failed part-way has moved some files into the shoot already: those exposures (and
// an item left with none) leave both lists as a finished commit would take them, so Sort again
// places only the rest. With the commit's own account (`placed`), a reel copy leaves only once it
// was made, and one still to make keeps its media at the original's new place.
export function afterPartialCommit(state: SortState, moved: readonly string[], placed: readonly Placement[] = []): SortState {
  if (moved.length === 0 && placed.length === 0) return state;
  const gone = new Set(moved);
  const placedFor = new Map<string, Set<string>>();
  const movedTo = new Map<string, string>();
  for (const p of placed) {
    placedFor.set(p.id, (placedFor.get(p.id) ?? new Set()).add(p.from));
    if (p.moved) movedTo.set(p.from, p.to);
  }
  const reduce = (list: AssetItem[]) =>
    list.flatMap((i) => {
      const done = placedFor.get(i.id);
      if (!isCopy(i) || placed.length === 0) return withoutExposures(i, done ? new Set([...gone, ...done]) : gone) ?? [];
      const left = done ? withoutExposures(i, done) : i;
      return left ? [withMovedSources(left, movedTo)] : [];
    });
  const memory = { ...state.laneMemory };
  for (const p of moved) delete memory[p];
  const listing = reduce(state.listing);
  const sorted = reduce(state.sorted);
  const kept = new Set([...listing, ...sorted].map((i) => i.id));
  return { ...state, listing, sorted, laneMemory: memory, selection: state.selection.filter((id) => kept.has(id)) };
}

// The exposures of these items no longer at their place: a failed check counts as still there.
export async function movedAway(items: readonly AssetItem[], exists: (path: string) => Promise<boolean>): Promise<string[]> {
  const paths = [...new Set(items.flatMap((i) => i.all_exposures))];
  const there = await Promise.all(paths.map((p) => exists(p).then((v) => v !== false, () => true)));
  return paths.filter((_, i) => !there[i]);
}

// Everything back to the Unsorted pile.
export function resetAll(state: SortState): SortState {
  const memory = { ...state.laneMemory };
  for (const item of state.sorted) for (const p of item.all_exposures) delete memory[p];
  const ids = new Set(state.sorted.map((i) => i.id));
  const listing = state.listing.map((i) =>
    ids.has(i.id) ? { ...i, room_label: UNSORTED, name: i.asset_type === "Video" ? stripVideoNumber(i.name) : i.name } : i,
  );
  return { ...state, listing, sorted: [], laneMemory: memory, selection: [] };
}

// The whole list in board order, as the commit sends it.
export function inBoardOrder(sorted: readonly AssetItem[]): AssetItem[] {
  const rank = (lane: string) => {
    const n = (LANES as readonly string[]).indexOf(lane);
    return n < 0 ? LANES.length : n;
  };
  return sorted.map((item, n) => ({ item, n })).sort((a, b) => rank(a.item.room_label) - rank(b.item.room_label) || a.n - b.n).map((e) => e.item);
}

export const laneCount = (sorted: readonly AssetItem[], lane: string) => sorted.filter((i) => i.room_label === lane).length;

// --- the reel picker

export interface PickerRow {
  lane: string;
  number: number;
  label: string;
  state: string;
  disabled: boolean;
}

export function pickerRows(sorted: readonly AssetItem[], taken: readonly string[], currentLane: string | null): PickerRow[] {
  return REEL_LANES.map((lane, n) => {
    const count = laneCount(sorted, lane);
    const isTaken = taken.includes(lane);
    const state = isTaken ? "already here" : lane === currentLane ? "current" : count === 0 ? "empty" : `${count} clip${count === 1 ? "" : "s"}`;
    return { lane, number: n + 1, label: laneDisplayName(lane), state, disabled: isTaken };
  });
}

export function pickerHint(taken: readonly string[]): string {
  const free = REEL_LANES.map((lane, n) => (taken.includes(lane) ? null : String(n + 1))).filter((v): v is string => v !== null);
  if (free.length === 0) return "Nowhere left to copy this clip to";
  if (free.length === 1) return "Press " + free[0];
  return "Press " + free.slice(0, -1).join(", ") + " or " + free[free.length - 1];
}

// --- storage

function isAssetItem(v: unknown): v is AssetItem {
  if (v === null || typeof v !== "object") return false;
  const o = v as Record<string, unknown>;
  return (
    typeof o.id === "string" &&
    typeof o.primary_path === "string" &&
    Array.isArray(o.all_exposures) &&
    o.all_exposures.every((p) => typeof p === "string") &&
    typeof o.room_label === "string" &&
    typeof o.name === "string" &&
    (o.asset_type === "Bracket" || o.asset_type === "Video" || o.asset_type === "Folder")
  );
}

// The stored list; when it was never stored, the sorted items of the older stacks key. Entries
// that are not items (a damaged value) are dropped rather than handed to the commit.
export function loadSortedList(): AssetItem[] {
  if (readLocal(SORTED_KEY) !== null) {
    const v = readLocalJson(SORTED_KEY);
    return Array.isArray(v) ? v.filter(isAssetItem) : [];
  }
  const old = readLocalJson(OLD_STACKS_KEY);
  if (!Array.isArray(old)) return [];
  return old.filter(isAssetItem).filter((i) => i.room_label !== UNSORTED && i.asset_type !== "Folder");
}

export function saveSortedList(sorted: readonly AssetItem[]): void {
  writeLocal(SORTED_KEY, JSON.stringify(sorted));
}
