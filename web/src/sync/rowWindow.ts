// A list of rows of one height inside a scrolling box that holds other things too (the sidebar's
// headers and channels): only the rows near the visible part are built, so a list of a hundred
// thousand conversations draws a screenful of them, not a hundred thousand.
import { useCallback, useLayoutEffect, useState, type RefObject } from "react";

// Rows built beyond the visible part each way, and the scrolled distance the window is read in
// steps of (a window that changes at every pixel would build rows every frame of a scroll).
export const ROWS_AROUND = 20;
const STEP = 120;
// Before the box is laid out (or where nothing is, as in a test's document) a screen this tall is assumed.
const UNLAID_HEIGHT = 1_200;

export interface RowWindow {
  first: number;
  // one past the last row built
  end: number;
}

/** The rows [first, end) of `count` rows `rowHeight` tall that lie near the visible part, when the
 *  list starts `listTop` pixels into the box scrolled `scrollTop` and `height` tall. */
export function rowsInView(count: number, rowHeight: number, listTop: number, scrollTop: number, height: number): RowWindow {
  const shown = height > 0 ? height : UNLAID_HEIGHT;
  const from = Math.floor((scrollTop - listTop) / rowHeight) - ROWS_AROUND;
  const to = Math.ceil((scrollTop - listTop + shown) / rowHeight) + ROWS_AROUND;
  const first = Math.min(count, Math.max(0, from));
  return { first, end: Math.max(first, Math.min(count, to)) };
}

/** The window of rows of the list `list` in the scrolling box `box`, read again as the box
 *  scrolls (in steps) or changes size. */
export function useRowWindow(box: RefObject<HTMLElement | null>, list: RefObject<HTMLElement | null>, count: number, rowHeight: number): RowWindow {
  const [port, setPort] = useState({ top: 0, height: 0, listTop: 0 });
  const read = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const at = list.current;
    const listTop = at ? at.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop : 0;
    const top = Math.floor(el.scrollTop / STEP) * STEP;
    const height = el.clientHeight > 0 ? el.clientHeight + STEP : 0;
    setPort((p) => (p.top === top && p.height === height && p.listTop === listTop ? p : { top, height, listTop }));
  }, [box, list]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.addEventListener("scroll", read, { passive: true });
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    ro?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      ro?.disconnect();
    };
  }, [box, read]);
  // what is above the list (a section folded, a channel joined) moves it: read again after each draw
  useLayoutEffect(read);
  return rowsInView(count, rowHeight, port.listTop, port.top, port.height);
}
