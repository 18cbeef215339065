import { describe, expect, it } from "vitest";
import {
  applyLanes, crumbs, footerTexts, keepIdentities, mergeIntoSorted, orderListing, sameListing, sameScan, ScanGeneration, shareTexts, unsortedView, withoutHidden,
} from "./scanUnsorted";
import type { AssetItem } from "./sortedList";

const item = (id: string, over: Partial<AssetItem> = {}): AssetItem => ({
  id, primary_path: `/m/${id}.arw`, all_exposures: [`/m/${id}.arw`], room_label: "Unsorted", timestamp: 1, created: 0, asset_type: "Bracket", name: id, ...over,
});
const folder = (name: string, created = 0): AssetItem => item(name, { asset_type: "Folder", primary_path: `/m/${name}`, all_exposures: [`/m/${name}`], created });

describe("hidden names", () => {
  it.each([
    ["full primary path", "/m/a.arw"],
    ["bare file name", "a.arw"],
    ["an exposure's name", "a2.arw"],
  ])("an item is left out by its %s", (_, hidden) => {
    const a = item("a", { all_exposures: ["/m/a.arw", "/m/a2.arw"] });
    expect(withoutHidden([a, item("b")], new Set([hidden])).map((i) => i.id)).toEqual(["b"]);
  });
});

describe("a fresh answer's texts", () => {
  it("keep their values when shared, a primary path outside the exposures included", () => {
    const fresh = () => [item("a", { all_exposures: ["/m/a0.arw", "/m/a.arw"] }), item("v", { asset_type: "Video", room_label: "Main" }), item("o", { primary_path: "/m/other.arw" })];
    expect(shareTexts(fresh())).toEqual(fresh());
  });
});

describe("identities", () => {
  it("a rescanned item keeps the id of the item with its primary path or a shared exposure", () => {
    const prev = [item("old1"), item("old2", { all_exposures: ["/m/old2.arw", "/m/x.arw"] })];
    const scanned = [
      item("new1", { primary_path: "/m/old1.arw" }),
      item("new2", { primary_path: "/m/y.arw", all_exposures: ["/m/y.arw", "/m/x.arw"] }),
      item("new3"),
    ];
    expect(keepIdentities(prev, scanned).map((i) => i.id)).toEqual(["old1", "old2", "new3"]);
  });
});

describe("lanes from memory", () => {
  it("takes the primary path's lane, else an exposure's, and the sorted list's numbered name", () => {
    const v = item("v", { asset_type: "Video", primary_path: "/m/v.mp4", all_exposures: ["/m/v.mp4"], name: "v.mp4" });
    const b = item("b", { all_exposures: ["/m/b0.arw", "/m/b1.arw"], primary_path: "/m/b0.arw" });
    const sorted = [{ ...v, room_label: "Videos", name: "1_v.mp4" }];
    const r = applyLanes([v, b, item("c")], { laneMemory: { "/m/v.mp4": "Videos", "/m/b1.arw": "Main" }, renameMemory: {}, sorted });
    expect(r.items.map((i) => [i.room_label, i.name])).toEqual([["Videos", "1_v.mp4"], ["Main", "b"], ["Unsorted", "c"]]);
  });

  it("a name renamed while sorted gives its lane once and is remembered by its exposures", () => {
    const r = applyLanes([item("kitchen")], { laneMemory: {}, renameMemory: { kitchen: "Extras" }, sorted: [] });
    expect(r.items[0].room_label).toBe("Extras");
    expect(r.laneMemory).toEqual({ "/m/kitchen.arw": "Extras" });
    expect(r.renameMemory).toEqual({});
  });

  it("names that are also the names of built-in object keys take no lane; with nothing remembered items stay themselves", () => {
    const odd = [item("constructor"), item("toString"), item("__proto__"), item("hasOwnProperty")];
    const r = applyLanes(odd, { laneMemory: { "/m/other.arw": "Main" }, renameMemory: { kitchen: "Extras" }, sorted: [] });
    expect(r.items.map((i) => i.room_label)).toEqual(["Unsorted", "Unsorted", "Unsorted", "Unsorted"]);
    const plain = [item("a"), item("b", { room_label: "Main" })];
    const q = applyLanes(plain, { laneMemory: {}, renameMemory: {}, sorted: [] });
    expect(q.items[0]).toBe(plain[0]);
    expect(q.items[1].room_label).toBe("Unsorted");
  });
});

describe("ordering", () => {
  it("in the Media Source: date folders newest first, then the rest newest first", () => {
    const items = [item("old", { created: 10 }), folder("1-2-26"), folder("misc", 5), folder("12-30-25"), item("new", { created: 20 }), folder("3-1-26")];
    expect(orderListing(items, true).map((i) => i.name)).toEqual(["3-1-26", "1-2-26", "12-30-25", "new", "old", "misc"]);
  });
  it("elsewhere: folders first, each in scan order", () => {
    expect(orderListing([item("a"), folder("z"), item("b"), folder("y")], false).map((i) => i.name)).toEqual(["z", "y", "a", "b"]);
  });
});

