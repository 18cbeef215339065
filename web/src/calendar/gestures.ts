// The phone gestures of the calendar screens: a horizontal swipe and a sheet dragged down.
import { useRef, useState, type TouchEvent } from "react";

export type SwipeDirection = "left" | "right";

// A swipe counts when it travels more than `minPx` across and more than 1.5 times as far across
// as up or down, so a scroll of the list never turns the period.
export function swipeDirection(dx: number, dy: number, minPx: number): SwipeDirection | null {
  if (Math.abs(dx) > minPx && Math.abs(dx) > 1.5 * Math.abs(dy)) return dx < 0 ? "left" : "right";
  return null;
}

// Touch handlers that call `onSwipe` once per one-finger swipe; `enabled` is read at the release.
export function useSwipe(onSwipe: (direction: SwipeDirection) => void, minPx: number, enabled = true) {
  const start = useRef<{ x: number; y: number } | null>(null);
  return {
    onTouchStart(e: TouchEvent) {
      start.current = e.touches.length === 1 ? { x: e.touches[0].clientX, y: e.touches[0].clientY } : null;
    },
    onTouchEnd(e: TouchEvent) {
      const s = start.current;
      start.current = null;
      if (!s || !enabled || e.changedTouches.length === 0) return;
      const direction = swipeDirection(e.changedTouches[0].clientX - s.x, e.changedTouches[0].clientY - s.y, minPx);
      if (direction) onSwipe(direction);
    },
  };
}

// A sheet that follows the finger down and closes when let go more than `closeAtPx` below where
// the touch began; anything less springs back. `onClose` gets the distance, so the sheet can
// slide out from where it was let go.
export function useDragDown(closeAtPx: number, onClose: (dy: number) => void, enabled = true) {
  const start = useRef<number | null>(null);
  const travel = useRef(0);
  const [dy, setDy] = useState(0);
  const [dragging, setDragging] = useState(false);
  const end = () => {
    if (start.current === null) return;
    start.current = null;
    const d = travel.current;
    travel.current = 0;
    setDragging(false);
    setDy(0);
    if (d > closeAtPx) onClose(d);
  };
  return {
    dy,
    dragging,
    handlers: {
      onTouchStart(e: TouchEvent) {
        if (!enabled || e.touches.length !== 1) return;
        start.current = e.touches[0].clientY;
        travel.current = 0;
        setDragging(true);
      },
      onTouchMove(e: TouchEvent) {
        if (start.current === null || e.touches.length === 0) return;
        travel.current = Math.max(0, e.touches[0].clientY - start.current);
        setDy(travel.current);
      },
      onTouchEnd: end,
      onTouchCancel: end,
    },
  };
}
