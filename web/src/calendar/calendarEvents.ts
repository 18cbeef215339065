// The schedule's rules: a listing entry read into a shown event, its stored answers, the days
// the list groups it into, and the words of the title and the listing banner.
import type { UploadAnswers } from "../shared/eventDescription";
import type { ListingProblem } from "./fetchCalendar";
import type { WindowEvent } from "./EventWindow";
import type { CardAction } from "./ShootCard";
import { noAnswers } from "./tabStorage";
import type { UploadStatusMap } from "./uploadStatuses";

export interface TabEvent extends WindowEvent {
  recurrence?: unknown;
  recurringEventId?: unknown;
  startTimestamp?: unknown;
  guests?: unknown;
  declined?: unknown;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");

export function toEvent(raw: unknown): TabEvent | null {
  if (raw === null || typeof raw !== "object") return null;
  const e = raw as Record<string, unknown>;
  if (typeof e.id !== "string") return null;
  return {
    ...e,
    id: e.id, summary: str(e.summary), date: str(e.date), time: str(e.time), endTime: str(e.endTime), location: str(e.location),
    description: str(e.description), tags: Array.isArray(e.tags) ? e.tags.map(String) : [],
  };
}

const answerOf = (v: unknown): "yes" | "no" | null => (v === "yes" || v === "no" ? v : null);
export function answersOf(map: UploadStatusMap | undefined, id: string): UploadAnswers {
  const a = map?.[id];
  return a ? { floorPlan: answerOf(a.floorPlan), matterport: answerOf(a.matterport) } : noAnswers();
}

export const LONG_DAY = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const SHORT_MONTH = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function eventsByDay<E extends { date: string }>(events: readonly E[]): Map<string, E[]> {
  const m = new Map<string, E[]>();
  for (const e of events) {
    const list = m.get(e.date) ?? [];
    list.push(e);
    m.set(e.date, list);
  }
  return m;
}

export interface LoadedRange {
  start: string;
  end: string;
}

// After a failed listing a day outside the last applied range is not known to be free.
export function isUnknownDay(date: string, listingFailed: boolean, loaded: LoadedRange | null): boolean {
  return listingFailed && (loaded === null || date < loaded.start || date > loaded.end);
}

export function scheduleTitle(view: string): string {
  return view === "Day" ? "Daily Schedule" : view === "Month" ? "Monthly Schedule" : "Weekly Schedule";
}

// The banner over the schedule: offline, or the last listing failed (null when neither). A
// refusal or a rate limit is said as what it is, not as an unreachable Google.
export function listingBanner(o: {
  offline: boolean; retry: string | undefined; listingFailed: boolean; signedIn: boolean; shownUnknown: boolean; view: string; problem?: ListingProblem;
}): string | null {
  if (!o.offline && !(o.listingFailed && o.signedIn)) return null;
  const periodWord = o.view === "Month" ? "month" : "week";
  if (!o.offline && o.problem?.kind === "refused") return "⚠️ " + o.problem.text;
  if (!o.offline && o.problem?.kind === "limited") return `⚠️ Google is limiting requests; trying again in ${o.problem.seconds} s`;
  return "⚠️ " +
    (o.offline
      ? o.retry === "failed" ? "Still Offline: Check Your Connection" : "Offline Mode: Bad Connection"
      : "Couldn't reach Google Calendar — " + (o.shownUnknown ? `this ${periodWord} isn't loaded` : `showing the last ${periodWord} loaded`));
}

// What a card offers: the notes when they are due, else the upload when a past shoot's media is missing.
export function cardAction(offline: boolean, notesDue: boolean, mediaMissing: () => boolean): CardAction {
  if (offline) return null;
  if (notesDue) return "notes";
  return mediaMissing() ? "upload" : null;
}
