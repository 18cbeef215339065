import { describe, expect, it } from "vitest";
import { pickerOptionDetail, pickerOptionTitle } from "./shootPicker";
import type { ShootPickerOption } from "./tracker";

const option = (o: Partial<ShootPickerOption>): ShootPickerOption => ({
  id: "e1",
  time: "9:30 AM",
  location: "12 Oak Ln",
  summary: "Smith",
  baseCount: 25,
  aerialCount: 5,
  expectedFiles: 90,
  needsVideo: false,
  ...o,
});

describe("a shoot in the picker", () => {
  it.each([
    [{}, "9:30 AM · 12 Oak Ln", "30 images → 90 files"],
    [{ location: "" }, "9:30 AM · Smith", "30 images → 90 files"],
    [{ needsVideo: true, aerialCount: 0, expectedFiles: 75 }, "9:30 AM · 12 Oak Ln", "25 images → 75 files + video"],
  ])("%j reads %j, %j", (o, title, detail) => {
    expect(pickerOptionTitle(option(o))).toBe(title);
    expect(pickerOptionDetail(option(o))).toBe(detail);
  });
});
