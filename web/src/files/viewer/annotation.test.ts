import { describe, expect, it } from "vitest";
import { annotatedPath, defaultExposureIndex, dragHandle, formatTime, hitHandle, newLine, railGeometry, railScroll, smoothSegments } from "./annotation";
import { depthOf, isMissingError, orderFolderLevel, resolveFilesPath } from "../sorted/shootFiles";
import type { AssetItem } from "../shared/sortedList";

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

describe("shoot-folder view", () => {
  const f = (name: string): AssetItem => ({ id: name, name, primary_path: `/o/${name}`, all_exposures: [], room_label: "Unsorted", timestamp: 0, created: 0, asset_type: "Folder" });
  it("orders date folders newest first at the root and shoots by number in a day", () => {
    expect(orderFolderLevel([f("misc"), f("1-5-26"), f("12-1-25"), f("2-1-26")], 0).map((i) => i.name)).toEqual(["2-1-26", "1-5-26", "12-1-25", "misc"]);
    expect(orderFolderLevel([f("10_x"), f("b"), f("2_y"), f("a")], 1).map((i) => i.name)).toEqual(["2_y", "10_x", "a", "b"]);
  });
  it("depth, the path kept inside the root, and the missing-folder errors", () => {
    expect([depthOf("/o", "/o"), depthOf("/o/", "/o/1-5-26"), depthOf("/o", "/o/1-5-26/1_x")]).toEqual([0, 1, 2]);
    expect(resolveFilesPath("/o", "/elsewhere", "/o/1-5-26")).toBe("/o");
    expect(resolveFilesPath("/o", null, "/o/1-5-26")).toBe("/o/1-5-26");
    expect(["MISSING_SHOOT", "No such file or directory (os error 2)", "Path is not a valid directory", "Permission denied (os error 13)"].map(isMissingError)).toEqual([true, true, true, false]);
  });
});
