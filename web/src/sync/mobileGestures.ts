// Touch gestures of the phone layout: the long press on a message or a conversation, and the
// swipe back from the left edge that closes the reply pane or the chat panel.
import { useEffect, useRef, type MouseEvent, type RefObject, type TouchEvent } from "react";

export const LONG_PRESS_MS = 450;
// a finger never lies quite still: a press survives this much drift
const PRESS_SLOP_PX = 10;
const SWALLOW_MS = 700;
export const EDGE_PX = 24;
export const DECIDE_PX = 10;
export const CLOSE_PX = 80;
export const SPRING = "transform 280ms cubic-bezier(0.32, 0.72, 0, 1)";

export interface LongPressHandlers {
  onTouchStart?(e: TouchEvent): void;
  onTouchMove?(e: TouchEvent): void;
  onTouchEnd?(e: TouchEvent): void;
  onTouchCancel?(e: TouchEvent): void;
  onClickCapture?(e: MouseEvent): void;
  onContextMenu?(e: MouseEvent): void;
}

// Fires after the finger stayed down 450 ms; moving or lifting earlier cancels. The click that
// the lifting finger may still make after a long press is swallowed, so it does nothing else.
// Events bubbling up from layers drawn elsewhere (the sheet it opened) are not the press's.
export function useLongPress(onLongPress: () => void, enabled: boolean): LongPressHandlers {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const start = useRef<{ x: number; y: number } | null>(null);
  const fired = useRef(false);
  const swallowUntil = useRef(0);
  const fire = useRef(onLongPress);
  fire.current = onLongPress;
  useEffect(() => () => clearTimeout(timer.current), []);
  if (!enabled) return {};
  const own = (e: { currentTarget: EventTarget; target: EventTarget }) => (e.currentTarget as Node).contains(e.target as Node);
  const cancel = () => {
    clearTimeout(timer.current);
    start.current = null;
  };
  return {
    onTouchStart(e) {
      if (!own(e)) return;
      if (e.touches.length !== 1) return cancel();
      fired.current = false;
      start.current = { x: e.touches[0].clientX, y: e.touches[0].clientY };
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        start.current = null;
        fired.current = true;
        fire.current();
      }, LONG_PRESS_MS);
    },
    onTouchMove(e) {
      const s = start.current;
      if (!s || !own(e)) return;
      const t = e.touches[0];
      if (Math.hypot(t.clientX - s.x, t.clientY - s.y) > PRESS_SLOP_PX) cancel();
    },
    onTouchEnd(e) {
      if (!own(e)) return;
      cancel();
      if (!fired.current) return;
      fired.current = false;
      swallowUntil.current = Date.now() + SWALLOW_MS;
      if (e.cancelable) e.preventDefault();
    },
    onTouchCancel: cancel,
    onClickCapture(e) {
      if (!own(e) || Date.now() >= swallowUntil.current) return;
      swallowUntil.current = 0;
      e.preventDefault();
      e.stopPropagation();
    },
    onContextMenu(e) {
      if (own(e)) e.preventDefault();
    },
  };
}

export type SwipeDecision = "undecided" | "taken" | "ignored";

// After the finger moved 10 px: taken when it went right and more sideways than up or down.
export function decideSwipe(dx: number, dy: number): SwipeDecision {
  if (Math.hypot(dx, dy) < DECIDE_PX) return "undecided";
  return dx > 0 && Math.abs(dx) > Math.abs(dy) ? "taken" : "ignored";
}

// Anything covering the tab (a dialog, a sheet, the viewer, the search) blocks the swipe.
export function somethingCovers(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

// The swipe back on `root`: the element `target()` gives follows the finger; a release after
// 80 px slides it out and calls onClose, less springs it back.
export function useSwipeBack(root: RefObject<HTMLElement | null>, enabled: boolean, target: () => HTMLElement | null, onClose: () => void) {
  const opts = useRef({ target, onClose });
  opts.current = { target, onClose };
  useEffect(() => {
    const el = root.current;
    if (!el || !enabled) return;
    let track: { x: number; y: number; state: SwipeDecision; moved: HTMLElement | null; dx: number } | null = null;
    const down = (e: globalThis.TouchEvent) => {
      const t = e.touches[0];
      track = e.touches.length === 1 && t.clientX - el.getBoundingClientRect().left <= EDGE_PX && !somethingCovers() ? { x: t.clientX, y: t.clientY, state: "undecided", moved: null, dx: 0 } : null;
    };
    const move = (e: globalThis.TouchEvent) => {
      if (!track || track.state === "ignored") return;
      const t = e.touches[0];
      const dx = t.clientX - track.x;
      const dy = t.clientY - track.y;
      if (track.state === "undecided") {
        track.state = decideSwipe(dx, dy);
        if (track.state !== "taken") return;
        track.moved = opts.current.target();
        if (!track.moved) return void (track.state = "ignored");
        track.moved.style.transition = "none";
      }
      track.dx = Math.max(0, dx);
      if (track.moved) track.moved.style.transform = `translateX(${track.dx}px)`;
      if (e.cancelable) e.preventDefault();
    };
    const up = () => {
      const t = track;
      track = null;
      if (!t || t.state !== "taken" || !t.moved) return;
      const m = t.moved;
      m.style.transition = SPRING;
      if (t.dx >= CLOSE_PX) {
        m.style.transform = "translateX(100%)";
        setTimeout(() => {
          opts.current.onClose();
          m.style.transition = "";
          m.style.transform = "";
        }, 280);
      } else {
        m.style.transform = "translateX(0px)";
        setTimeout(() => {
          m.style.transition = "";
          m.style.transform = "";
        }, 280);
      }
    };
    el.addEventListener("touchstart", down, { passive: true });
    el.addEventListener("touchmove", move, { passive: false });
    el.addEventListener("touchend", up);
    el.addEventListener("touchcancel", up);
    return () => {
      el.removeEventListener("touchstart", down);
      el.removeEventListener("touchmove", move);
      el.removeEventListener("touchend", up);
      el.removeEventListener("touchcancel", up);
    };
  }, [root, enabled]);
}
