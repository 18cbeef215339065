import { describe, expect, it } from "vitest";
import { copiedPercent, driveLabel, formatBytes, formatEntryTime, formatRemaining, itemsText } from "./importFormats";

describe("import formats", () => {
  it.each([
    [0, "0 B"], [-5, "0 B"], [NaN, "0 B"], [1, "1 B"], [1023, "1023 B"], [1536, "1.5 KB"],
    [1024 * 1024 * 2.345, "2.35 MB"], [1024 ** 3, "1 GB"], [1024 ** 5 * 3, "3072 TB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [59.2, "60 sec"], [61, "1m 1s"], [0.3, "1 sec"], [60, "1m 0s"], [119.5, "2m 0s"], [3600, "60m 0s"], [0, "Calculating..."],
  ])("%s s left reads %s", (seconds, text) => {
    expect(formatRemaining(seconds * 1000, 0, 1000)).toBe(text);
  });

  it.each([
    [100, 50, 0], [100, 50, NaN], [100, 100, 10], [100, 150, 10],
  ])("total %s, copied %s at %s B/s is still calculating", (total, copied, speed) => {
    expect(formatRemaining(total, copied, speed)).toBe("Calculating...");
  });

  it("writes an entry's time with a two-digit hour and minute", () => {
    const at = new Date(2026, 4, 7, 9, 5).getTime() / 1000;
    expect(formatEntryTime(at)).toBe(`${new Date(at * 1000).toLocaleDateString()} 09:05`);
    expect(formatEntryTime(null)).toBe("");
  });

  it.each([
    ["/media/u/CARD", "CARD"], ["/media/u/CARD/", "CARD"], ["E:\\", "E:"], ["D:\\DCIM\\", "DCIM"], ["/", "/"], ["", ""],
  ])("the drive %j reads %j", (drive, label) => {
    expect(driveLabel(drive)).toBe(label);
  });

  it.each([
    [0, "0 items"], [1, "1 item"], [2, "2 items"], [1000, "1000 items"],
  ])("%s chosen reads %j", (count, text) => {
    expect(itemsText(count)).toBe(text);
  });

  it.each([
    [0, 0, 0], [0, 100, 0], [50, 200, 25], [200, 200, 100], [5, 0, 0],
  ])("%s of %s bytes copied is %s%%", (copied, total, pct) => {
    expect(copiedPercent({ bytes_copied: copied, total_bytes: total })).toBe(pct);
  });
});
