// The rules of the Manage Availability screen: event kinds, times, validations and the command
// sequences of each change. The screen supplies the bridge and the dialogs, so tests can fake both.
import { errorText } from "../shared/bridge";
import type { CalendarEvent } from "../shared/calendarEvent";
import { isSlotEvent, slotKindOf } from "../shared/slotRule";
import { formatDateKey, shownDates } from "../shared/week";
import { parseOutsideJson } from "../shared/markRuns";

export { shownDates };

export type EventKind = "Open" | "Unavailable" | "Work";
export type SlotStatus = "Open" | "Unavailable";
export type DialogKind = "error" | "warning" | "info";

// An event with booking data is a shoot whatever its title: shown, counted and asked about as one.
export function eventKind(e: CalendarEvent): EventKind {
  const k = slotKindOf(e);
  return k === "UNAVAILABLE" ? "Unavailable" : k === "OPEN" ? "Open" : "Work";
}

const isSlot = (e: CalendarEvent) => isSlotEvent(e);

// Every slot step of the screen goes through here, and is sent only for an event that is a slot:
// a booking is never retitled, re-timed as a slot or deleted by one, whatever its title.
async function slotStep(e: CalendarEvent, d: ChangeDeps, name: string, args: Record<string, unknown>): Promise<unknown> {
  if (!isSlotEvent(e)) throw new Error("This event holds a booking, so it is not changed as an Open or Unavailable slot.");
  return d.invoke(name, args);
}

// "9:30am" as minutes after midnight; any other form counts as 0.
export function startMinutes(time: string): number {
  const m = /^(\d{1,2}):(\d{2})(am|pm)$/i.exec((time ?? "").trim());
  if (!m) return 0;
  const h = Number(m[1]) % 12;
  return h * 60 + Number(m[2]) + (m[3].toLowerCase() === "pm" ? 720 : 0);
}

// "2:05pm" as a time input's "14:05"; "" for an empty time.
export function timeInputValue(time: string): string {
  if (!time) return "";
  const lower = time.toLowerCase();
  const [hs, ms] = lower.replace(/[a-z]/g, "").trim().split(":");
  let h = Number(hs) || 0;
  if (lower.includes("pm") && h !== 12) h += 12;
  if (lower.includes("am") && h === 12) h = 0;
  const minutes = (ms ?? "").trim() || "00";
  return `${String(h).padStart(2, "0")}:${minutes}`;
}

const inputMinutes = (hhmm: string) => {
  const [h, m] = hhmm.split(":").map(Number);
  return (h || 0) * 60 + (m || 0);
};

const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);

export const isRecurring = (e: CalendarEvent) => Array.isArray(e.recurrence) && e.recurrence.length > 0;

export interface SlotForm {
  editing: boolean;
  editingId: string | null;
  series: boolean;
  kind: SlotStatus;
  date: string;
  startTime: string;
  endTime: string;
  repeatWeekly: boolean;
  weekdays: number[];
}

export function newSlotForm(today: string): SlotForm {
  return { editing: false, editingId: null, series: false, kind: "Open", date: today, startTime: "09:00", endTime: "10:00", repeatWeekly: false, weekdays: [] };
}

// The form filled from an event; a series edit asks for its weekdays again.
export function editSlotForm(e: CalendarEvent, series: boolean): SlotForm {
  return {
    editing: true,
    editingId: e.id,
    series,
    kind: eventKind(e) === "Unavailable" ? "Unavailable" : "Open",
    date: e.date,
    startTime: timeInputValue(e.time),
    endTime: timeInputValue(e.endTime),
    repeatWeekly: series,
    weekdays: [],
  };
}

export interface Notice {
  message: string;
  title: string;
  kind: DialogKind;
}

export function formProblem(f: SlotForm): Notice | null {
  if (!(f.startTime < f.endTime)) return { message: "End time must be after start time.", title: "Invalid Time", kind: "error" };
  if (f.repeatWeekly && f.weekdays.length === 0) return { message: "Please select at least one day for recurrence.", title: "Missing Days", kind: "warning" };
  return null;
}

// The dates a save lands on: the chosen weekdays among the seven days from the reference date.
export function formDates(f: SlotForm, ref: Date): string[] {
  if (!f.repeatWeekly) return [f.date];
  return Array.from({ length: 7 }, (_, i) => addDays(ref, i))
    .filter((d) => f.weekdays.includes(d.getDay()))
    .map(formatDateKey);
}

