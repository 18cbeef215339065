// The Calendar tab's theme: the base theme plus the calendar tokens, with the user's overrides.
import type { AppTheme } from "../shared/theme";
import { contrastColor, isValidHex, normalizeColor, rgbaOf } from "./calendarColors";
import { calendarTokenCatalog, calendarTokenKeys, findCalendarToken } from "./calendarTokens";

export type CalendarColorSet = Record<string, string>;
export interface CalendarColors {
  light: CalendarColorSet;
  dark: CalendarColorSet;
}
export type CalendarMode = "light" | "dark";

export const emptyCalendarColors: CalendarColors = Object.freeze({ light: {}, dark: {} }) as CalendarColors;

export type CalendarTheme = AppTheme & Record<string, string>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// Priority groups first; the sort is stable, so catalog order otherwise.
const resolutionOrder = [...calendarTokenCatalog].sort((a, b) => (a.priority ?? 1) - (b.priority ?? 1));

export function buildCalendarTheme(base: AppTheme, darkMode: boolean, enabled: boolean, colors: CalendarColors): CalendarTheme {
  const mode = enabled && isObject(colors) ? colors[darkMode ? "dark" : "light"] : undefined;
  const overrides: Record<string, unknown> = isObject(mode) ? mode : {};
  const theme: Record<string, string> = { ...base } as unknown as Record<string, string>;
  for (const group of resolutionOrder) {
    for (const t of group.tokens) {
      const o = Object.prototype.hasOwnProperty.call(overrides, t.key) ? overrides[t.key] : undefined;
      if (isValidHex(o)) {
        theme[t.key] = t.alpha !== undefined ? rgbaOf(o as string, t.alpha) : (o as string);
      } else {
        theme[t.key] = t.base(theme, darkMode, base);
      }
    }
  }
  return theme as CalendarTheme;
}

export function sanitizeCalendarColors(value: unknown): CalendarColors {
  const out: CalendarColors = { light: {}, dark: {} };
  if (!isObject(value)) return out;
  for (const m of ["light", "dark"] as const) {
    const input = value[m];
    if (!isObject(input)) continue;
    const kept: CalendarColorSet = {};
    for (const key of Object.keys(input)) {
      const v = input[key];
      if (calendarTokenKeys.has(key) && typeof v === "string" && isValidHex(v)) kept[key] = v.trim().toLowerCase();
    }
    if (kept.calPageBg === undefined && typeof input.bg === "string" && isValidHex(input.bg)) {
      kept.calPageBg = input.bg.trim().toLowerCase();
    }
    out[m] = kept;
  }
  return out;
}

export function countCalendarColors(colors: CalendarColors | null | undefined, mode: CalendarMode): number {
  const set = isObject(colors) ? colors[mode] : undefined;
  return isObject(set) ? Object.keys(set).length : 0;
}

export function calendarCssVars(theme: CalendarTheme): Record<string, string> {
  return {
    "--btn-bg": theme.btnBg,
    "--btn-hover": theme.btnHover,
    "--theme-text": theme.text,
    "--theme-border": theme.borderColor,
    "--theme-input-bg": theme.inputBg,
    "--theme-input-border": theme.inputBorder,
    "--card-bg": theme.calEventBg,
    "--card-hover": theme.cardHover,
    "--calendar-invert": contrastColor(theme.calDatePickerBg) === "#ffffff" ? "invert(1)" : "none",
  };
}

// The colour the designer's editor starts from for a token without an override.
export function calendarTokenEditorDefault(key: string, darkMode: boolean, theme: Record<string, string>): string {
  const t = findCalendarToken(key);
  if (!t) return "#808080";
  if (t.seed !== undefined) {
    const seed = typeof t.seed === "string" ? t.seed : darkMode ? t.seed.dark : t.seed.light;
    return normalizeColor(seed);
  }
  return normalizeColor(theme[key]);
}
