import { describe, expect, it } from "vitest";
import { formatDateKey } from "../shared/week";
import { answersOf, cardAction, eventsByDay, isUnknownDay, listingBanner, scheduleTitle, toEvent } from "./calendarEvents";

describe("a listing entry read into a shown event", () => {
  it.each<[string, unknown]>([
    ["null", null],
    ["a string", "ev1"],
    ["no id", { summary: "Shoot" }],
    ["a numeric id", { id: 7, summary: "Shoot" }],
  ])("%s is dropped", (_, raw) => {
    expect(toEvent(raw)).toBeNull();
  });

  it("fills missing texts and tags, keeps what else the entry carries", () => {
    expect(toEvent({ id: "a", summary: 3, tags: ["x", 2], recurringEventId: "r" })).toEqual({
      id: "a", summary: "", date: "", time: "", endTime: "", location: "", description: "", tags: ["x", "2"], recurringEventId: "r",
    });
    expect(toEvent({ id: "b", tags: "x" })?.tags).toEqual([]);
  });
});

describe("stored answers of an event", () => {
  it.each<[string, Parameters<typeof answersOf>[0], ReturnType<typeof answersOf>]>([
    ["no map", undefined, { floorPlan: null, matterport: null }],
    ["no entry", {}, { floorPlan: null, matterport: null }],
    ["both answered", { e: { floorPlan: "yes", matterport: "no" } }, { floorPlan: "yes", matterport: "no" }],
    ["an unknown word", { e: { floorPlan: "maybe" as "yes", matterport: "yes" } }, { floorPlan: null, matterport: "yes" }],
  ])("%s", (_, map, want) => {
    expect(answersOf(map, "e")).toEqual(want);
  });
});

describe("days", () => {
  it("keys a date by its local day, padded", () => {
    expect(formatDateKey(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
    expect(formatDateKey(new Date(2026, 11, 31))).toBe("2026-12-31");
  });

  it("groups events by day in listing order", () => {
    const m = eventsByDay([{ id: 1, date: "2026-03-02" }, { id: 2, date: "2026-03-01" }, { id: 3, date: "2026-03-02" }]);
    expect([...m.keys()]).toEqual(["2026-03-02", "2026-03-01"]);
    expect(m.get("2026-03-02")!.map((e) => e.id)).toEqual([1, 3]);
  });

  it.each<[string, boolean, { start: string; end: string } | null, boolean]>([
    ["2026-03-04", false, null, false],
    ["2026-03-04", true, null, true],
    ["2026-03-01", true, { start: "2026-03-01", end: "2026-03-07" }, false],
    ["2026-03-07", true, { start: "2026-03-01", end: "2026-03-07" }, false],
    ["2026-02-28", true, { start: "2026-03-01", end: "2026-03-07" }, true],
    ["2026-03-08", true, { start: "2026-03-01", end: "2026-03-07" }, true],
  ])("%s after a failed listing %j with %j loaded is unknown: %j", (date, failed, loaded, want) => {
    expect(isUnknownDay(date, failed, loaded)).toBe(want);
  });
});

describe("the header's words", () => {
  it.each([["Day", "Daily Schedule"], ["Week", "Weekly Schedule"], ["Month", "Monthly Schedule"], ["Agenda", "Weekly Schedule"]])("%s: %s", (view, title) => {
    expect(scheduleTitle(view)).toBe(title);
  });

  const base: Parameters<typeof listingBanner>[0] = { offline: false, retry: "idle", listingFailed: false, signedIn: true, shownUnknown: false, view: "Week" };
  it.each<[string, Partial<typeof base>, string | null]>([
    ["Google's refusal", { listingFailed: true, problem: { kind: "refused", text: "Google refused the request: Forbidden" } }, "⚠️ Google refused the request: Forbidden"],
    ["a rate limit", { listingFailed: true, shownUnknown: true, problem: { kind: "limited", seconds: 8 } }, "⚠️ Google is limiting requests; trying again in 8 s"],
    ["offline wins over a rate limit", { offline: true, listingFailed: true, problem: { kind: "limited", seconds: 8 } }, "⚠️ Offline Mode: Bad Connection"],
    ["online and listed", {}, null],
    ["offline", { offline: true }, "⚠️ Offline Mode: Bad Connection"],
    ["offline after a failed retry", { offline: true, retry: "failed" }, "⚠️ Still Offline: Check Your Connection"],
    ["offline wins over a failed listing", { offline: true, listingFailed: true }, "⚠️ Offline Mode: Bad Connection"],
    ["a failed listing, last week shown", { listingFailed: true }, "⚠️ Couldn't reach Google Calendar — showing the last week loaded"],
    ["a failed listing, month not loaded", { listingFailed: true, shownUnknown: true, view: "Month" }, "⚠️ Couldn't reach Google Calendar — this month isn't loaded"],
    ["a failed listing while signed out", { listingFailed: true, signedIn: false }, null],
  ])("%s", (_, change, want) => {
    expect(listingBanner({ ...base, ...change })).toBe(want);
  });
});

describe("a card's action", () => {
  it.each<[boolean, boolean, boolean, ReturnType<typeof cardAction>]>([
    [false, true, true, "notes"],
    [false, false, true, "upload"],
    [false, false, false, null],
    [true, true, true, null],
    [true, false, true, null],
  ])("offline %j, notes due %j, media missing %j: %j", (offline, notesDue, missing, want) => {
    expect(cardAction(offline, notesDue, () => missing)).toBe(want);
  });

  it("reads the media only when the notes are not due", () => {
    let reads = 0;
    cardAction(false, true, () => ++reads > 0);
    cardAction(true, false, () => ++reads > 0);
    expect(reads).toBe(0);
  });
});