export const OVERLAP_WINDOW_MIN = 15;

export function overlapsExisting(f: SlotForm, events: CalendarEvent[], ref: Date): boolean {
  const dates = new Set(formDates(f, ref));
  const start = inputMinutes(f.startTime);
  return events.some((e) => dates.has(e.date) && e.id !== f.editingId && Math.abs(startMinutes(e.time) - start) < OVERLAP_WINDOW_MIN);
}

export interface Dialogs {
  message(message: string, title: string, kind: DialogKind): Promise<void>;
  ask(message: string, title: string, kind: DialogKind, yes: string, no: string): Promise<boolean>;
  // The web view's own alert, used by the sheet's two quick actions.
  alert(message: string): void;
}

export interface ChangeDeps extends Dialogs {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  // A visible refetch of the shown period.
  refresh(): void;
  // The wait between two slot changes of one run (a timer when not given).
  pause?(ms: number): Promise<void>;
}

// Changes of many slots are spaced so that a long run stays under Google's per-user rate; a
// limit reached anyway is waited out by the core's backoff.
export const SLOT_PACE_MS = 100;

// Sets each slot to `target`, one after the other and paced; the count changed and the failure
// that stopped the run, if one did.
async function changeSlots(slots: CalendarEvent[], target: SlotStatus, d: ChangeDeps): Promise<{ count: number; failure: unknown }> {
  const pause = d.pause ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  let count = 0;
  try {
    for (const e of slots) {
      if (count > 0) await pause(SLOT_PACE_MS);
      await slotStep(e, d, "toggle_availability", { eventId: e.id, newStatus: target });
      count += 1;
    }
  } catch (err) {
    return { count, failure: err ?? "unknown error" };
  }
  return { count, failure: null };
}

// Saves the form; true when it may close. An edit creates the new slot before removing the old,
// so a failed creation never loses the slot.
export async function saveSlot(f: SlotForm, events: CalendarEvent[], ref: Date, d: ChangeDeps, onSaving: (on: boolean) => void = () => {}): Promise<boolean> {
  const edited = f.editing && f.editingId ? events.find((e) => e.id === f.editingId) : undefined;
  const problem = formProblem(f);
  if (problem) {
    await d.message(problem.message, problem.title, problem.kind);
    return false;
  }
  if (overlapsExisting(f, events, ref)) {
    const go = await d.ask(
      "There is already an event starting around this time on one of the selected days.\n\nContinue anyway?",
      "Potential Overlap",
      "warning",
      "Yes, Create",
      "Cancel",
    );
    if (!go) return false;
  }
  onSaving(true);
  try {
    try {
      await d.invoke("create_availability_event", {
        summary: f.kind,
        startTime: f.startTime,
        endTime: f.endTime,
        date: f.date,
        isRecurring: f.repeatWeekly,
        recurrenceDays: f.repeatWeekly ? f.weekdays : [],
      });
    } catch (e) {
      await d.message(`Failed to save event:\n${errorText(e)}`, "Error", "error");
      return false;
    }
    if (f.editing && f.editingId) {
      try {
        if (edited) await slotStep(edited, d, "delete_event", { eventId: f.editingId, deleteSeries: f.series });
        else await d.invoke("delete_event", { eventId: f.editingId, deleteSeries: f.series });
      } catch (e) {
        // The new slot stands; the old one is still there for the user to remove.
        d.refresh();
        await d.message(`Failed to delete event:\n${errorText(e)}`, "Delete Failed", "error");
        return true;
      }
    }
    d.refresh();
    return true;
  } finally {
    onSaving(false);
  }
}

export async function deleteSlot(e: CalendarEvent, series: boolean, d: ChangeDeps): Promise<boolean> {
  try {
    await slotStep(e, d, "delete_event", { eventId: e.id, deleteSeries: series });
    d.refresh();
    return true;
  } catch (err) {
    await d.message(`Failed to delete event:\n${errorText(err)}`, "Delete Failed", "error");
    return false;
  }
}

export const confirmDeleteOne = (d: Dialogs) =>
  d.ask("Are you sure you want to delete this availability slot?", "Confirm Delete", "warning", "Delete", "Cancel");

export const toggledStatus = (e: CalendarEvent): SlotStatus => (eventKind(e) === "Open" ? "Unavailable" : "Open");

