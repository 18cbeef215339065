// What the user last saw on each day, and how today's shoots differ from it. Pure functions.

import { formatDateKey } from "../shared/week";

export interface SeenShoot {
  id: string;
  date: string;
  time: string;
  endTime: string;
  summary: string;
  location: string;
  tags: string[];
  notesState: string;
}

export type SeenSchedule = Record<string, SeenShoot[]>;

// The parts of a calendar event record the engine compares.
export interface TimedEvent {
  id: string;
  date: string;
  time: string;
}

export interface CalendarAnimationDiff {
  pendingEnterIds: Set<string>;
  exitPhantoms: Map<string, SeenShoot>;
  daysToAdopt: string[];
}

export const calendarAnimationTimings = Object.freeze({
  slotExpandMs: 300,
  cardInDelayMs: 200,
  cardInMs: 450,
  cardOutMs: 240,
  slotCollapseMs: 300,
  placeholderMs: 260,
  revealDwellMs: 450,
});

export const SEEN_SCHEDULE_KEY = "cal_seen_schedule_v1";
export const OLD_SCHEDULE_KEY = "calendar_anim_baseline";
export const HISTORY_DAYS = 45;
export const MAX_DAY_CHANGES = 6;
export const MAX_REFRESH_CHANGES = 16;

const TIME = /(\d{1,2}):(\d{2})(?:\s*(am|pm))?/i;

// Minutes from midnight; a time that does not read sorts after every other.
export function startMinutes(time: string): number {
  const m = TIME.exec(time ?? "");
  if (!m) return Number.POSITIVE_INFINITY;
  let h = Number(m[1]);
  const suffix = m[3]?.toLowerCase();
  if (suffix === "am" && h === 12) h = 0;
  if (suffix === "pm" && h < 12) h += 12;
  return h * 60 + Number(m[2]);
}

export function sortByStartTime<T>(items: T[], timeOf: (t: T) => string): T[] {
  return items
    .map((item, i) => ({ item, i, m: startMinutes(timeOf(item)) }))
    .sort((a, b) => (a.m === b.m ? a.i - b.i : a.m < b.m ? -1 : 1))
    .map((x) => x.item);
}

export function snapshotsEqual(a: SeenShoot, b: SeenShoot): boolean {
  return (
    a.id === b.id && a.date === b.date && a.time === b.time && a.endTime === b.endTime && a.summary === b.summary &&
    a.location === b.location && a.notesState === b.notesState && a.tags.length === b.tags.length &&
    a.tags.every((t, i) => t === b.tags[i])
  );
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function isSnapshot(v: unknown): v is SeenShoot {
  return (
    isPlainObject(v) && typeof v.id === "string" && typeof v.date === "string" && typeof v.time === "string" &&
    typeof v.summary === "string" && Array.isArray(v.tags)
  );
}

export function oldestKeptDay(today: Date): string {
  return formatDateKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - HISTORY_DAYS));
}

// Storage is best effort: a failing read gives an empty schedule.
export function loadSeenSchedule(storage: Storage | null, today: Date): SeenSchedule {
  try {
    storage?.removeItem(OLD_SCHEDULE_KEY);
  } catch {
    /* ignored */
  }
  let parsed: unknown = null;
  try {
    const raw = storage?.getItem(SEEN_SCHEDULE_KEY);
    parsed = raw ? JSON.parse(raw) : null;
  } catch {
    parsed = null;
  }
  const out: SeenSchedule = {};
  if (!isPlainObject(parsed)) return out;
  const oldest = oldestKeptDay(today);
  for (const [day, list] of Object.entries(parsed)) {
    if (!Array.isArray(list) || day < oldest) continue;
    out[day] = list.filter(isSnapshot).map((s) => ({
      ...s,
      endTime: typeof s.endTime === "string" ? s.endTime : "",
      location: typeof s.location === "string" ? s.location : "",
      notesState: typeof s.notesState === "string" ? s.notesState : "none",
      tags: s.tags.map(String),
    }));
  }
  return out;
}

export function saveSeenSchedule(storage: Storage | null, schedule: SeenSchedule): void {
  try {
    storage?.setItem(SEEN_SCHEDULE_KEY, JSON.stringify(schedule));
  } catch {
    /* ignored */
  }
}

const sameSlot = (a: TimedEvent | SeenShoot, b: TimedEvent | SeenShoot) => a.date === b.date && a.time === b.time;

