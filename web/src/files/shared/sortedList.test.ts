// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import {
  afterPartialCommit,
  copyToReel,
  emptySortState,
  inBoardOrder,
  loadSortedList,
  moveItem,
  moveSelection,
  movedAway,
  pickerHint,
  placedBeforeFailure,
  pickerRows,
  removeExposures,
  renameCopy,
  renumberVideos,
  resetAll,
  takenReelLanes,
  targetsForSelection,
  type AssetItem,
  type SortState,
} from "./sortedList";

const video = (id: string, name = `${id}.mp4`): AssetItem => ({
  id, primary_path: `/m/${id}.mp4`, all_exposures: [`/m/${id}.mp4`], room_label: "Unsorted",
  timestamp: 0, created: 0, asset_type: "Video", name,
});
const bracket = (id: string, n = 3): AssetItem => {
  const exp = Array.from({ length: n }, (_, k) => `/m/${id}_${k}.arw`);
  return { id, primary_path: exp[0], all_exposures: exp, room_label: "Unsorted", timestamp: 0, created: 0, asset_type: "Bracket", name: id };
};
const withListing = (...items: AssetItem[]): SortState => ({ ...emptySortState(), listing: items });
const names = (s: SortState, lane: string) => s.sorted.filter((i) => i.room_label === lane).map((i) => i.name);
let ids = 0;
const makeId = (src: string) => `${src}::copy::t-${++ids}`;

describe("moving and numbering", () => {
  it("numbers clips in a numbered lane and renumbers when one leaves", () => {
    let s = withListing(video("a"), video("b"), video("c"));
    for (const id of ["a", "b", "c"]) s = moveItem(s, id, "Videos", true);
    expect(names(s, "Videos")).toEqual(["1_a.mp4", "2_b.mp4", "3_c.mp4"]);
    s = moveItem(s, "b", "Unsorted", true);
    expect(names(s, "Videos")).toEqual(["1_a.mp4", "2_c.mp4"]);
    expect(s.listing.map((i) => [i.name, i.room_label])).toEqual([["1_a.mp4", "Videos"], ["b.mp4", "Unsorted"], ["2_c.mp4", "Videos"]]);
    expect(s.laneMemory).toEqual({ "/m/a.mp4": "Videos", "/m/c.mp4": "Videos" });
  });

  it.each([
    ["numbering off keeps names, but Unsorted drops a prefix", false, "Videos", "3_a.mp4", "a.mp4"],
    ["a lane without numbers removes the prefix", true, "Extras", "a.mp4", "a.mp4"],
  ])("%s", (_, numbering, lane, inLane, back) => {
    let s = withListing(video("a", "3_a.mp4"));
    s = moveItem(s, "a", lane, numbering);
    expect(s.sorted[0].name).toBe(inLane);
    s = moveItem(s, "a", "Unsorted", numbering);
    expect(s.listing[0].name).toBe(back);
    expect(s.sorted).toEqual([]);
  });

  it("leaves items of other types and moves an item already sorted in place", () => {
    let s = withListing(bracket("k"), bracket("l"));
    s = moveItem(moveItem(s, "k", "Main", true), "l", "Main", true);
    s = moveItem(s, "k", "Extras", true);
    expect(s.sorted.map((i) => [i.id, i.room_label, i.name])).toEqual([["k", "Extras", "k"], ["l", "Main", "l"]]);
  });

  it("ignores an unknown id and drops a moved item from the selection", () => {
    const s = { ...withListing(video("a")), selection: ["a", "x"] };
    expect(moveItem(s, "nope", "Videos", true)).toBe(s);
    expect(moveItem(s, "a", "Videos", true).selection).toEqual(["x"]);
  });

  it("renumberVideos reports the ids whose names changed", () => {
    const list = [{ ...video("a"), room_label: "Fizz1" }, { ...video("b", "1_b.mp4"), room_label: "Fizz1" }, { ...video("c"), room_label: "Fizz2" }];
    const { list: out, changed } = renumberVideos(list);
    expect(out.map((i) => i.name)).toEqual(["1_a.mp4", "2_b.mp4", "1_c.mp4"]);
    expect(changed).toEqual(["a", "b", "c"]);
  });
});

