import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../../shared/calendarEvent";
import {
  allSelected, calendarCardWhen, calendarErrorHint, calendarPanelEvents, calendarSortAscending, clickRow, destinationRows, followDrives, isRootPath, mediaKindsOf, offeredTargets, parentPath, usableDrives, type DirEntry,
} from "./importRules";

const rows = ["r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"];
const entry = (path: string, is_dir = false): DirEntry => ({ name: path.split("/").pop()!, path, is_dir, modified_at: null });

describe("drives and paths", () => {
  it("never offers the system root or an ejected drive", () => {
    expect(usableDrives(["/", "c:\\", "/media/u/CARD", "/media/u/OLD"], new Set(["/media/u/OLD"]))).toEqual(["/media/u/CARD"]);
  });

  it.each([
    ["/media/u/CARD/DCIM/100", "/media/u/CARD/DCIM"],
    ["/media/u/CARD/", "/media/u"],
    ["/top", "/"],
    ["D:\\DCIM", "D:\\"],
    ["D:\\DCIM\\100", "D:\\DCIM"],
  ])("the parent of %s is %s", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });

  it("stops Back at a drive, the root and a drive letter", () => {
    const drives = ["/media/u/CARD"];
    expect([isRootPath("/media/u/CARD/", drives), isRootPath("/", drives), isRootPath("E:\\", drives), isRootPath("/media/u/CARD/DCIM", drives)]).toEqual([true, true, true, false]);
  });

  it.each([
    ["first list empty waits", null, [], "", "", null],
    ["first list opens the saved folder on a drive", null, ["/m/CARD"], "", "/m/CARD/DCIM", { open: "/m/CARD/DCIM", afterMs: 500 }],
    ["first list lets go of a folder elsewhere", null, ["/m/CARD"], "/m/OLD/x", "/m/OLD/x", { clear: true }],
    ["a new drive opens after a second", ["/m/A"], ["/m/A", "/m/CARD"], "/m/A/x", "", { open: "/m/CARD", afterMs: 1000 }],
    ["a new drive opens its saved folder", ["/m/A"], ["/m/A", "/m/CARD"], "", "/m/CARD/DCIM", { open: "/m/CARD/DCIM", afterMs: 1000 }],
    ["a removed card clears the browser", ["/m/A", "/m/CARD"], ["/m/A"], "/m/CARD/DCIM", "", { clear: true }],
    ["nothing changes otherwise", ["/m/A"], ["/m/A"], "/m/A/x", "", null],
  ])("%s", (_, prev, next, shown, saved, want) => {
    expect(followDrives(prev, next, shown, saved)).toEqual(want);
  });
});

describe("the selection", () => {
  it("shift-clicking row 2 after row 7 selects 2 to 7; again clears the range", () => {
    let sel = clickRow([], rows, 7, null, false);
    sel = clickRow(sel, rows, 2, 7, true);
    expect(sel.sort()).toEqual(["r2", "r3", "r4", "r5", "r6", "r7"]);
    expect(clickRow(sel, rows, 2, 2, true)).toEqual(sel.filter((p) => p !== "r2"));
    expect(clickRow(sel, rows, 4, 7, true)).toEqual(["r2", "r3"]);
  });
});

describe("what the card holds", () => {
  const tree: Record<string, { name: string; isDirectory: boolean }[]> = {
    "/c/MOVS": [{ name: "A.MOV", isDirectory: false }, { name: "sub", isDirectory: true }],
    "/c/MOVS/sub": [{ name: "B.MOV", isDirectory: false }],
    "/c/DEEP": [{ name: "d", isDirectory: true }],
  };
  for (let n = 0, p = "/c/DEEP/d"; n < 10; n++, p += "/d") tree[p] = n === 9 ? [{ name: "x.jpg", isDirectory: false }] : [{ name: "d", isDirectory: true }];
  const list = async (p: string) => {
    if (!tree[p]) throw new Error("unreadable");
    return tree[p];
  };
  const join = (a: string, b: string) => `${a}/${b}`;

  it.each([
    ["a folder of .MOV files offers only the video targets", [entry("/c/MOVS", true)], ["Videos", "Aerial Videos"]],
    ["files that are not media offer all four", [entry("/c/notes.txt"), entry("/c/GONE", true)], ["Main", "Aerials", "Videos", "Aerial Videos"]],
    ["an image file offers the image targets", [entry("/c/a.ARW")], ["Main", "Aerials"]],
    ["media deeper than six levels is not looked for", [entry("/c/DEEP", true)], ["Main", "Aerials", "Videos", "Aerial Videos"]],
  ])("%s", async (_, entries, labels) => {
    expect(offeredTargets(await mediaKindsOf(entries, list, join)).map((t) => t.label)).toEqual(labels);
  });

  it("pairs folders with the day's events, those first by time", () => {
    const ev = (location: string, time: string) => ({ location, time, summary: "s", date: "2026-05-07" }) as CalendarEvent;
    const rows = destinationRows(["zeta", "12 Oak St", "1 Elm St", "alpha"], [ev("1 Elm St", "1:00pm"), ev("12 Oak St", "9:00am")]);
    expect(rows.map((r) => [r.folder, r.event?.time ?? null])).toEqual([["12 Oak St", "9:00am"], ["1 Elm St", "1:00pm"], ["alpha", null], ["zeta", null]]);
  });
});

describe("the calendar panel", () => {
  const ev = (time: string, endTime = ""): CalendarEvent => ({
    id: time, summary: "Shoot " + time, date: "2026-03-09", time, endTime, location: "", tags: [], description: "",
    recurrence: null, recurringEventId: null, startTimestamp: 0,
  });

  it("keeps earliest first unless latest first was stored", () => {
    const list = [ev("9:00am"), ev("1:00pm")];
    expect([null, "true", "x", "false"].map(calendarSortAscending)).toEqual([true, true, true, false]);
    expect(calendarPanelEvents(list, false).map((e) => e.time)).toEqual(["1:00pm", "9:00am"]);
    expect(calendarPanelEvents(list, true)).toEqual(list);
  });

  it("names the day and the times, and sends a signed-out failure to the Calendar tab", () => {
    expect(calendarCardWhen(ev("9:00am", "10:30am"))).toBe("Mon, Mar 9 · 9:00am – 10:30am");
    expect(calendarCardWhen(ev("9:00am"))).toBe("Mon, Mar 9 · 9:00am");
    expect(calendarErrorHint("No auth token")).toBe("Sign in to Google Calendar in the Calendar tab.");
    expect(calendarErrorHint("Session expired")).toBe("Sign in to Google Calendar in the Calendar tab.");
    expect(calendarErrorHint("HTTP 500")).toBe("HTTP 500");
  });
});

describe("Select All", () => {
  const listing = [entry("/c/a.jpg"), entry("/c/DCIM", true)];
  it.each([
    ["an empty listing", [], [], false],
    ["an empty listing with a stale selection", [], ["/c/a.jpg"], false],
    ["some rows chosen", listing, ["/c/a.jpg"], false],
    ["every row chosen", listing, ["/c/DCIM", "/c/a.jpg"], true],
    ["every row and one from another folder", listing, ["/c/a.jpg", "/c/DCIM", "/x/b.jpg"], true],
  ])("%s: checked %s", (_case, rows, selection, checked) => {
    expect(allSelected(rows, selection)).toBe(checked);
  });
});
