// Creating one shoot folder tree per booked shoot of a date range: the part the Folders screen and
// the Files tab's Create buttons share. Each screen adds its own checks, alerts and extras.
import { invoke } from "./bridge";
import type { CalendarEvent } from "./calendarEvent";
import { addFolderMarkers, buildShootFolderName, isFolderEligibleEvent, isoToDateFolder } from "./shootNaming";
import { outsideAnswer } from "./markRuns";

// The calendar listing of a day range (year-month-day texts): the JSON text of its events.
export type CalendarRangeFetch = (start: string, end: string) => Promise<unknown>;

export const FETCH_RETRY_MS = 800;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// A first failure is often a token being renewed or a network hiccup: one more try, 800 ms later.
export async function fetchRangeWithRetry(fetch: CalendarRangeFetch, start: string, end: string, wait = sleep): Promise<unknown> {
  try {
    return await fetch(start, end);
  } catch {
    await wait(FETCH_RETRY_MS);
    return fetch(start, end);
  }
}

export function parseEventList(answer: unknown): CalendarEvent[] {
  const parsed = outsideAnswer(answer);
  if (!Array.isArray(parsed)) throw new Error("The calendar answered something other than a list of events.");
  return parsed.filter((e): e is CalendarEvent => typeof e === "object" && e !== null);
}

export interface PlannedShoot {
  event: CalendarEvent;
  // "4-7-25"
  dateFolder: string;
  // "2_10am_4512_NCentral_204_JohnSmith", as it appears on disk
  name: string;
  // the name with the sub-folder markers, as the folder generator takes it
  markedName: string;
  // "4-7-25 / 2_10am_4512_NCentral_204_JohnSmith", the line the screens list
  entry: string;
}

// The eligible events grouped by day (days in order of first appearance, events in list order) and
// numbered from 1 within each day.
export function planShootFolders(events: readonly CalendarEvent[]): PlannedShoot[] {
  const days = new Map<string, CalendarEvent[]>();
  for (const e of events) {
    if (!isFolderEligibleEvent(e)) continue;
    const day = days.get(e.date);
    if (day) day.push(e);
    else days.set(e.date, [e]);
  }
  const plan: PlannedShoot[] = [];
  for (const [date, dayEvents] of days) {
    const dateFolder = isoToDateFolder(date);
    dayEvents.forEach((event, i) => {
      const name = `${i + 1}_${buildShootFolderName(event)}`;
      plan.push({ event, dateFolder, name, markedName: addFolderMarkers(name, event.tags), entry: `${dateFolder} / ${name}` });
    });
  }
  return plan;
}

export interface FolderOptions {
  includeExtras: boolean;
  autoCreateAerials: boolean;
  autoCreateVideos: boolean;
}

export const joinPath = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });

export interface GenerateHooks {
  // after each shoot, whether its folder was made or not
  afterEach?(shoot: PlannedShoot): Promise<void>;
}

// One `generate_folders` call after another; a failed shoot is logged and the rest still run.
export async function generateShootFolders(
  plan: readonly PlannedShoot[],
  root: string,
  options: FolderOptions,
  hooks: GenerateHooks = {},
): Promise<{ created: string[]; failed: string[] }> {
  const created: string[] = [];
  const failed: string[] = [];
  const dayPaths = new Map<string, string>();
  for (const shoot of plan) {
    let dayPath = dayPaths.get(shoot.dateFolder);
    if (dayPath === undefined) {
      dayPath = await joinPath(root, shoot.dateFolder);
      dayPaths.set(shoot.dateFolder, dayPath);
    }
    const outputDir = await joinPath(dayPath, shoot.markedName);
    try {
      await invoke<string>("generate_folders", { outputDir, ...options });
      created.push(shoot.entry);
    } catch (e) {
      failed.push(shoot.entry);
      console.error("Failed to generate folder for " + shoot.name + ":", e);
    }
    await hooks.afterEach?.(shoot);
  }
  return { created, failed };
}

// The text of a failure as a person reads it.
export function failureMessage(e: unknown): string {
  if (typeof e === "string") return e;
  const m = (e as { message?: unknown } | null)?.message;
  return typeof m === "string" ? m : "Unknown error";
}
