// Dates of the calendar: date keys, the shown week at start, and stepping through days, weeks, months.

const pad = (n: number) => String(n).padStart(2, "0");

export const formatDateKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const getToday = () => formatDateKey(new Date());

// Local midnight of the Sunday that begins the date's week.
export function weekStartOf(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - d.getDay());
}

// The stored shown date is kept only within the current week; a stale week opens on today.
export function initialShownDate(stored: string | null, now: Date): Date {
  if (stored) {
    const d = new Date(stored);
    if (!Number.isNaN(d.getTime()) && weekStartOf(d).getTime() === weekStartOf(now).getTime()) return d;
  }
  return now;
}

export function stepShownDate(d: Date, view: string, n: number): Date {
  if (view === "Day") return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, d.getHours(), d.getMinutes(), d.getSeconds());
  if (view === "Month") return new Date(d.getFullYear(), d.getMonth() + n, 1);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 7 * n, d.getHours(), d.getMinutes(), d.getSeconds());
}

// A date input's "YYYY-MM-DD" as local midnight; null for an empty or malformed value.
export function dateFromInput(value: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

// The listed range: the month of the shown date in the Month view, else its Sunday-to-Saturday week.
export function listedRange(d: Date, view: string): { start: string; end: string } {
  if (view === "Month") {
    return { start: formatDateKey(new Date(d.getFullYear(), d.getMonth(), 1)), end: formatDateKey(new Date(d.getFullYear(), d.getMonth() + 1, 0)) };
  }
  const s = weekStartOf(d);
  return { start: formatDateKey(s), end: formatDateKey(new Date(s.getFullYear(), s.getMonth(), s.getDate() + 6)) };
}

// The dates drawn as day cards: the day, its Sunday-to-Saturday week, or every day of its month.
export function shownDates(ref: Date, view: string): string[] {
  if (view === "Day") return [formatDateKey(ref)];
  if (view === "Month") {
    const days = new Date(ref.getFullYear(), ref.getMonth() + 1, 0).getDate();
    return Array.from({ length: days }, (_, i) => formatDateKey(new Date(ref.getFullYear(), ref.getMonth(), i + 1)));
  }
  const sunday = new Date(ref.getFullYear(), ref.getMonth(), ref.getDate() - ref.getDay());
  return Array.from({ length: 7 }, (_, i) => formatDateKey(new Date(sunday.getFullYear(), sunday.getMonth(), sunday.getDate() + i)));
}
