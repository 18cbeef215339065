// A long list that builds only the rows near its visible part (the Unsorted pane's cards, the
// import dialog's card folder): the scrolled position read in steps, the cells of the band around
// it, and Tab that still walks the list to its end through rows not yet built.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type FocusEvent, type KeyboardEvent, type RefObject } from "react";
import { tabbables } from "../../shared/dialogFocus";
import { cellsInView, type CellList, type Placed } from "./listWindow";

// The list redraws its window of rows once per this many pixels scrolled (each redraw changes
// the built rows, which cost a frame about three plain ones: at 120 px it came nearly every frame
// of a fast scroll); rows are built a screenful beyond the visible part each way, so Tab and the
// wheel always find the next one.
const SCROLL_STEP = 360;
const MIN_MARGIN = 400;

// The tall box the built cells sit in (each absolutely placed), as tall as the whole list. Its size
// and layout are its own: a frame that builds new cells lays out this box alone, not the window
// around it (without this each such frame laid out every pane of the tab).
export function listBodyStyle(height: number): CSSProperties {
  return { position: "relative", height, contain: "size layout" };
}

export interface ScrollPort {
  top: number;
  width: number;
  height: number;
}

// The scrolled position (in steps) and the size of the scrolling box.
export function useScrollPort(): { scroller: RefObject<HTMLDivElement | null>; port: ScrollPort } {
  const scroller = useRef<HTMLDivElement>(null);
  const [port, setPort] = useState<ScrollPort>({ top: 0, width: 0, height: 0 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const read = () => {
      const top = Math.floor(el.scrollTop / SCROLL_STEP) * SCROLL_STEP;
      const width = el.clientWidth;
      const height = el.clientHeight;
      setPort((p) => (p.top === top && p.width === width && p.height === height ? p : { top, width, height }));
    };
    read();
    el.addEventListener("scroll", read, { passive: true });
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    ro?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      ro?.disconnect();
    };
  }, []);
  return { scroller, port };
}

export interface BuiltCell<C> {
  c: C;
  // the cell's index in the list, as its box's data-cell
  at: number;
}

// The cells to build for the list's scrolled position. Each built cell's box carries
// `data-cell={at}` and `data-key={c.key}`; the list's box takes `onKeyDown` and `onFocus`.
// `walkable` tells the cells Tab stops in from those it passes (headings).
export function useListWindow<C extends Placed & { key: string }>(
  scroller: RefObject<HTMLDivElement | null>,
  port: ScrollPort,
  cells: CellList<C>,
  walkable: (c: C) => boolean,
) {
  // Before the list has a size (no layout engine) a window's height of rows is built.
  const viewHeight = port.height || window.innerHeight || 800;
  const [from, to] = cellsInView(cells, port.top, viewHeight + SCROLL_STEP, Math.max(MIN_MARGIN, viewHeight));
  // The cell holding the focus stays built wherever the list is scrolled; Tab at the last built
  // cell builds the next one and moves into it, so the keys walk the list to its end.
  const [held, setHeld] = useState<string | null>(null);
  const walkTo = useRef<"first" | "last" | null>(null);
  const heldAt = held === null ? -1 : cells.indexOfKey(held);
  const built: BuiltCell<C>[] = [];
  for (let n = from; n < to; n++) built.push({ c: cells.at(n), at: n });
  if (heldAt >= 0 && heldAt < from) built.unshift({ c: cells.at(heldAt), at: heldAt });
  if (heldAt >= to) built.push({ c: cells.at(heldAt), at: heldAt });

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    const active = document.activeElement as HTMLElement | null;
    const box = active?.closest<HTMLElement>("[data-cell]");
    if (!active || !box) return;
    const own = tabbables(box);
    if (active !== own[e.shiftKey ? 0 : own.length - 1]) return;
    const step = e.shiftKey ? -1 : 1;
    let next = Number(box.dataset.cell) + step;
    while (next >= 0 && next < cells.length && !walkable(cells.at(next))) next += step;
    // the list's real end: Tab leaves it as usual
    if (next < 0 || next >= cells.length) return;
    // The browser's own step is right when the next built control is in the next cell.
    const stops = tabbables(e.currentTarget);
    const after = stops[stops.indexOf(active) + step]?.closest<HTMLElement>("[data-cell]");
    if (after && Number(after.dataset.cell) === next) return;
    e.preventDefault();
    walkTo.current = e.shiftKey ? "last" : "first";
    setHeld(cells.at(next).key);
  };
  const onFocus = (e: FocusEvent<HTMLDivElement>) => {
    const key = (e.target as HTMLElement).closest<HTMLElement>("[data-cell]")?.dataset.key;
    if (key && key !== held) setHeld(key);
  };
  useLayoutEffect(() => {
    if (!walkTo.current || heldAt < 0) return;
    const stops = tabbables(scroller.current?.querySelector<HTMLElement>(`[data-cell="${heldAt}"]`) ?? document.createElement("div"));
    if (stops.length === 0) return;
    stops[walkTo.current === "first" ? 0 : stops.length - 1].focus();
    walkTo.current = null;
  });
  return { built, heldAt, onKeyDown, onFocus };
}
