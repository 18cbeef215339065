// A big listing is drawn over several frames: the cards in and near the view first, then the
// rest a slice per frame, so a week of hundreds of shoots never costs one long frame. Cards
// already drawn stay drawn; a small change is drawn at once.
import { useLayoutEffect, useReducer, useRef } from "react";

export const FIRST_SLICE = 12;
export const SLICE = 10;
export const SLICE_WAIT_MS = 50;

export interface SliceCard {
  id: string;
  date: string;
  // start minutes, so a card can be placed against the view's anchor
  minutes: number;
}

export interface ViewAnchor {
  date: string;
  minutes: number;
}

/**
 * The cards to draw first: those at and after the view's anchor in list order, then those above
 * it nearest first (a card above the view counts twice as far, the list is mostly read downwards).
 */
export function drawOrder(cards: readonly SliceCard[], anchor: ViewAnchor | null): string[] {
  let at = 0;
  if (anchor) {
    at = cards.findIndex((c) => c.date > anchor.date || (c.date === anchor.date && c.minutes >= anchor.minutes));
    if (at < 0) at = cards.length;
  }
  return cards
    .map((c, i) => ({ id: c.id, d: i >= at ? i - at : (at - i) * 2 - 1 }))
    .sort((a, b) => a.d - b.d)
    .map((x) => x.id);
}

/** The ids to draw in full now; the others get a slot of their estimated height. */
export function useCardSlices(order: readonly string[]): ReadonlySet<string> {
  const drawn = useRef(new Set<string>());
  // how many more cards the coming draw may add: a slice once a frame has passed
  const grant = useRef(0);
  // set while a big listing is being drawn, so its remainder too waits for the frames
  const slicing = useRef(false);
  const [, nextFrame] = useReducer((n: number) => n + 1, 0);
  const pending = order.filter((id) => !drawn.current.has(id));
  const fresh = !order.some((id) => drawn.current.has(id));
  // a new listing or change starts with the cards nearest the view; a draw under way adds a slice a frame
  const now = pending.slice(0, slicing.current && !fresh ? grant.current : FIRST_SLICE);
  const shown = new Set(now);
  for (const id of order) if (drawn.current.has(id)) shown.add(id);

  useLayoutEffect(() => {
    const keep = new Set(order);
    for (const id of drawn.current) if (!keep.has(id)) drawn.current.delete(id);
    for (const id of now) drawn.current.add(id);
    grant.current = 0;
    slicing.current = pending.length > now.length;
    if (!slicing.current) return;
    // A window that draws no frames (hidden, or its frames stalled) still gets every card: a
    // timer takes the frame's place.
    let done = false;
    const step = () => {
      if (done) return;
      done = true;
      grant.current = SLICE;
      nextFrame();
    };
    const frame = requestAnimationFrame(step);
    const timer = setTimeout(step, SLICE_WAIT_MS);
    return () => {
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  });
  return shown;
}
