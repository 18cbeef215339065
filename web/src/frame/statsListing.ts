// The Stats screen's listing of a date range: the core answers the JSON text of the events.
import { invoke } from "../shared/bridge";
import type { CalendarEvent } from "../shared/calendarEvent";
import { outsideAnswer } from "../shared/markRuns";

export async function listCalendarRange(start: string, end: string): Promise<CalendarEvent[]> {
  const answer = await invoke<unknown>("fetch_calendar_json", { start, end });
  const parsed = outsideAnswer(answer);
  // anything but a list is a failed sync, never a range without shoots
  if (!Array.isArray(parsed)) throw new Error("The calendar answered something other than a list of events.");
  return parsed as CalendarEvent[];
}
