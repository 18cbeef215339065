// The target shoot's day on the calendar: its day list, the event of a shoot folder, the expected
// counts and the processing notes read from and written into the event's description.
import { invoke } from "../../shared/bridge";
import type { CalendarEvent } from "../../shared/calendarEvent";
import { isSlotEvent, packageCounts, readProcessingInstructions, writeProcessingInstructions } from "../../shared/eventDescription";
import { dateFolderToIso, parseTimeMinutes, shootFolderMatchesEvent } from "../../shared/shootNaming";
import { parseOutsideJson } from "../../shared/markRuns";

// The events of one day (a year-month-day), as the frame's calendar fetch answers them.
export type FetchDayEvents = (iso: string) => Promise<CalendarEvent[]>;
export type UpdateDescription = (eventId: string, newDescription: string) => Promise<unknown>;

// Shoots of one day in start order, without open and unavailable slots.
export function dayList(events: readonly CalendarEvent[]): CalendarEvent[] {
  return events
    .filter((e) => !isSlotEvent(e))
    .map((e, n) => ({ e, n }))
    .sort((a, b) => a.e.date.localeCompare(b.e.date) || parseTimeMinutes(a.e.time) - parseTimeMinutes(b.e.time) || a.n - b.n)
    .map((x) => x.e);
}

export interface ExpectedCounts {
  images: number | null;
  aerials: number | null;
}

export function expectedCounts(description: string): ExpectedCounts {
  const { base, aerial } = packageCounts(description);
  return { images: base ? base : null, aerials: aerial ? aerial : null };
}

export interface ShootNotes {
  event: CalendarEvent | null;
  counts: ExpectedCounts | null;
  instructions: string;
}

// The shoot's event and what its description says; `counts` is null when the event has no description.
export async function loadShootNotes(fetchDay: FetchDayEvents, dateFolder: string, shootFolder: string): Promise<ShootNotes> {
  const iso = dateFolderToIso(dateFolder);
  if (!iso) return { event: null, counts: null, instructions: "" };
  const events = dayList(await fetchDay(iso));
  const event = events.find((e) => shootFolderMatchesEvent(shootFolder, e)) ?? null;
  if (!event || !event.description) return { event, counts: null, instructions: "" };
  return { event, counts: expectedCounts(event.description), instructions: readProcessingInstructions(event.description) ?? "" };
}

// Writes the notes into the matching event's description; throws the text the user sees.
export async function saveShootNotes(
  fetchDay: FetchDayEvents,
  update: UpdateDescription,
  dateFolder: string,
  shootFolder: string,
  notes: string,
): Promise<void> {
  const timePart = shootFolder.split("_")[1];
  if (!timePart) throw new Error("Could not extract time from folder name.");
  const iso = dateFolderToIso(dateFolder);
  const events = iso ? dayList(await fetchDay(iso)) : [];
  const event = events.find((e) => shootFolderMatchesEvent(shootFolder, e));
  if (!event) throw new Error(`Could not find a matching calendar event at ${timePart} on ${dateFolder}.`);
  await update(event.id, writeProcessingInstructions(event.description ?? "", notes.trim()));
}

// The day's events through the core's calendar listing.
export const fetchDayFromCore: FetchDayEvents = async (iso) => {
  const text = await invoke<string>("fetch_calendar_json", { start: iso, end: iso });
  const list = parseOutsideJson(text);
  return Array.isArray(list) ? (list as CalendarEvent[]) : [];
};