describe("reel copies", () => {
  let s: SortState;
  beforeEach(() => {
    s = moveItem(withListing(video("a"), video("b")), "b", "Fizz2", true);
    s = moveItem(s, "a", "Videos", true);
    s = copyToReel(s, "a", "Fizz2", true, makeId);
  });

  it("shows the clip in both lanes, numbered within each, placed after the lane's last item", () => {
    expect(s.sorted.map((i) => [i.room_label, i.name])).toEqual([["Fizz2", "1_b.mp4"], ["Fizz2", "2_a.mp4"], ["Videos", "1_a.mp4"]]);
    expect(s.sorted[1].copy_of).toBe("a");
    expect(s.sorted[1].id).toMatch(/^a::copy::/);
    expect(inBoardOrder(s.sorted).map((i) => i.room_label)).toEqual(["Videos", "Fizz2", "Fizz2"]);
  });

  it("never puts the same media twice into one reel lane", () => {
    expect(copyToReel(s, "a", "Fizz2", true, makeId)).toBe(s);
    expect(takenReelLanes(s.sorted, s.sorted[2])).toEqual(["Fizz2"]);
  });

  it("promotes the copy when its source goes back to Unsorted", () => {
    const next = moveItem(s, "a", "Unsorted", true);
    expect(next.sorted.map((i) => [i.id, i.room_label, i.name, i.copy_of])).toEqual([
      ["b", "Fizz2", "1_b.mp4", undefined],
      ["a", "Fizz2", "2_a.mp4", undefined],
    ]);
    expect(next.listing.find((i) => i.id === "a")?.room_label).toBe("Fizz2");
    expect(next.laneMemory["/m/a.mp4"]).toBe("Fizz2");
  });

  it("removes only the copy when the copy goes back to Unsorted", () => {
    const copy = s.sorted[1].id;
    const next = moveItem(s, copy, "Unsorted", true);
    expect(next.sorted.map((i) => i.id)).toEqual(["b", "a"]);
    expect(next.laneMemory["/m/a.mp4"]).toBe("Videos");
  });

  it("moving the source and its copy together as a selection promotes nothing", () => {
    const next = moveSelection({ ...s, selection: ["a", s.sorted[1].id] }, "Unsorted", true);
    expect(next.sorted.map((i) => i.id)).toEqual(["b"]);
    expect(next.selection).toEqual([]);
    expect(next.listing.find((i) => i.id === "a")?.room_label).toBe("Unsorted");
  });

  it("a selection with only the source selected still promotes the copy", () => {
    const next = moveSelection({ ...s, selection: ["a"] }, "Unsorted", true);
    expect(next.sorted.map((i) => [i.id, i.room_label])).toEqual([["b", "Fizz2"], ["a", "Fizz2"]]);
  });

  it("renaming a copy keeps the extension and renumbers", () => {
    const copy = s.sorted[1].id;
    expect(renameCopy(s, copy, "teaser", false).sorted[1].name).toBe("teaser.mp4");
    expect(renameCopy(s, copy, "teaser", true).sorted[1].name).toBe("2_teaser.mp4");
    expect(renameCopy(s, copy, "  ", true)).toBe(s);
  });
});

describe("the reel picker", () => {
  it.each([
    [["Fizz1", "Fizz3"], "Press 2"],
    [[], "Press 1, 2 or 3"],
    [["Fizz2"], "Press 1 or 3"],
    [["Fizz1", "Fizz2", "Fizz3"], "Nowhere left to copy this clip to"],
  ])("taken %j gives %s", (taken, hint) => {
    expect(pickerHint(taken)).toBe(hint);
  });

  it("rows show taken, current, empty and counts", () => {
    const sorted = [{ ...video("a"), room_label: "Fizz1" }, { ...video("b"), room_label: "Fizz2" }, { ...video("c"), room_label: "Fizz2" }];
    expect(pickerRows(sorted, ["Fizz1"], null).map((r) => [r.label, r.state, r.disabled])).toEqual([
      ["Fizz 1", "already here", true], ["Fizz 2", "2 clips", false], ["Fizz 3", "empty", false],
    ]);
    expect(pickerRows(sorted.slice(0, 2), [], "Fizz1").map((r) => r.state)).toEqual(["current", "1 clip", "empty"]);
  });
});

