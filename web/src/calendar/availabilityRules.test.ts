import { beforeEach, describe, expect, it } from "vitest";
import type { CalendarEvent } from "../shared/calendarEvent";
import { shootEvent } from "../test/shootEvents";
import {
  editSlotForm,
  eventKind,
  formDates,
  markWholeDay,
  newSlotForm,
  saveSlot,
  shownDates,
  slotsOfAnswer,
  SLOT_PACE_MS,
  startMinutes,
  takeTimeOff,
  timeInputValue,
  toggleSlot,
  type ChangeDeps,
  type SlotForm,
} from "./availabilityRules";

// Records every command and dialog; `fail` names commands that reject, `answers` the questions' replies.
function fakeDeps(opts: { fail?: Record<string, string>; failAfter?: Record<string, number>; yes?: boolean } = {}) {
  const log: string[] = [];
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  let refreshes = 0;
  const pauses: number[] = [];
  const d: ChangeDeps = {
    async pause(ms) {
      pauses.push(ms);
    },
    async invoke(name, args) {
      calls.push({ name, args });
      const n = calls.filter((c) => c.name === name).length;
      if (opts.fail?.[name] && n > (opts.failAfter?.[name] ?? 0)) throw opts.fail[name];
      return null;
    },
    refresh: () => void (refreshes += 1),
    async message(message, title, kind) {
      log.push(`${kind}|${title}|${message}`);
    },
    async ask(message, title, kind, yes, no) {
      log.push(`ask:${kind}|${title}|${message}|${yes}/${no}`);
      return opts.yes ?? true;
    },
    alert: (m) => void log.push(`alert|${m}`),
  };
  return { d, log, calls, pauses, refreshes: () => refreshes };
}

const ev = (over: Partial<CalendarEvent>) => shootEvent({ date: "2025-04-07", ...over });
// Monday 7 April 2025, the week's reference date.
const REF = new Date(2025, 3, 7);

describe("event kinds and times", () => {
  it.each([
    ["Open", "Open"],
    ["OPEN - morning", "Open"],
    ["Open House Photos - Maria Gomez", "Work"],
    ["Grand Opening Twilight", "Work"],
    ["Unavailable", "Unavailable"],
    ["unavailable (was open)", "Unavailable"],
    ["Jane Doe - Photos", "Work"],
    ["", "Work"],
  ])("%j is %s", (title, kind) => expect(eventKind(ev({ summary: title, location: "", description: "" }))).toBe(kind));

  it.each([
    ["9:30am", 570],
    ["12:00am", 0],
    ["12:15pm", 735],
    ["1:05PM", 785],
    ["11:59pm", 1439],
    ["9:30", 0],
    ["", 0],
  ])("start minutes of %j are %d", (time, mins) => expect(startMinutes(time)).toBe(mins));

  it.each([
    ["9:30am", "09:30"],
    ["2:05pm", "14:05"],
    ["12:00pm", "12:00"],
    ["12:45am", "00:45"],
    ["3pm", "15:00"],
    ["", ""],
  ])("time input of %j is %j", (time, value) => expect(timeInputValue(time)).toBe(value));

  it("shows the day, its Sunday-to-Saturday week or the whole month", () => {
    expect(shownDates(REF, "Day")).toEqual(["2025-04-07"]);
    expect(shownDates(REF, "Week")).toEqual(["2025-04-06", "2025-04-07", "2025-04-08", "2025-04-09", "2025-04-10", "2025-04-11", "2025-04-12"]);
    const month = shownDates(REF, "Month");
    expect([month.length, month[0], month[29]]).toEqual([30, "2025-04-01", "2025-04-30"]);
  });

  it("repeating dates are the chosen weekdays of the seven days from the reference date", () => {
    const f: SlotForm = { ...newSlotForm("2025-04-07"), repeatWeekly: true, weekdays: [0, 1, 3] };
    // Sunday is the 13th: the week from Monday, not the Sunday before it.
    expect(formDates(f, REF)).toEqual(["2025-04-07", "2025-04-09", "2025-04-13"]);
  });

  it("a day's slot list keeps both kinds in start order and drops shoots", () => {
    const json = JSON.stringify([ev({ id: "w", time: "8:00am" }), ev({ id: "u", summary: "Unavailable", time: "1:00pm" }), ev({ id: "o", summary: "Open", time: "9:00am" })]);
    expect(slotsOfAnswer(json).map((e) => e.id)).toEqual(["o", "u"]);
  });
});

