// What a drag on the board may do: cards of the numbered video lanes reorder within their lane,
// reel cards also move between reel lanes that do not yet hold the same media.
import { buildLaneMemory, isCopy, isReelLane, renumberVideos, sameMedia, type AssetItem, type SortState } from "../shared/sortedList";

export const REEL_DROP_PREFIX = "fizz-lane-";
export const reelDropId = (lane: string) => REEL_DROP_PREFIX + lane;

const DRAGGABLE: ReadonlySet<string> = new Set(["Videos", "Aerial Videos", "Fizz1", "Fizz2", "Fizz3"]);
export const canDrag = (item: AssetItem) => DRAGGABLE.has(item.room_label);

// The lane named by what is under the pointer: a reel drop area, else the card with that id.
export function targetLane(overId: string, list: readonly AssetItem[]): string | null {
  if (overId.startsWith(REEL_DROP_PREFIX)) return overId.slice(REEL_DROP_PREFIX.length);
  return list.find((i) => i.id === overId)?.room_label ?? null;
}

// A card may go into another lane only from reel lane to reel lane holding no other item of its media.
export function mayEnter(list: readonly AssetItem[], dragged: AssetItem, lane: string): boolean {
  if (!isReelLane(dragged.room_label) || !isReelLane(lane)) return false;
  return !list.some((i) => i.id !== dragged.id && i.room_label === lane && sameMedia(i, dragged));
}

// Drag over: the card moves into an allowed other lane at once. Answers the new list, or null.
export function dragOver(list: readonly AssetItem[], activeId: string, overId: string | null): AssetItem[] | null {
  if (!overId) return null;
  const dragged = list.find((i) => i.id === activeId);
  const lane = targetLane(overId, list);
  if (!dragged || !lane || lane === dragged.room_label || !mayEnter(list, dragged, lane)) return null;
  const from = list.indexOf(dragged);
  const rest = list.filter((i) => i.id !== activeId);
  const moved = { ...dragged, room_label: lane };
  let at: number;
  if (overId.startsWith(REEL_DROP_PREFIX)) {
    let last = -1;
    rest.forEach((i, n) => {
      if (i.room_label === lane) last = n;
    });
    at = last >= 0 ? last + 1 : Math.min(from, rest.length);
  } else {
    at = rest.findIndex((i) => i.id === overId);
    if (at < 0) return null;
  }
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}

// Drop: a card stays in its lane and takes the place of the card it was dropped on. Answers the
// new list, the same list for no change, or null when the drop cancels.
export function dropResult(list: readonly AssetItem[], activeId: string, overId: string | null): AssetItem[] | null {
  if (!overId) return null;
  const dragged = list.find((i) => i.id === activeId);
  const lane = targetLane(overId, list);
  if (!dragged || !lane || lane !== dragged.room_label) return null;
  if (overId === activeId || overId.startsWith(REEL_DROP_PREFIX)) return list as AssetItem[];
  const from = list.indexOf(dragged);
  const to = list.findIndex((i) => i.id === overId);
  const next = [...list];
  next.splice(from, 1);
  next.splice(to, 0, dragged);
  return next;
}

// Among what lies under the pointer a card wins over a reel drop area.
export function preferCards<T extends { id: string | number }>(hits: readonly T[]): T[] {
  const cards = hits.filter((h) => !String(h.id).startsWith(REEL_DROP_PREFIX));
  return cards.length > 0 ? [...cards, ...hits.filter((h) => String(h.id).startsWith(REEL_DROP_PREFIX))] : [...hits];
}

// The board's list after a drag: videos renumbered when numbering is on, and the names that
// changed given to the Unsorted listing too.
export function withBoardList(state: SortState, list: AssetItem[], numbering: boolean): SortState {
  const { list: sorted, changed } = numbering ? renumberVideos(list) : { list, changed: [] as string[] };
  if (changed.length === 0) return { ...state, sorted };
  const names = new Map(sorted.filter((i) => !isCopy(i) && changed.includes(i.id)).map((i) => [i.id, i.name]));
  return { ...state, sorted, listing: state.listing.map((i) => (names.has(i.id) ? { ...i, name: names.get(i.id)! } : i)) };
}

// Every sorted item's lane recorded again, as after a cancelled drag.
export function rememberLanes(state: SortState, list: readonly AssetItem[]): Record<string, string> {
  return { ...state.laneMemory, ...buildLaneMemory(list) };
}
