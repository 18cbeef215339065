import { describe, expect, it } from "vitest";
import { dateFromInput, initialShownDate, listedRange, stepShownDate } from "./week";

// Wednesday 10 June 2026, 15:30 local time.
const NOW = new Date(2026, 5, 10, 15, 30);

describe("the shown week at start", () => {
  it.each([
    ["the same week's Sunday morning", new Date(2026, 5, 7, 0, 0).toISOString(), new Date(2026, 5, 7, 0, 0)],
    ["the same week's Saturday night", new Date(2026, 5, 13, 23, 59).toISOString(), new Date(2026, 5, 13, 23, 59)],
    ["last week's Saturday", new Date(2026, 5, 6, 23, 59).toISOString(), NOW],
    ["next week's Sunday", new Date(2026, 5, 14, 0, 0).toISOString(), NOW],
    ["a text that is no date", "soon", NOW],
    ["nothing stored", null, NOW],
  ])("%s", (_what, stored, want) => {
    expect(initialShownDate(stored, NOW).getTime()).toBe(want.getTime());
  });
});

describe("stepping the shown date", () => {
  it.each([
    ["Day", 1, new Date(2026, 5, 11, 15, 30)],
    ["Day", -10, new Date(2026, 4, 31, 15, 30)],
    ["Week", 1, new Date(2026, 5, 17, 15, 30)],
    ["Week", -2, new Date(2026, 4, 27, 15, 30)],
    ["Month", 1, new Date(2026, 6, 1)],
    ["Month", -6, new Date(2025, 11, 1)],
  ])("%s view, %i", (view, n, want) => {
    expect(stepShownDate(NOW, view, n).getTime()).toBe(want.getTime());
  });

  it("steps a month from the 31st to the first of the next month, never skipping one", () => {
    expect(stepShownDate(new Date(2026, 0, 31), "Month", 1).getTime()).toBe(new Date(2026, 1, 1).getTime());
  });
});

describe("the listed range and the date input", () => {
  it.each([
    ["Week", { start: "2026-06-07", end: "2026-06-13" }],
    ["Day", { start: "2026-06-07", end: "2026-06-13" }],
    ["Month", { start: "2026-06-01", end: "2026-06-30" }],
  ])("%s view", (view, want) => {
    expect(listedRange(NOW, view)).toEqual(want);
  });

  it.each([
    ["2026-02-03", new Date(2026, 1, 3)],
    ["", null],
    ["03/02/2026", null],
  ])("%s", (input, want) => {
    expect(dateFromInput(input)?.getTime() ?? null).toBe(want?.getTime() ?? null);
  });
});
