// The slot rule and its interlock on the page: the table the core reads too, titles built from its
// parts, and every slot step of the screen over events with and without booking data.
import { describe, expect, it } from "vitest";
import table from "../../../tests/calendar/slot_cases.json";
import type { CalendarEvent } from "../shared/calendarEvent";
import { descriptionHasText, hasBooking, isSlotEvent, isSlotTitle, slotKindOf } from "../shared/slotRule";
import {
  deleteSlot, editSlotForm, markWholeDay, newSlotForm, rescheduleShoot, saveSlot, takeTimeOff, toggleSlot, type ChangeDeps,
} from "./availabilityRules";

interface Attendee { email?: string; self?: boolean; responseStatus?: string }
interface Fields { location?: string; description?: string; attendees?: Attendee[] }

// The record the core makes of an event with these fields.
function record(id: string, summary: string, fields: Fields, date = "2025-04-07", time = "9:00am"): CalendarEvent {
  return {
    id, summary, date, time, endTime: "", location: fields.location ?? "", tags: [], description: fields.description ?? "",
    recurrence: null, recurringEventId: null, startTimestamp: 0, guests: (fields.attendees ?? []).filter((a) => a.self !== true).length, declined: false,
  };
}

type Title = { text: string; kind: string };

// Every title the table's parts make, with the kind it was built to have.
function generated(): Title[] {
  const g = table.generated;
  const out: Title[] = [];
  for (const [head, kind] of g.slotHeads)
    for (const tail of g.tails) {
      for (const brk of g.breaks) out.push({ text: head + brk + tail, kind });
      for (const join of g.joins) out.push({ text: head + join + tail, kind: "WORK" });
    }
  for (const head of g.otherHeads) for (const brk of g.breaks) for (const tail of g.tails) out.push({ text: head + brk + tail, kind: "WORK" });
  return out;
}
const allTitles = (): Title[] => [...table.titles.map(([text, kind]) => ({ text, kind })), ...generated()];

describe("the slot rule", () => {
  it.each(table.titles)("%j is %s", (title, kind) => {
    expect(isSlotTitle(title)).toBe(kind !== "WORK");
    expect(slotKindOf({ summary: title })).toBe(kind);
  });

  it.each(table.descriptions)("the description %j has text: %s", (d, has) => expect(descriptionHasText(d as string)).toBe(has));

  it.each(table.bookings.map((b) => [b.name, b] as const))("%s", (_, b) => {
    expect(hasBooking(record("x", "Open", b.fields))).toBe(b.booked);
    // Whatever the title, a booking is never a slot.
    for (const [title, kind] of table.titles) expect(isSlotEvent(record("x", title, b.fields))).toBe(!b.booked && kind !== "WORK");
  });

  it("reads every generated title as it was built", () => {
    const titles = generated();
    expect(titles.length).toBeGreaterThan(5000);
    const wrong = titles.filter((t) => isSlotTitle(t.text) !== (t.kind !== "WORK")).map((t) => t.text);
    expect(wrong).toEqual([]);
  });
});

function recorder(): { d: ChangeDeps; calls: { name: string; args: Record<string, unknown> }[]; titles: string[] } {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const titles: string[] = [];
  const d: ChangeDeps = {
    pause: async () => {},
    invoke: async (name, args) => void calls.push({ name, args }),
    refresh: () => {},
    message: async (_m, title) => void titles.push(title),
    ask: async (_m, title) => (titles.push(title), true),
    alert: () => {},
  };
  return { d, calls, titles };
}

describe("every slot step of the screen", () => {
  // Each title of a sample with every kind of booking data, one event a day apart.
  const titles = allTitles().filter((_, i) => i % 23 === 0);
  const events: CalendarEvent[] = [];
  const booked = new Set<string>();
  titles.forEach((t, i) =>
    table.bookings.forEach((b, n) => {
      const e = record(`e${i}b${n}`, t.text, b.fields, "2025-04-07", `${1 + (n % 12)}:00${n < 12 ? "am" : "pm"}`);
      events.push(e);
      if (b.booked) booked.add(e.id);
    }),
  );
  const touched = (calls: { args: Record<string, unknown> }[]) => calls.flatMap((c) => [c.args.eventId, c.args.targetEventId]).filter((id) => typeof id === "string");

  it("never sends a request for a booking, and reaches every slot", async () => {
    const r = recorder();
    await takeTimeOff("2025-04-07", "2025-04-07", async () => events, r.d);
    // A booking in the range is a shoot to ask about.
    expect(r.titles).toContain("Scheduled Shoots Detected");
    const open = events.filter((e) => slotKindOf(e) === "OPEN").map((e) => e.id);
    expect(r.calls.map((c) => c.args.eventId)).toEqual(open);
    for (const target of ["Open", "Unavailable"] as const) await markWholeDay("2025-04-07", target, events, r.d);
    for (const e of events) {
      await toggleSlot(e, r.d);
      await deleteSlot(e, false, r.d);
      await rescheduleShoot("work", e, r.d);
      await saveSlot({ ...editSlotForm(e, false), startTime: "06:00", endTime: "06:30" }, events, new Date(2025, 3, 7), r.d);
    }
    expect(touched(r.calls).filter((id) => booked.has(id as string))).toEqual([]);
    const slots = events.filter((e) => isSlotEvent(e)).map((e) => e.id);
    for (const id of slots) expect(touched(r.calls)).toContain(id);
    expect(slots.length).toBe(titles.filter((t) => t.kind !== "WORK").length * table.bookings.filter((b) => !b.booked).length);
  });

  it("finds again every slot it creates", async () => {
    for (const kind of ["Open", "Unavailable"] as const) {
      const r = recorder();
      await saveSlot({ ...newSlotForm("2025-04-08"), kind }, [], new Date(2025, 3, 7), r.d);
      const sent = r.calls.find((c) => c.name === "create_availability_event")!.args;
      const made = record("new", sent.summary as string, {});
      expect(isSlotEvent(made)).toBe(true);
      expect(slotKindOf(made)).toBe(kind.toUpperCase());
    }
  });
});
