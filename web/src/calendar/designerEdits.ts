// The designer's edits to the colour overrides and the words about them. Pure functions.
import type { CalendarColors, CalendarMode } from "./calendarTheme";
import { DESIGN_ERRORS, validateDesign, type DesignReading } from "./designCode";

export const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
export const copyOf = (c: CalendarColors): CalendarColors => ({ light: { ...c.light }, dark: { ...c.dark } });

// A set colour is kept in lower case.
export function withToken(colors: CalendarColors, mode: CalendarMode, key: string, value: string): CalendarColors {
  return { ...copyOf(colors), [mode]: { ...(colors[mode] ?? {}), [key]: value.toLowerCase() } };
}

export function withoutToken(colors: CalendarColors, mode: CalendarMode, key: string): CalendarColors {
  const next = { ...(colors[mode] ?? {}) };
  delete next[key];
  return { ...copyOf(colors), [mode]: next };
}

export function withModesReset(colors: CalendarColors, which: readonly CalendarMode[]): CalendarColors {
  const next = copyOf(colors);
  for (const m of which) next[m] = {};
  return next;
}

export function hasAnyOverride(colors: CalendarColors): boolean {
  return Object.keys(colors.light ?? {}).length > 0 || Object.keys(colors.dark ?? {}).length > 0;
}

// What the import box holds: nothing yet (null), a design, or why it is none.
export function readImport(text: string): DesignReading | null {
  if (text.trim() === "") return null;
  try {
    return validateDesign(text);
  } catch {
    return { ok: false as const, error: DESIGN_ERRORS.unreadable };
  }
}

export function colorCount(colors: CalendarColors): number {
  return Object.keys(colors.light).length + Object.keys(colors.dark).length;
}

export function customizedText(count: number): string {
  return count === 0 ? "Nothing customized yet — every color is inherited." : `${count} ${plural(count, "color", "colors")} customized. Light and dark mode are kept separate.`;
}

export function exportCountText(count: number): string {
  return count === 0
    ? "Nothing to export yet — every color in this selection is still inherited."
    : `${count} ${plural(count, "color", "colors")} will travel with this design. Colors left on “Default” aren't included, so they keep following whoever opens it.`;
}
