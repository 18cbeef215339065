import { describe, expect, it } from "vitest";
import { canDrag, dragOver, dropResult, preferCards, reelDropId, withBoardList } from "./dragRules";
import { emptySortState, type AssetItem } from "../shared/sortedList";

const clip = (id: string, lane: string, over: Partial<AssetItem> = {}): AssetItem => ({
  id, primary_path: `/m/${id}.mp4`, all_exposures: [`/m/${id}.mp4`], room_label: lane, timestamp: 0, created: 0, asset_type: "Video", name: `${id}.mp4`, ...over,
});
const lanes = (list: AssetItem[] | null) => list?.map((i) => `${i.id}@${i.room_label}`) ?? null;

describe("drag over", () => {
  const list = [clip("a", "Fizz1"), clip("b", "Fizz1"), clip("c", "Fizz2"), clip("v", "Videos")];
  it.each<[string, string, string, string[] | null]>([
    ["a reel clip over another reel's area goes after that lane's last item", "a", reelDropId("Fizz2"), ["b@Fizz1", "c@Fizz2", "a@Fizz2", "v@Videos"]],
    ["a reel clip over a card of another reel takes its place", "b", "c", ["a@Fizz1", "b@Fizz2", "c@Fizz2", "v@Videos"]],
    ["into an empty reel it keeps its old position", "b", reelDropId("Fizz3"), ["a@Fizz1", "b@Fizz3", "c@Fizz2", "v@Videos"]],
    ["over its own lane nothing moves", "a", "b", null],
    ["a Videos card never leaves its lane", "v", reelDropId("Fizz1"), null],
    ["a reel clip never goes to Videos", "a", "v", null],
    ["nothing under the pointer", "a", "", null],
  ])("%s", (_, active, over, want) => {
    expect(lanes(dragOver(list, active, over || null))).toEqual(want);
  });

  it("a reel already holding the same media (a copy) neither takes nor highlights it", () => {
    const withCopy = [clip("a", "Fizz1"), clip("a::copy::x-1", "Fizz2", { primary_path: "/m/a.mp4", all_exposures: ["/m/a.mp4"], copy_of: "a" })];
    expect(dragOver(withCopy, "a", reelDropId("Fizz2"))).toBeNull();
  });
});

describe("drop", () => {
  const vids = [clip("a", "Videos", { name: "1_a.mp4" }), clip("b", "Videos", { name: "2_b.mp4" }), clip("c", "Videos", { name: "3_c.mp4" })];
  it("the third Videos card dropped on the first renumbers them in the new order", () => {
    const next = dropResult(vids, "c", "a")!;
    const state = withBoardList({ ...emptySortState(vids), listing: vids }, next, true);
    expect(state.sorted.map((i) => i.name)).toEqual(["1_c.mp4", "2_a.mp4", "3_b.mp4"]);
    expect(state.listing.map((i) => i.name)).toEqual(["2_a.mp4", "3_b.mp4", "1_c.mp4"]);
  });
  it.each<[string, string | null, "same" | "cancel"]>([
    ["on itself", "a", "same"],
    ["on a reel area of its own lane", reelDropId("Videos"), "same"],
    ["nowhere", null, "cancel"],
  ])("dropped %s", (_, over, want) => {
    const r = dropResult(vids, "a", over);
    expect(r === null ? "cancel" : r === vids ? "same" : "moved").toBe(want);
  });
  it("a drop over another lane cancels", () => {
    expect(dropResult([clip("a", "Fizz1"), clip("b", "Fizz2")], "a", "b")).toBeNull();
  });
});

it("only numbered video lanes and reels drag; cards win over reel areas", () => {
  expect(["Main", "Extras", "Videos", "Aerial Videos", "Fizz3", "Reference"].map((l) => canDrag(clip("x", l)))).toEqual([false, false, true, true, true, false]);
  expect(preferCards([{ id: reelDropId("Fizz1") }, { id: "card" }]).map((h) => h.id)).toEqual(["card", reelDropId("Fizz1")]);
});