describe("saving a slot", () => {
  const form = (over: Partial<SlotForm>): SlotForm => ({ ...newSlotForm("2025-04-07"), ...over });

  it.each([
    [{ startTime: "10:00", endTime: "10:00" }, "error|Invalid Time|End time must be after start time."],
    [{ startTime: "11:00", endTime: "10:00" }, "error|Invalid Time|End time must be after start time."],
    [{ repeatWeekly: true, weekdays: [] }, "warning|Missing Days|Please select at least one day for recurrence."],
  ])("refuses %j", async (over, shown) => {
    const f = fakeDeps();
    expect(await saveSlot(form(over), [], REF, f.d)).toBe(false);
    expect(f.log).toEqual([shown]);
    expect(f.calls).toEqual([]);
  });

  it.each([
    ["14 minutes after", "10:14", true],
    ["14 minutes before", "09:46", true],
    ["15 minutes after", "10:15", false],
    ["15 minutes before", "09:45", false],
  ])("a slot %s an event asks about the overlap: %s", async (_, start, asks) => {
    const f = fakeDeps();
    const events = [ev({ id: "shoot", time: "10:00am" })];
    expect(await saveSlot(form({ startTime: start, endTime: "11:30" }), events, REF, f.d)).toBe(true);
    const question = "ask:warning|Potential Overlap|There is already an event starting around this time on one of the selected days.\n\nContinue anyway?|Yes, Create/Cancel";
    expect(f.log).toEqual(asks ? [question] : []);
    expect(f.calls.map((c) => c.name)).toEqual(["create_availability_event"]);
  });

  it("ignores the edited event itself and events on other days; Cancel stops", async () => {
    const events = [ev({ id: "me", summary: "Open", time: "10:00am" }), ev({ id: "other", date: "2025-04-08", time: "10:00am" })];
    const quiet = fakeDeps();
    await saveSlot({ ...editSlotForm(events[0], false), startTime: "10:05", endTime: "11:00" }, events, REF, quiet.d);
    expect(quiet.log).toEqual([]);
    const no = fakeDeps({ yes: false });
    expect(await saveSlot(form({ startTime: "10:00", endTime: "11:00", date: "2025-04-08" }), events, REF, no.d)).toBe(false);
    expect(no.calls).toEqual([]);
  });

  it("a weekly slot sends its weekdays in picked order", async () => {
    const f = fakeDeps();
    await saveSlot(form({ repeatWeekly: true, weekdays: [5, 1], kind: "Unavailable" }), [], REF, f.d);
    expect(f.calls).toEqual([
      { name: "create_availability_event", args: { summary: "Unavailable", startTime: "09:00", endTime: "10:00", date: "2025-04-07", isRecurring: true, recurrenceDays: [5, 1] } },
    ]);
    expect(f.refreshes()).toBe(1);
  });

  const weekly = ev({ id: "slot_20250407T150000Z", summary: "Open", time: "10:00am", endTime: "11:00am", recurrence: ["RRULE:FREQ=WEEKLY;BYDAY=MO"], recurringEventId: "slot" });

  it("editing one instance of a weekly slot creates a one-off slot, then deletes that instance only", async () => {
    const f = fakeDeps();
    const edit = { ...editSlotForm(weekly, false), startTime: "13:00", endTime: "14:00" };
    expect([edit.repeatWeekly, edit.startTime === "13:00", editSlotForm(weekly, false).startTime]).toEqual([false, true, "10:00"]);
    expect(await saveSlot(edit, [weekly], REF, f.d)).toBe(true);
    expect(f.calls).toEqual([
      { name: "create_availability_event", args: { summary: "Open", startTime: "13:00", endTime: "14:00", date: "2025-04-07", isRecurring: false, recurrenceDays: [] } },
      { name: "delete_event", args: { eventId: "slot_20250407T150000Z", deleteSeries: false } },
    ]);
    expect(f.refreshes()).toBe(1);
  });

  it("a failing creation leaves the old slot in place and keeps the form open", async () => {
    const f = fakeDeps({ fail: { create_availability_event: "Bad Request: {}" } });
    const saving: boolean[] = [];
    const edit = { ...editSlotForm(weekly, false), startTime: "13:00", endTime: "14:00" };
    expect(await saveSlot(edit, [weekly], REF, f.d, (on) => saving.push(on))).toBe(false);
    expect(f.calls.map((c) => c.name)).toEqual(["create_availability_event"]);
    expect(f.log).toEqual(["error|Error|Failed to save event:\nBad Request: {}"]);
    expect([saving, f.refreshes()]).toEqual([[true, false], 0]);
  });

  it("a failing removal after the creation says so and still refreshes", async () => {
    const f = fakeDeps({ fail: { delete_event: "gone" } });
    expect(await saveSlot({ ...editSlotForm(weekly, true), weekdays: [1] }, [], REF, f.d)).toBe(true);
    expect(f.calls[1]).toEqual({ name: "delete_event", args: { eventId: weekly.id, deleteSeries: true } });
    expect(f.log).toEqual(["error|Delete Failed|Failed to delete event:\ngone"]);
    expect(f.refreshes()).toBe(1);
  });
});

