// Geometry of the two picture viewers. Pure.

export const MIN_SCALE = 1;
export const MAX_SCALE = 4;
export const DOUBLE_TAP_SCALE = 2.5;
export const DOUBLE_TAP_MS = 300;
export const TAP_TOLERANCE_PX = 8;
export const SWIPE_CLOSE_PX = 100;

export const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

export function wheelScale(scale: number, deltaY: number): number {
  return clampScale(scale - deltaY * 0.0015);
}

export function clampPan(x: number, y: number, scale: number, width: number, height: number): { x: number; y: number } {
  if (scale <= 1) return { x: 0, y: 0 };
  const mx = (width * (scale - 1)) / 2;
  const my = (height * (scale - 1)) / 2;
  return { x: Math.min(mx, Math.max(-mx, x)), y: Math.min(my, Math.max(-my, y)) };
}

// Where the whole view sits while one finger drags it at scale 1: upward only a little.
export function swipeOffset(dy: number): number {
  return dy > 0 ? dy : dy * 0.3;
}

export function swipeBackdropOpacity(dy: number): number {
  return 0.92 - 0.5 * Math.min(1, Math.max(0, dy) / SWIPE_CLOSE_PX);
}

export type SwipeOutcome = "close" | "tap" | "spring";

export function swipeOutcome(dx: number, dy: number): SwipeOutcome {
  if (dy >= SWIPE_CLOSE_PX) return "close";
  if (Math.hypot(dx, dy) < TAP_TOLERANCE_PX) return "tap";
  return "spring";
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The picture fitted inside the area and centred; the whole area until both sizes are known.
export function fitRect(areaW: number, areaH: number, picW: number, picH: number): Rect {
  if (!(areaW > 0 && areaH > 0 && picW > 0 && picH > 0)) return { left: 0, top: 0, width: Math.max(0, areaW), height: Math.max(0, areaH) };
  const s = Math.min(areaW / picW, areaH / picH);
  const width = picW * s;
  const height = picH * s;
  return { left: (areaW - width) / 2, top: (areaH - height) / 2, width, height };
}

export function dividerPercent(clientX: number, areaLeft: number, rect: Rect): number | null {
  if (!(rect.width > 0)) return null;
  return Math.min(100, Math.max(0, ((clientX - areaLeft - rect.left) / rect.width) * 100));
}
