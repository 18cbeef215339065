import { describe, expect, it } from "vitest";
import { clampPan, dividerPercent, fitRect, swipeBackdropOpacity, swipeOffset, swipeOutcome, wheelScale } from "./viewerGeometry";

describe("zoomable viewer", () => {
  it.each([
    [1, 100, 1],
    [1, -400, 1.6],
    [3.9, -1000, 4],
    [2, 10000, 1],
  ])("wheel from scale %d by deltaY %d gives %d", (s, d, want) => {
    expect(wheelScale(s, d)).toBeCloseTo(want);
  });

  it.each([
    [1, 50, 50, { x: 0, y: 0 }],
    [4, 5000, -5000, { x: 1200, y: -900 }], // 800 × 3 / 2 and 600 × 3 / 2
    [2, 100, 100, { x: 100, y: 100 }],
  ])("at scale %d a pan of (%d, %d) stops at %j", (s, x, y, want) => {
    expect(clampPan(x, y, s, 800, 600)).toEqual(want);
  });

  it.each([
    [99, "spring"],
    [100, "close"],
    [5, "tap"],
    [-40, "spring"],
  ])("a swipe of %d px down ends in %s", (dy, want) => {
    expect(swipeOutcome(0, dy)).toBe(want);
  });

  it("moves an upward drag by 0.3 of the finger and dims the backdrop on the way down", () => {
    expect(swipeOffset(-100)).toBe(-30);
    expect(swipeOffset(60)).toBe(60);
    expect(swipeBackdropOpacity(0)).toBeCloseTo(0.92);
    expect(swipeBackdropOpacity(50)).toBeCloseTo(0.67);
    expect(swipeBackdropOpacity(300)).toBeCloseTo(0.42);
  });
});

describe("before/after viewer", () => {
  const rect = fitRect(1000, 500, 1500, 1000); // 750 × 500, 125 px from the left

  it("fits the picture and centres it, or takes the whole area before sizes are known", () => {
    expect(rect).toEqual({ left: 125, top: 0, width: 750, height: 500 });
    expect(fitRect(1000, 500, 0, 0)).toEqual({ left: 0, top: 0, width: 1000, height: 500 });
  });

  it.each([
    [10 + 50, 0], // left of the picture
    [10 + 125 + 375, 50],
    [10 + 960, 100], // right of it
  ])("a press at x %d sets the divider to %d", (x, want) => {
    expect(dividerPercent(x, 10, rect)).toBe(want);
  });

  it("sets nothing while the picture has no width", () => {
    expect(dividerPercent(100, 0, { left: 0, top: 0, width: 0, height: 0 })).toBeNull();
  });
});