export async function toggleSlot(e: CalendarEvent, d: ChangeDeps): Promise<boolean> {
  // A shoot's title is never replaced by a slot's.
  if (!isSlot(e)) return false;
  try {
    await slotStep(e, d, "toggle_availability", { eventId: e.id, newStatus: toggledStatus(e) });
    d.refresh();
    return true;
  } catch (err) {
    d.alert(`Failed to update availability: ${errorText(err)}`);
    return false;
  }
}

// The shoot moves as the user asked; the target's step is a slot step.
export async function rescheduleShoot(workEventId: string, target: CalendarEvent, d: ChangeDeps): Promise<boolean> {
  try {
    await slotStep(target, d, "swap_events", { workEventId, targetEventId: target.id });
    d.refresh();
    return true;
  } catch (err) {
    d.alert(`Reschedule failed: ${errorText(err)}`);
    return false;
  }
}

// The slots of one day from fetch_calendar_json's answer, both kinds, by start time.
export function slotsOfAnswer(json: string): CalendarEvent[] {
  return eventsOfAnswer(json).filter(isSlot).sort((a, b) => startMinutes(a.time) - startMinutes(b.time));
}

// Every event of fetch_calendar_json's answer; anything but a list is a failed read.
export function eventsOfAnswer(json: string): CalendarEvent[] {
  const all = parseOutsideJson(json);
  if (!Array.isArray(all)) throw new Error("The calendar answered something other than a list of events.");
  return all as CalendarEvent[];
}

// Time Off: marks the Open slots of a date range Unavailable; true when the form may close. The
// range is read from Google first: the shown week holds only part of it, or none.
export async function takeTimeOff(
  start: string, end: string, read: (start: string, end: string) => Promise<CalendarEvent[]>, d: ChangeDeps,
  onSaving: (on: boolean) => void = () => {},
): Promise<boolean> {
  if (start > end) {
    await d.message("End date must be after start date.", "Invalid Range", "error");
    return false;
  }
  let events: CalendarEvent[];
  onSaving(true);
  try {
    events = await read(start, end);
  } catch (err) {
    await d.message(`Couldn't read the calendar for the selected range, so no slot was changed:\n${errorText(err)}`, "Error", "error");
    return false;
  } finally {
    onSaving(false);
  }
  const inRange = events.filter((e) => e.date >= start && e.date <= end);
  if (inRange.some((e) => eventKind(e) === "Work")) {
    await d.message("You have scheduled shoots in the time selected. Please inform the front office they need to be moved.", "Scheduled Shoots Detected", "warning");
    const go = await d.ask("Proceed with marking remaining OPEN slots as Unavailable?", "Confirm Time Off", "warning", "Yes, Proceed", "Cancel");
    if (!go) return false;
  }
  const open = inRange.filter((e) => eventKind(e) === "Open");
  if (open.length === 0) {
    await d.message("No 'Open' slots found in the selected range to update.", "Info", "info");
    return false;
  }
  onSaving(true);
  let done: { count: number; failure: unknown };
  try {
    done = await changeSlots(open, "Unavailable", d);
  } finally {
    onSaving(false);
  }
  const { count, failure } = done;
  if (failure !== null) {
    // The slots changed before the failure are changed at Google: the week is shown as it now is.
    if (count > 0) d.refresh();
    await d.message(`Updated ${count} of ${open.length} slots before failing:\n${errorText(failure)}`, "Error", "error");
    return false;
  }
  d.refresh();
  await d.message(`Successfully marked ${count} open slots as Unavailable.`, "Success", "info");
  return true;
}

// Marks every slot of one day with the target status.
export async function markWholeDay(date: string, target: SlotStatus, events: CalendarEvent[], d: ChangeDeps): Promise<void> {
  const slots = events.filter((e) => e.date === date && isSlot(e));
  if (slots.length === 0) {
    await d.message("There are no Open or Unavailable slots on this day to change.", "Nothing to Change", "info");
    return;
  }
  const todo = slots.filter((e) => eventKind(e) !== target);
  if (todo.length === 0) {
    await d.message(`Every slot on this day is already marked ${target}.`, "Nothing to Change", "info");
    return;
  }
  const { count, failure } = await changeSlots(todo, target, d);
  if (failure !== null) await d.message(`Updated ${count} of ${todo.length} slots before failing:\n${errorText(failure)}`, "Error", "error");
  if (count > 0) d.refresh();
}