describe("targets, delete and reset", () => {
  it.each([
    [["a"], ["Extras", "Videos", "Aerial Videos", "Loopcasts", "Reference"]],
    [["k"], ["Main", "Extras", "Aerials", "Sun Cover", "Reference"]],
    [["a", "k"], ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"]],
    [["missing"], ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"]],
  ])("selection %j offers its rooms", (sel, rooms) => {
    expect(targetsForSelection(sel, [video("a"), bracket("k")])).toEqual(rooms);
  });

  it("deleting exposures keeps the rest and moves the primary on", () => {
    let s = moveItem(withListing(bracket("k", 5)), "k", "Main", true);
    s = removeExposures(s, "k", ["/m/k_0.arw", "/m/k_3.arw"]);
    expect(s.sorted[0].all_exposures).toEqual(["/m/k_1.arw", "/m/k_2.arw", "/m/k_4.arw"]);
    expect(s.sorted[0].primary_path).toBe("/m/k_1.arw");
    expect(s.listing[0].primary_path).toBe("/m/k_1.arw");
    expect(s.laneMemory["/m/k_0.arw"]).toBeUndefined();
    s = removeExposures(s, "k", s.sorted[0].all_exposures);
    expect(s.sorted).toEqual([]);
    expect(s.listing).toEqual([]);
  });

  it("reset sends everything back and strips video numbers", () => {
    let s = withListing(video("a"), bracket("k"));
    s = moveItem(moveItem(s, "a", "Videos", true), "k", "Main", true);
    s = resetAll({ ...s, selection: ["k"] });
    expect(s.sorted).toEqual([]);
    expect(s.selection).toEqual([]);
    expect(s.laneMemory).toEqual({});
    expect(s.listing.map((i) => [i.name, i.room_label])).toEqual([["a.mp4", "Unsorted"], ["k", "Unsorted"]]);
  });
});

describe("a commit that failed part-way", () => {
  it("moved items leave both lists, a half-moved stack keeps what is left, the rest stays sorted", async () => {
    let s = withListing(video("a"), bracket("k", 3), bracket("m", 2), video("z"));
    for (const [id, lane] of [["a", "Videos"], ["k", "Main"], ["m", "Main"]] as const) s = moveItem(s, id, lane, true);
    s = { ...s, selection: ["a", "m"] };
    const onDisk = new Set(["/m/k_2.arw", "/m/m_0.arw", "/m/m_1.arw", "/m/z.mp4"]);
    const gone = await movedAway(s.sorted, async (p) => {
      if (p === "/m/m_1.arw") throw new Error("refused");
      return onDisk.has(p);
    });
    // a path that cannot be checked counts as still there
    expect(gone.sort()).toEqual(["/m/a.mp4", "/m/k_0.arw", "/m/k_1.arw"]);
    const next = afterPartialCommit(s, gone);
    expect(next.sorted.map((i) => [i.id, i.room_label, i.all_exposures, i.primary_path])).toEqual([
      ["k", "Main", ["/m/k_2.arw"], "/m/k_2.arw"],
      ["m", "Main", ["/m/m_0.arw", "/m/m_1.arw"], "/m/m_0.arw"],
    ]);
    expect(next.listing.map((i) => i.id)).toEqual(["k", "m", "z"]);
    expect(next.selection).toEqual(["m"]);
    expect(next.laneMemory["/m/a.mp4"]).toBeUndefined();
    expect(next.laneMemory["/m/k_2.arw"]).toBe("Main");
    expect(afterPartialCommit(s, [])).toBe(s);
  });

  it("with the commit's account, a reel copy made leaves and one still to make keeps its clip at the clip's new place", () => {
    let s = withListing(video("a"), bracket("k", 2));
    s = moveItem(moveItem(s, "a", "Videos", true), "k", "Main", true);
    s = copyToReel(copyToReel(s, "a", "Fizz1", true, makeId), "a", "Fizz2", true, makeId);
    const [fizz1, fizz2] = s.sorted.filter((i) => i.copy_of === "a").map((i) => i.id);
    const failure = Object.assign(new Error("Copy failed: No space left on device (os error 28)"), {
      detail: { placed: [
        { id: "a", from: "/m/a.mp4", to: "/s/Videos/1_a.mp4", moved: true },
        { id: fizz1, from: "/m/a.mp4", to: "/s/Videos/fizz1/1_a.mp4", moved: false },
        { id: "k", from: "/m/k_0.arw", to: "/s/k_0.arw", moved: true },
        { id: "k", bad: true },
      ] },
    });
    const placed = placedBeforeFailure(failure)!;
    expect(placed).toHaveLength(3);
    const next = afterPartialCommit(s, placed.filter((p) => p.moved).map((p) => p.from), placed);
    expect(next.sorted.map((i) => [i.id, i.room_label, i.all_exposures, i.primary_path, i.copy_of])).toEqual([
      ["k", "Main", ["/m/k_1.arw"], "/m/k_1.arw", undefined],
      [fizz2, "Fizz2", ["/s/Videos/1_a.mp4"], "/s/Videos/1_a.mp4", "a"],
    ]);
    expect(next.listing.map((i) => i.id)).toEqual(["k"]);
    // without the account, as before: what moved leaves every item that holds it
    expect(afterPartialCommit(s, ["/m/a.mp4"]).sorted.map((i) => i.id)).toEqual(["k"]);
    expect([placedBeforeFailure("Copy failed: x"), placedBeforeFailure(new Error("x"))]).toEqual([null, null]);
  });
});

describe("the stored list", () => {
  beforeEach(() => localStorage.clear());

  it("migrates the sorted items of the older stacks key", () => {
    const folder = { ...bracket("f"), asset_type: "Folder", room_label: "Main" };
    localStorage.setItem("sorter_stacks", JSON.stringify([bracket("u"), { ...bracket("k"), room_label: "Main" }, folder, { junk: 1 }]));
    expect(loadSortedList().map((i) => i.id)).toEqual(["k"]);
  });

  it("prefers the current key, even when empty, and drops damaged entries", () => {
    localStorage.setItem("sorter_stacks", JSON.stringify([{ ...bracket("k"), room_label: "Main" }]));
    localStorage.setItem("sorter_global_sorted", "[]");
    expect(loadSortedList()).toEqual([]);
    localStorage.setItem("sorter_global_sorted", JSON.stringify([null, { ...video("a"), room_label: "Videos" }]));
    expect(loadSortedList().map((i) => i.id)).toEqual(["a"]);
    localStorage.setItem("sorter_global_sorted", "{not json");
    expect(loadSortedList()).toEqual([]);
  });
});
