// Which items the viewer steps through, and filing an item from a card or the viewer.
import { moveItem, REEL_GROUP, REEL_LANES, takenReelLanes, UNSORTED, type AssetItem, type SortState } from "./sortedList";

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
