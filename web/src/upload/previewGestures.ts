// How a drag on the small-screen preview ends. Pure.

export const DIRECTION_LOCK_PX = 8;
export const SWIPE_NAV_PX = 50;
export const SWIPE_CLOSE_PX = 80;
export const SLIDE_MS = 280;

export type Axis = "x" | "y";
export type SwipeResult = "next" | "prev" | "close" | "spring";

// The drag's direction, fixed once it has moved far enough to tell.
export function lockAxis(dx: number, dy: number): Axis | null {
  if (Math.hypot(dx, dy) < DIRECTION_LOCK_PX) return null;
  return Math.abs(dx) > Math.abs(dy) ? "x" : "y";
}

export function swipeResult(axis: Axis | null, dx: number, dy: number, hasPrev: boolean, hasNext: boolean): SwipeResult {
  if (axis === "x") {
    if (dx < -SWIPE_NAV_PX && hasNext) return "next";
    if (dx > SWIPE_NAV_PX && hasPrev) return "prev";
  }
  if (axis === "y" && dy > SWIPE_CLOSE_PX) return "close";
  return "spring";
}
