// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { dropGoneSortedItems, SORTED_KEY, sortedItemsUnder } from "./sortedStore";

const item = (id: string, files: string[]) => ({ id, primary_path: files[0], all_exposures: files, room_label: "Main" });

describe("the sorted list as emptying a folder sees it", () => {
  beforeEach(() => {
    localStorage.setItem(
      SORTED_KEY,
      JSON.stringify([item("a", ["/m/1-2-26/Elm/A.CR3"]), item("b", ["/m/1-2-26/Elm/B_0.CR3", "/m/1-2-26/Elm/B_1.CR3"]), item("c", ["/other/C.CR3"])]),
    );
  });

  it("counts the items with a file below the folder, not one beside it of a like name", () => {
    expect(sortedItemsUnder("/m")).toBe(2);
    expect(sortedItemsUnder("/m/")).toBe(2);
    expect(sortedItemsUnder("/m/1-2")).toBe(0);
    expect(sortedItemsUnder("/nothing")).toBe(0);
  });

  it("takes off the list only the items below the folder whose file is gone", async () => {
    const left = new Set(["/m/1-2-26/Elm/B_0.CR3"]);
    expect(await dropGoneSortedItems("/m", async (p) => left.has(p))).toBe(1);
    expect(JSON.parse(localStorage.getItem(SORTED_KEY)!).map((i: { id: string }) => i.id)).toEqual(["b", "c"]);
  });

  it("leaves a list it cannot read alone", async () => {
    localStorage.setItem(SORTED_KEY, "not json");
    expect(sortedItemsUnder("/m")).toBe(0);
    expect(await dropGoneSortedItems("/m", async () => false)).toBe(0);
    expect(localStorage.getItem(SORTED_KEY)).toBe("not json");
  });
});