describe("the quiet rescan", () => {
  const prev = [item("a"), item("b", { room_label: "Main" })];
  it.each<[string, AssetItem[], boolean]>([
    ["same items, other objects", [item("a"), item("b", { room_label: "Main" })], true],
    ["same items in another order", [item("b", { room_label: "Main" }), item("a")], true],
    ["a lane changed", [item("a"), item("b")], false],
    ["a name changed", [item("a", { name: "x" }), item("b", { room_label: "Main" })], false],
    ["an exposure arrived", [item("a", { all_exposures: ["/m/a.arw", "/m/a1.arw"] }), item("b", { room_label: "Main" })], false],
    ["an item arrived", [item("a"), item("b", { room_label: "Main" }), item("c")], false],
    ["the shown exposure was replaced", [item("a", { primary_stamp: "12:1700000000.5" }), item("b", { room_label: "Main" })], false],
  ])("%s → keep the old listing: %s", (_, next, same) => {
    expect(sameListing(prev, next)).toBe(same);
  });

  it.each<[string, AssetItem[], boolean]>([
    ["the same files under new ids", [item("a2", { primary_path: "/m/a.arw", name: "a" }), item("b2", { primary_path: "/m/b.arw", name: "b" })], true],
    ["another order", [item("b"), item("a")], false],
    ["a time changed", [item("a", { timestamp: 2 }), item("b")], false],
    ["an exposure arrived", [item("a", { all_exposures: ["/m/a.arw", "/m/a1.arw"] }), item("b")], false],
    ["the shown file's stamp changed", [item("a", { primary_stamp: "1:2" }), item("b")], false],
    ["one file fewer", [item("a")], false],
  ])("a scan's answer against the last one applied, %s → the same answer: %s", (_, next, same) => {
    expect(sameScan([item("a"), item("b")], next)).toBe(same);
  });

  it("the sorted list is the same array when nothing changed, and follows changed or newly laned items", () => {
    const sorted = [item("a", { room_label: "Main" })];
    expect(mergeIntoSorted(sorted, [item("a", { room_label: "Main" })])).toBe(sorted);
    const changed = mergeIntoSorted(sorted, [item("a", { room_label: "Main", timestamp: 9 }), item("n", { room_label: "Extras" }), item("u")]);
    expect(changed.map((i) => [i.id, i.room_label, i.timestamp])).toEqual([["a", "Main", 9], ["n", "Extras", 1]]);
    const replaced = mergeIntoSorted(sorted, [item("a", { room_label: "Unsorted", primary_stamp: "12:5.0" })]);
    expect(replaced.map((i) => [i.id, i.room_label, i.primary_stamp])).toEqual([["a", "Main", "12:5.0"]]);
  });
});

describe("the Unsorted view", () => {
  it("orders folders by shoot time (timed before untimed), then media; Today apart in the Media Source", () => {
    const listing = [folder("C St"), folder("A St"), folder("B St"), item("m"), item("s", { room_label: "Main" })];
    const times = new Map([["B St", "9:00 am"], ["C St", "8:30 am"]]);
    expect(unsortedView(listing, times, false, "").flatMap((s) => s.items.map((i) => i.name))).toEqual(["C St", "B St", "A St", "m"]);
    const src = unsortedView([folder("1-2-26"), folder("3-4-26")], new Map(), true, "3-4-26");
    expect(src.map((s) => [s.heading, s.items.map((i) => i.name)])).toEqual([["Today", ["3-4-26"]], ["Earlier", ["1-2-26"]]]);
    // tomorrow's folder is no earlier day
    const ahead = unsortedView([folder("3-6-26"), folder("1-2-26"), folder("3-4-26"), folder("3-5-26")], new Map(), true, "3-4-26");
    expect(ahead.map((s) => [s.heading, s.items.map((i) => i.name)])).toEqual([
      ["Today", ["3-4-26"]], ["Upcoming", ["3-5-26", "3-6-26"]], ["Earlier", ["1-2-26"]],
    ]);
  });
  it("footer and crumbs", () => {
    expect(footerTexts({ images: 1, videos: 2, folders: 1 })).toEqual(["1 Image", "2 Videos", "1 Directory"]);
    expect(crumbs("/media/src", "/media/src/3-4-26/12 Elm").map((c) => [c.name, c.path])).toEqual([
      ["src", "/media/src"], ["3-4-26", "/media/src/3-4-26"], ["12 Elm", "/media/src/3-4-26/12 Elm"],
    ]);
    expect(crumbs("/", "/")[0].name).toBe("Library");
  });
});

it("only the newest scan's result counts", () => {
  const g = new ScanGeneration();
  const first = g.start();
  const second = g.start();
  expect([g.isCurrent(first), g.isCurrent(second)]).toEqual([false, true]);
});
