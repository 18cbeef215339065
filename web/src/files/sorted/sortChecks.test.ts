import { describe, expect, it } from "vitest";
import { canSort, countMismatch, questionTexts, selectionItems, sortButtonLabel, storedCount } from "./sortChecks";
import type { AssetItem } from "../shared/sortedList";

const item = (id: string, room: string): AssetItem => ({
  id, primary_path: `/m/${id}.jpg`, all_exposures: [`/m/${id}.jpg`], room_label: room, timestamp: 0, created: 0, asset_type: "Bracket", name: id,
});

describe("the Sort button's checks", () => {
  it.each([
    ["existing", " Existing Media Found", "Yes, Continue"],
    ["mismatch", " Image Count Mismatch", "Yes, Save Anyway"],
    ["notes", " Missing Notes", "Yes, Save Anyway"],
  ] as const)("the %s question reads %j with %j", (q, title, yes) => {
    expect(questionTexts(q)).toEqual({ title, yes });
  });

  it.each([
    [{ images: null, aerials: null }, 3, 1, false],
    [{ images: 3, aerials: null }, 3, 9, false],
    [{ images: 3, aerials: null }, 2, 0, true],
    [{ images: null, aerials: 1 }, 7, 1, false],
    [{ images: null, aerials: 1 }, 7, 0, true],
    [{ images: 3, aerials: 1 }, 3, 1, false],
    [{ images: 3, aerials: 1 }, 3, 2, true],
    [{ images: 0, aerials: null }, 0, 0, false],
  ])("expected %j against %s main and %s aerials: mismatch %s", (expected, main, aerials, mismatch) => {
    expect(countMismatch(expected, main, aerials)).toBe(mismatch);
  });

  it.each([
    [true, false, "Moving Files..."],
    [true, true, "Moving Files..."],
    [false, true, " Finished!"],
    [false, false, " Sort"],
  ])("committing %s, finished %s reads %j", (committing, finished, label) => {
    expect(sortButtonLabel(committing, finished)).toBe(label);
  });

  it.each([
    [{ committing: false, sortedCount: 2, shoot: "1_s", busy: false, ready: true }, true],
    [{ committing: true, sortedCount: 2, shoot: "1_s", busy: false, ready: true }, false],
    [{ committing: false, sortedCount: 0, shoot: "1_s", busy: false, ready: true }, false],
    [{ committing: false, sortedCount: 2, shoot: "", busy: false, ready: true }, false],
    [{ committing: false, sortedCount: 2, shoot: "1_s", busy: true, ready: true }, false],
    [{ committing: false, sortedCount: 2, shoot: "1_s", busy: false, ready: false }, false],
  ])("%j can sort: %s", (state, can) => {
    expect(canSort(state)).toBe(can);
  });

  it("finds a selection's items in the listing first, then in the sorted list, each once", () => {
    const listed = [item("a", "Unsorted"), item("b", "Main")];
    const sorted = [item("b", "Extras"), item("c", "Aerials")];
    expect(selectionItems(listed, sorted).map((i) => `${i.id}:${i.room_label}`)).toEqual(["a:Unsorted", "b:Main", "c:Aerials"]);
  });

  it.each([
    [null, null], ["", null], ["0", null], ["-3", null], ["abc", null], ["Infinity", null], ["25", 25], ["2.5", 2.5],
  ])("a stored count %j reads %s", (text, count) => {
    expect(storedCount(text)).toBe(count);
  });
});