export function computeAnimationDiff<E extends TimedEvent>(
  schedule: SeenSchedule, events: readonly E[], displayedDates: readonly string[],
): CalendarAnimationDiff {
  const live = new Map<string, E>();
  for (const ev of events) live.set(ev.id, ev);

  const chosen = new Map<string, SeenShoot>();
  for (const list of Object.values(schedule)) {
    for (const s of list) {
      const prev = chosen.get(s.id);
      const ev = live.get(s.id);
      if (!prev) chosen.set(s.id, s);
      else if (ev && sameSlot(s, ev) && !sameSlot(prev, ev)) chosen.set(s.id, s);
    }
  }

  const diff: CalendarAnimationDiff = { pendingEnterIds: new Set(), exitPhantoms: new Map(), daysToAdopt: [] };
  for (const day of displayedDates) {
    const seen = schedule[day];
    if (!seen) {
      diff.daysToAdopt.push(day);
      continue;
    }
    const enters = events.filter((ev) => {
      if (ev.date !== day) return false;
      const c = chosen.get(ev.id);
      return !c || !sameSlot(c, ev);
    });
    const exits = seen.filter((s) => {
      const ev = live.get(s.id);
      return !ev || !sameSlot(s, ev);
    });
    if (enters.length + exits.length > MAX_DAY_CHANGES) {
      diff.daysToAdopt.push(day);
      continue;
    }
    for (const ev of enters) diff.pendingEnterIds.add(ev.id);
    for (const s of exits) diff.exitPhantoms.set(s.id, s);
  }
  if (diff.pendingEnterIds.size + diff.exitPhantoms.size > MAX_REFRESH_CHANGES) {
    return { pendingEnterIds: new Set(), exitPhantoms: new Map(), daysToAdopt: [...displayedDates] };
  }
  return diff;
}

// Takes over the adopted days and refreshes unmoved entries; answers whether anything changed.
export function adoptSilently<E extends TimedEvent>(
  schedule: SeenSchedule, events: readonly E[], displayedDates: readonly string[], diff: CalendarAnimationDiff,
  makeSnapshot: (ev: E) => SeenShoot,
): boolean {
  let changed = false;
  const adopt = new Set(diff.daysToAdopt);
  for (const day of diff.daysToAdopt) {
    const fresh = sortByStartTime(events.filter((ev) => ev.date === day).map(makeSnapshot), (s) => s.time);
    const stored = schedule[day];
    if (!stored || stored.length !== fresh.length || stored.some((s, i) => !snapshotsEqual(s, fresh[i]))) {
      schedule[day] = fresh;
      changed = true;
    }
  }
  const live = new Map<string, E>();
  for (const ev of events) live.set(ev.id, ev);
  for (const day of displayedDates) {
    const stored = schedule[day];
    if (adopt.has(day) || !stored) continue;
    for (let i = 0; i < stored.length; i++) {
      const ev = live.get(stored[i].id);
      if (!ev || !sameSlot(stored[i], ev)) continue;
      const fresh = makeSnapshot(ev);
      if (!snapshotsEqual(stored[i], fresh)) {
        stored[i] = fresh;
        changed = true;
      }
    }
  }
  return changed;
}

export type PlaceholderState = "hidden" | "shown" | "entering" | "leaving";

export interface DayMarks {
  visible: boolean;
  entering: boolean;
  held: boolean;
}

export interface DayCounts {
  settled: number;
  entering: number;
  pending: number;
  phantoms: number;
}

// The "No shoots scheduled" placeholder of one day, from this draw's counts and the last draw's marks.
export function placeholderFor(c: DayCounts, enabled: boolean, prev: DayMarks | undefined): { state: PlaceholderState; marks: DayMarks } {
  const visible = c.settled + c.entering + c.phantoms > 0;
  const p = prev ?? { visible: false, entering: false, held: false };
  let state: PlaceholderState;
  let held = false;
  if (!enabled) state = visible ? "hidden" : "shown";
  else if (c.settled > 0 || c.phantoms > 0) state = "hidden";
  else if (c.entering > 0) state = !p.visible && !p.held ? "leaving" : "hidden";
  else if (c.pending > 0) {
    // Its cards are drawn whatever their phase: a day that has one is not a day without shoots.
    state = "hidden";
    held = true;
  } else state = p.visible || p.entering ? "entering" : "shown";
  return { state, marks: { visible, entering: state === "entering", held } };
}
