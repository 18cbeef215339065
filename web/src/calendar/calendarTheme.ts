// The Calendar tab's theme. Until the calendar subsystem defines its own colour tokens the
// calendar draws with the base theme unchanged.
import type { AppTheme } from "../frame/theme";

export type CalendarColorSet = Record<string, string>;
export interface CalendarColors {
  light: CalendarColorSet;
  dark: CalendarColorSet;
}

export const emptyCalendarColors: CalendarColors = Object.freeze({ light: {}, dark: {} }) as CalendarColors;

export type CalendarTheme = AppTheme & Record<string, string>;

export function buildCalendarTheme(
  base: AppTheme,
  _darkMode: boolean,
  _customEnabled: boolean,
  _colors: CalendarColors,
): CalendarTheme {
  return { ...base };
}

// Keeps only the known tokens; with none defined yet, that is an empty set per mode.
export function sanitizeCalendarColors(_stored: unknown): CalendarColors {
  return { light: {}, dark: {} };
}
