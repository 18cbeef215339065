// The import dialog's rules that need no screen: drives, paths, the selection, what a card holds.
import { classifyMediaFile } from "../../shared/mediaKinds";
import type { CalendarEvent } from "../../shared/calendarEvent";
import { cleanFolderName, parseTimeMinutes } from "../../shared/shootNaming";

export interface DirEntry {
  name: string;
  path: string;
  is_dir: boolean;
  modified_at: number | null;
}

export interface ProgressPayload {
  current_file: string;
  bytes_copied: number;
  total_bytes: number;
  bytes_per_second: number;
}

// Select All reads checked only over a listing that has rows, all of them chosen.
export function allSelected(listing: readonly DirEntry[], selection: readonly string[]): boolean {
  if (listing.length === 0 || selection.length < listing.length) return false;
  const chosen = new Set(selection);
  return listing.every((e) => chosen.has(e.path));
}

// The system's own root is never offered as a card.
export function usableDrives(listed: readonly string[], ejected: ReadonlySet<string>): string[] {
  return listed.filter((d) => d !== "/" && d.toUpperCase() !== "C:\\" && !ejected.has(d));
}

const trimSeparators = (p: string) => (p.length > 1 ? p.replace(/[\\/]+$/, "") : p);

export function driveOf(path: string, drives: readonly string[]): string | undefined {
  const p = trimSeparators(path);
  return drives.find((d) => {
    const root = trimSeparators(d);
    return p === root || p.startsWith(root.endsWith("/") || root.endsWith("\\") ? root : root + (root.includes("\\") ? "\\" : "/"));
  });
}

export function isRootPath(path: string, drives: readonly string[]): boolean {
  const p = trimSeparators(path);
  return p === "/" || /^[A-Za-z]:\\?$/.test(p) || drives.some((d) => trimSeparators(d) === p);
}

export function parentPath(path: string): string {
  const sep = path.includes("\\") ? "\\" : "/";
  const parts = path.split(sep).filter((s, i) => s !== "" || i === 0);
  parts.pop();
  let out = parts.join(sep);
  if (path.startsWith("/") && !out.startsWith("/")) out = "/" + out;
  if (out === "") return "/";
  if (/^[A-Za-z]:$/.test(out)) return out + "\\";
  return out;
}

// A click on a row's checkbox; with Shift and an anchor, the whole range takes the clicked row's new state.
export function clickRow(selection: readonly string[], rows: readonly string[], index: number, anchor: number | null, shift: boolean): string[] {
  const path = rows[index];
  const chosen = new Set(selection);
  const on = !chosen.has(path);
  const range = shift && anchor !== null ? rows.slice(Math.min(anchor, index), Math.max(anchor, index) + 1) : [path];
  if (on) return [...selection, ...range.filter((p) => !chosen.has(p))];
  const off = new Set(range);
  return selection.filter((p) => !off.has(p));
}

export type DriveFollow = { open: string; afterMs: number } | { clear: true } | null;

// What a new drive list does to the browser: open a card that just appeared, or let go of one that left.
export function followDrives(prev: readonly string[] | null, next: readonly string[], shown: string, saved: string): DriveFollow {
  if (prev === null) {
    if (next.length === 0) return null;
    const onSaved = saved !== "" && next.some((d) => saved.startsWith(d));
    if (onSaved) return { open: saved, afterMs: 500 };
    return shown !== "" ? { clear: true } : null;
  }
  const fresh = next.filter((d) => !prev.includes(d));
  if (fresh.length > 0) return { open: saved !== "" && saved.startsWith(fresh[0]) ? saved : fresh[0], afterMs: 1000 };
  if (next.length > 0 && shown !== "" && !next.some((d) => shown.startsWith(d))) return { clear: true };
  return null;
}

export interface MediaKindsFound {
  image: boolean;
  video: boolean;
}

export type ListFolder = (path: string) => Promise<{ name: string; isDirectory: boolean }[]>;

// What kinds of media the selection holds; folders are walked six levels deep and 4,000 entries at most.
export async function mediaKindsOf(entries: readonly DirEntry[], listFolder: ListFolder, join: (a: string, b: string) => string): Promise<MediaKindsFound> {
  const found = { image: false, video: false };
  let budget = 4000;
  const note = (name: string) => {
    const k = classifyMediaFile(name);
    if (k) found[k] = true;
  };
  const walk = async (dir: string, depth: number): Promise<void> => {
    let list: { name: string; isDirectory: boolean }[];
    try {
      list = await listFolder(dir);
    } catch {
      return;
    }
    for (const e of list) {
      if ((found.image && found.video) || budget <= 0) return;
      budget -= 1;
      if (e.isDirectory) {
        if (depth < 6) await walk(join(dir, e.name), depth + 1);
      } else note(e.name);
    }
  };
  for (const e of entries) {
    if (found.image && found.video) break;
    if (e.is_dir) await walk(e.path, 0);
    else note(e.name);
  }
  return found;
}

export interface MediaTarget {
  label: string;
  // the sub-folder of the shoot folder; "" for the shoot folder itself
  folder: string;
  kind: "image" | "video";
}

export const MEDIA_TARGETS: MediaTarget[] = [
  { label: "Main", folder: "", kind: "image" },
  { label: "Aerials", folder: "Aerials", kind: "image" },
  { label: "Videos", folder: "Videos", kind: "video" },
  { label: "Aerial Videos", folder: "Aerial Videos", kind: "video" },
];

export function offeredTargets(kinds: MediaKindsFound): MediaTarget[] {
  if (!kinds.image && !kinds.video) return MEDIA_TARGETS;
  return MEDIA_TARGETS.filter((t) => kinds[t.kind]);
}

export interface DestinationRow {
  folder: string;
  event: CalendarEvent | null;
}

// The day's shoot folders, those on the calendar first by start time, then the rest by name.
export function destinationRows(folders: readonly string[], events: readonly CalendarEvent[]): DestinationRow[] {
  const rows = folders.map((folder) => ({ folder, event: events.find((e) => cleanFolderName(e.location ?? "") === folder) ?? null }));
  const withEvent = rows.filter((r) => r.event).sort((a, b) => parseTimeMinutes(a.event!.time) - parseTimeMinutes(b.event!.time));
  const rest = rows.filter((r) => !r.event).sort((a, b) => a.folder.localeCompare(b.folder));
  return [...withEvent, ...rest];
}

// The calendar panel: today's list in the chosen order, and what a failed load tells the user.
export const CAL_SORT_KEY = "sorter_cal_sort_asc";
export const calendarSortAscending = (stored: string | null) => stored !== "false";

export function calendarPanelEvents(dayEvents: readonly CalendarEvent[], ascending: boolean): CalendarEvent[] {
  return ascending ? [...dayEvents] : [...dayEvents].reverse();
}

export function calendarErrorHint(error: string): string {
  return /auth|Session/.test(error) ? "Sign in to Google Calendar in the Calendar tab." : error;
}

export function calendarCardWhen(e: CalendarEvent): string {
  const d = new Date(e.date + "T12:00:00");
  const day = d.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric" });
  return `${day} · ${e.time}${e.endTime ? " – " + e.endTime : ""}`;
}
