import { describe, expect, it } from "vitest";
import { annotatedPath, defaultExposureIndex, dragHandle, formatTime, hitHandle, newLine, railGeometry, railScroll, smoothSegments } from "./annotation";

describe("annotation geometry", () => {
  it("two points are a straight segment; more are Béziers through every point", () => {
    expect(smoothSegments([{ x: 0, y: 0 }, { x: 6, y: 0 }])).toEqual([[{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 6, y: 0 }, { x: 6, y: 0 }]]);
    const segs = smoothSegments([{ x: 0, y: 0 }, { x: 6, y: 6 }, { x: 12, y: 0 }]);
    expect(segs).toHaveLength(2);
    expect(segs[0][1]).toEqual({ x: 1, y: 1 });
    expect(segs[0][2]).toEqual({ x: 4, y: 6 });
  });
  it("handles are hit within 14 screen pixels, end point 2 first, newest line first", () => {
    const l = newLine({ x: 100, y: 100 }, 0.5, "#f00", 7);
    expect([l.a, l.b]).toEqual([{ x: -60, y: 100 }, { x: 260, y: 100 }]);
    expect(hitHandle([l], { x: 255, y: 110 }, 0.5)).toEqual({ id: "l7", handle: "b" });
    expect(hitHandle([l], { x: 100, y: 120 }, 0.5)).toEqual({ id: "l7", handle: "mid" });
    expect(hitHandle([l], { x: 100, y: 140 }, 0.5)).toBeNull();
    expect(dragHandle(l, "mid", { x: 110, y: 105 }, { x: 100, y: 100 }).a).toEqual({ x: -50, y: 105 });
  });
  it.each([
    ["/s/IMG_0042.CR3", "/s/IMG_0042_annotated.jpg"],
    ["C:\\s\\a.b.jpg", "C:\\s\\a.b_annotated.jpg"],
    ["/s/noext", "/s/noext_annotated.jpg"],
  ])("%s is annotated as %s", (from, to) => expect(annotatedPath(from)).toBe(to));
});

describe("viewer numbers", () => {
  it.each([[5, "00:05.0"], [5.5, "00:05.5"], [7.5 - 2, "00:05.5"], [65.25, "01:05.2"]])("%s s shows %s", (s, t) => expect(formatTime(s)).toBe(t));
  it.each([["dark", 0], ["bright", 4], ["medium", 2], ["other", 2]])("default exposure %s opens %s", (choice, at) => {
    expect(defaultExposureIndex(["1", "2", "3", "4", "5"], "3", choice)).toBe(at);
  });
  it("the filmstrip's size and centring", () => {
    expect(railGeometry(800, 1000)).toEqual({ height: 120, tileH: 104, tileW: 156, step: 162 });
    expect(railGeometry(200, 100)).toEqual({ height: 52, tileH: 36, tileW: 46, step: 52 });
    expect(railScroll(0, 20, 162, 156, 1000)).toBe(0);
    expect(railScroll(10, 20, 162, 156, 1000)).toBe(1620 - 422);
    expect(railScroll(19, 20, 162, 156, 1000)).toBe(3240 - 1000);
  });
});
