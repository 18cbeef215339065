// Which items the viewer steps through, and filing an item from a card or the viewer.
import { laneCounts } from "../sorted/shootFiles";
import {
  isReelLane, laneDisplayName, LANES, moveItem, REEL_ACCENT, REEL_GROUP, REEL_LANES, takenReelLanes, UNSORTED, type AssetItem, type SortState,
} from "../shared/sortedList";

export interface Viewing {
  item: AssetItem;
  // an item of the shoot-folder view, filed on disk rather than in the sorted list
  fromFiles: boolean;
}

// An Unsorted item steps through the Unsorted media; a sorted one through its lane of the shown list.
export function navigableList(item: AssetItem, listing: readonly AssetItem[], shown: readonly AssetItem[]): AssetItem[] {
  if (item.room_label === UNSORTED) return listing.filter((i) => i.room_label === UNSORTED && i.asset_type !== "Folder");
  return shown.filter((i) => i.room_label === item.room_label);
}

// The reel group goes to the item's reel lane, else the first reel lane not holding its media.
export function fileIntoRoom(state: SortState, item: AssetItem, room: string, numbering: boolean): SortState {
  if (room !== REEL_GROUP) return moveItem(state, item.id, room, numbering);
  if ((REEL_LANES as readonly string[]).includes(item.room_label)) return state;
  const taken = takenReelLanes(state.sorted, item);
  const lane = REEL_LANES.find((l) => !taken.includes(l));
  return lane ? moveItem(state, item.id, lane, numbering) : state;
}

export const unsortedMedia = (listing: readonly AssetItem[]) => listing.filter((i) => i.room_label === UNSORTED && i.asset_type !== "Folder");

export interface ViewerChip {
  key: string;
  label: string;
  color?: string;
  // the chip of the shown item's lane
  current: boolean;
  // what pressing it shows; none for the count of raw exposures
  target: AssetItem | null;
}

// The viewer's top bar: the Unsorted media, each lane of the shown list, and the raw exposure count.
export function viewerChips(item: AssetItem, unsorted: readonly AssetItem[], shown: readonly AssetItem[], lastUnsortedId: string | null): ViewerChip[] {
  const chips: ViewerChip[] = [];
  if (unsorted.length > 0)
    chips.push({
      key: UNSORTED, label: ` ${unsorted.length} Unsorted`, current: item.room_label === UNSORTED,
      target: unsorted.find((i) => i.id === lastUnsortedId) ?? unsorted[0],
    });
  for (const lane of LANES) {
    const items = shown.filter((i) => i.room_label === lane);
    if (items.length === 0) continue;
    chips.push({
      key: lane, label: `${items.length} ${laneDisplayName(lane)}`, color: isReelLane(lane) ? REEL_ACCENT : undefined,
      current: item.room_label === lane, target: items[items.length - 1],
    });
  }
  const raw = laneCounts(shown).totalRaw;
  if (raw > 0) chips.push({ key: "raw", label: `${raw} Total Raw`, current: false, target: null });
  return chips;
}

// Where the viewer goes when the Unsorted item it shows is deleted: the next one, wrapping, or nowhere.
export function afterDeleted(item: AssetItem, unsorted: readonly AssetItem[]): AssetItem | null {
  if (unsorted.length <= 1) return null;
  const at = unsorted.findIndex((i) => i.id === item.id);
  if (at < 0) return unsorted[0];
  const next = unsorted[(at + 1) % unsorted.length];
  return next.id === item.id ? null : next;
}

// The listing item a rename turned the shown item into: the file name it now has, else a name
// holding the new name or held in it (letter case ignored).
export function renamedItem(listing: readonly AssetItem[], fileName: string, typed: string): AssetItem | null {
  const exact = listing.find((i) => i.name === fileName);
  if (exact) return exact;
  const want = typed.toLowerCase();
  if (!want) return null;
  return listing.find((i) => {
    const n = i.name.toLowerCase();
    return n.includes(want) || want.includes(n);
  }) ?? null;
}
