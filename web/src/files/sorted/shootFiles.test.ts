import { describe, expect, it } from "vitest";
import type { AssetItem } from "../shared/sortedList";
import { depthOf, isMissingError, orderFolderLevel, resolveFilesPath } from "./shootFiles";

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