describe("Time Off and whole-day changes", () => {
  const week = [
    ev({ id: "o1", summary: "Open", date: "2025-04-07" }),
    ev({ id: "o2", summary: "Open", date: "2025-04-08" }),
    ev({ id: "u1", summary: "Unavailable", date: "2025-04-08", time: "1:00pm" }),
    ev({ id: "o3", summary: "open", date: "2025-04-09" }),
    ev({ id: "o4", summary: "Open", date: "2025-04-11" }),
  ];

  // Google's calendar as Time Off reads it: the range asked for, from every event it holds.
  const reads: string[] = [];
  const google = (events: CalendarEvent[]) => async (start: string, end: string) => {
    reads.push(`${start}..${end}`);
    return events.filter((e) => e.date >= start && e.date <= end);
  };
  beforeEach(() => {
    reads.length = 0;
  });

  it("marks the 3 open slots of the range Unavailable one by one", async () => {
    const f = fakeDeps();
    expect(await takeTimeOff("2025-04-07", "2025-04-09", google(week), f.d)).toBe(true);
    expect(reads).toEqual(["2025-04-07..2025-04-09"]);
    expect(f.calls).toEqual(["o1", "o2", "o3"].map((id) => ({ name: "toggle_availability", args: { eventId: id, newStatus: "Unavailable" } })));
    expect(f.log).toEqual(["info|Success|Successfully marked 3 open slots as Unavailable."]);
    expect(f.refreshes()).toBe(1);
    // Spaced, so that a long range stays under Google's rate.
    expect(f.pauses).toEqual([SLOT_PACE_MS, SLOT_PACE_MS]);
  });

  it.each([
    ["a reversed range", "2025-04-09", "2025-04-07", ["error|Invalid Range|End date must be after start date."]],
    ["a range with no open slot", "2025-04-20", "2025-04-25", ["info|Info|No 'Open' slots found in the selected range to update."]],
  ])("refuses %s", async (_, start, end, shown) => {
    const f = fakeDeps();
    expect(await takeTimeOff(start, end, google(week), f.d)).toBe(false);
    expect([f.log, f.calls]).toEqual([shown, []]);
  });

  it("reads a range of weeks beyond the shown one from Google, and changes nothing when the read fails", async () => {
    const later = [ev({ id: "far1", summary: "Open", date: "2025-05-02" }), ev({ id: "far2", summary: "Open", date: "2025-05-19" }), ev({ id: "far3", summary: "Open", date: "2025-05-30" })];
    const f = fakeDeps();
    expect(await takeTimeOff("2025-05-01", "2025-05-20", google([...week, ...later]), f.d)).toBe(true);
    expect(reads).toEqual(["2025-05-01..2025-05-20"]);
    expect(f.calls.map((c) => c.args.eventId)).toEqual(["far1", "far2"]);
    expect(f.log).toEqual(["info|Success|Successfully marked 2 open slots as Unavailable."]);

    const down = fakeDeps();
    const saving: boolean[] = [];
    const failing = async () => Promise.reject(new Error("Google API Error: Connection refused"));
    expect(await takeTimeOff("2025-05-01", "2025-05-20", failing, down.d, (on) => saving.push(on))).toBe(false);
    expect(down.log).toEqual(["error|Error|Couldn't read the calendar for the selected range, so no slot was changed:\nGoogle API Error: Connection refused"]);
    expect([down.calls, saving]).toEqual([[], [true, false]]);
  });

  it("warns about shoots in the range and asks before going on", async () => {
    const withShoot = [...week, ev({ id: "w", date: "2025-04-07", time: "2:00pm" })];
    const no = fakeDeps({ yes: false });
    expect(await takeTimeOff("2025-04-07", "2025-04-07", google(withShoot), no.d)).toBe(false);
    expect(no.log).toEqual([
      "warning|Scheduled Shoots Detected|You have scheduled shoots in the time selected. Please inform the front office they need to be moved.",
      "ask:warning|Confirm Time Off|Proceed with marking remaining OPEN slots as Unavailable?|Yes, Proceed/Cancel",
    ]);
    expect(no.calls).toEqual([]);
  });

  it("Time Off, the whole-day change and a flip never retitle a shoot whose title holds the letters open", async () => {
    const titles = ["Open House Photos - Maria Gomez", "open house", "Reopened kitchen shoot", "Grand Opening Twilight", "Openshaw Residence"];
    const day = [...titles.map((summary, n) => ev({ id: `s${n}`, summary })), ev({ id: "o", summary: " open " }), ev({ id: "n", summary: "Open 9-12" })];
    const f = fakeDeps();
    expect(await takeTimeOff("2025-04-07", "2025-04-07", google(day), f.d)).toBe(true);
    expect(f.calls.map((c) => c.args.eventId)).toEqual(["o", "n"]);
    expect(f.log).toContain("warning|Scheduled Shoots Detected|You have scheduled shoots in the time selected. Please inform the front office they need to be moved.");
    expect(f.log.at(-1)).toBe("info|Success|Successfully marked 2 open slots as Unavailable.");

    const whole = fakeDeps();
    await markWholeDay("2025-04-07", "Unavailable", day, whole.d);
    expect(whole.calls.map((c) => c.args.eventId)).toEqual(["o", "n"]);

    const flip = fakeDeps();
    expect(await toggleSlot(day[0], flip.d)).toBe(false);
    expect(flip.calls).toEqual([]);
  });

  it.each([
    ["after one slot", 1, ["error|Error|Updated 1 of 4 slots before failing:\nquota"], 1],
    ["at the first slot", 0, ["error|Error|Updated 0 of 4 slots before failing:\nquota"], 0],
  ])("stops at a failure %s, says how many changed and shows the week as it now is", async (_, after, shown, refreshes) => {
    const f = fakeDeps({ fail: { toggle_availability: "quota" }, failAfter: { toggle_availability: after } });
    expect(await takeTimeOff("2025-04-07", "2025-04-11", google(week), f.d)).toBe(false);
    expect(f.calls.length).toBe(after + 1);
    expect(f.log).toEqual(shown);
    expect(f.refreshes()).toBe(refreshes);
  });

  it.each([
    ["2025-04-08", "Open", ["u1"], []],
    ["2025-04-07", "Unavailable", ["o1"], []],
    ["2025-04-10", "Open", [], ["info|Nothing to Change|There are no Open or Unavailable slots on this day to change."]],
  ] as const)("whole day %s to %s", async (date, target, ids, shown) => {
    const f = fakeDeps();
    await markWholeDay(date, target, [...week, ev({ id: "w", date: "2025-04-10" })], f.d);
    expect(f.calls.map((c) => c.args.eventId)).toEqual(ids);
    expect(f.log).toEqual(shown);
    expect(f.refreshes()).toBe(ids.length > 0 ? 1 : 0);
  });

  it("a day already all Unavailable says so", async () => {
    const f = fakeDeps();
    await markWholeDay("2025-04-08", "Unavailable", [ev({ id: "a", summary: "Unavailable", date: "2025-04-08" }), ...week.slice(2, 3)], f.d);
    expect(f.log).toEqual(["info|Nothing to Change|Every slot on this day is already marked Unavailable."]);
  });

  it("a failing whole-day change counts what changed and still refreshes", async () => {
    const day = [ev({ id: "a", summary: "Open" }), ev({ id: "b", summary: "Open" }), ev({ id: "c", summary: "Open" })];
    const f = fakeDeps({ fail: { toggle_availability: "boom" }, failAfter: { toggle_availability: 1 } });
    await markWholeDay("2025-04-07", "Unavailable", day, f.d);
    expect(f.log).toEqual(["error|Error|Updated 1 of 3 slots before failing:\nboom"]);
    expect(f.refreshes()).toBe(1);
  });

  it("flipping one slot picks the other status; a failure uses the alert", async () => {
    const f = fakeDeps({ fail: { toggle_availability: "nope" }, failAfter: { toggle_availability: 1 } });
    await toggleSlot(ev({ id: "o", summary: "Open" }), f.d);
    await toggleSlot(ev({ id: "u", summary: "Unavailable" }), f.d);
    expect(f.calls.map((c) => c.args.newStatus)).toEqual(["Unavailable", "Open"]);
    expect(f.log).toEqual(["alert|Failed to update availability: nope"]);
  });
});
