// Sharing a calendar design: the design record, its code and file, and reading one back in
// whatever shape a person pastes it. Pure functions.
import { sanitizeCalendarColors, type CalendarColors, type CalendarColorSet, type CalendarMode } from "./calendarTheme";

export const DESIGN_PREFIX = "PVWCAL1:";
export const DESIGN_NAME_MAX = 60;
export const UNDO_DEPTH = 60;
export const DESIGN_FILE_SUFFIX = ".pvwcolors.json";

export interface CalendarDesign {
  app: "Lumenfold";
  kind: "calendar-theme";
  v: 1;
  name: string;
  savedAt: string;
  colors: CalendarColors;
}

export type DesignScope = "both" | "light" | "dark";
export type ApplyMode = "replace" | "merge";

export interface ImportedDesign {
  name: string;
  savedAt?: string;
  colors: CalendarColors;
  counts: { light: number; dark: number };
  dropped: number;
}

export type DesignReading = { ok: true; design: ImportedDesign } | { ok: false; error: string };

export const DESIGN_ERRORS = {
  empty: "Paste a design code first.",
  damaged: "That design code looks damaged — copy it again and make sure you got all of it.",
  notDesign: "That doesn't look like a Calendar design. Paste the whole code, starting with PVWCAL1:.",
  otherKind: "That's a Lumenfold file, but not a Calendar design.",
  noColors: "That design doesn't have any colors in it.",
  unreadable: "That design couldn't be read.",
} as const;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function buildDesign(name: string, colors: CalendarColors, scope: DesignScope, now: Date): CalendarDesign {
  const trimmed = name.trim().slice(0, DESIGN_NAME_MAX);
  return {
    app: "Lumenfold",
    kind: "calendar-theme",
    v: 1,
    name: trimmed === "" ? "Untitled design" : trimmed,
    savedAt: now.toISOString(),
    colors: {
      light: scope === "dark" ? {} : { ...colors.light },
      dark: scope === "light" ? {} : { ...colors.dark },
    },
  };
}

function utf8ToBase64(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

// Tolerant: URL-safe letters, stray characters and missing padding are accepted; bytes that are
// not UTF-8 are a failure, so a cut code is told apart from a whole one.
function base64ToUtf8(code: string): string {
  let s = code.replace(/-/g, "+").replace(/_/g, "/").replace(/[^A-Za-z0-9+/=]/g, "");
  while (s.length % 4 !== 0) s += "=";
  const binary = atob(s);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
}

export function encodeDesign(design: CalendarDesign): string {
  return DESIGN_PREFIX + utf8ToBase64(JSON.stringify(design));
}

export function designFileText(design: CalendarDesign): string {
  return JSON.stringify(design, null, 2) + "\n";
}

export function designFileName(name: string): string {
  const base = name
    .trim()
    .replace(/[\\/:*?"<>|]+/g, "-")
    .replace(/\s+/g, " ")
    .slice(0, DESIGN_NAME_MAX);
  return (base === "" ? "Calendar design" : base) + DESIGN_FILE_SUFFIX;
}

/** The first balanced JSON object in a text, parsed; null when there is none. */
export function extractJsonObject(text: string): Record<string, unknown> | null {
  const start = text.indexOf("{");
  if (start < 0) return null;
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) {
      try {
        const v: unknown = JSON.parse(text.slice(start, i + 1));
        return isObject(v) ? v : null;
      } catch {
        return null;
      }
    }
  }
  return null;
}

const CODE_RUN = /PVWCAL1:\s*([A-Za-z0-9+/=_\-\s]*)/i;

/** The design object in pasted or loaded text: a code (even broken over lines) or a design file. */
export function readDesignObject(text: string): { ok: true; value: Record<string, unknown> } | { ok: false; error: string } {
  const t = text.trim();
  if (t === "") return { ok: false, error: DESIGN_ERRORS.empty };
  const m = CODE_RUN.exec(t);
  const run = m ? m[1].trim() : "";
  if (m && run !== "") {
    const chunks = run.split(/\s+/);
    // Longest first: the words of a sentence after the code are Base64 letters too.
    for (let k = chunks.length; k >= 1; k--) {
      let decoded: string;
      try {
        decoded = base64ToUtf8(chunks.slice(0, k).join(""));
      } catch {
        continue;
      }
      const value = extractJsonObject(decoded);
      if (value) return { ok: true, value };
    }
    return { ok: false, error: DESIGN_ERRORS.damaged };
  }
  const value = extractJsonObject(t);
  return value ? { ok: true, value } : { ok: false, error: DESIGN_ERRORS.notDesign };
}

const textValues = (set: unknown) => (isObject(set) ? Object.values(set).filter((v) => typeof v === "string").length : 0);

export function validateDesign(text: string): DesignReading {
  const read = readDesignObject(text);
  if (!read.ok) return read;
  const d = read.value;
  if ("kind" in d && d.kind !== "calendar-theme") return { ok: false, error: DESIGN_ERRORS.otherKind };
  const source = isObject(d.colors) ? d.colors : d;
  const colors = sanitizeCalendarColors(source);
  const counts = { light: Object.keys(colors.light).length, dark: Object.keys(colors.dark).length };
  if (counts.light + counts.dark === 0) return { ok: false, error: DESIGN_ERRORS.noColors };
  const found = textValues(source.light) + textValues(source.dark);
  const name = typeof d.name === "string" && d.name.trim() !== "" ? d.name.trim().slice(0, DESIGN_NAME_MAX) : "Shared design";
  return {
    ok: true,
    design: {
      name,
      ...(typeof d.savedAt === "string" ? { savedAt: d.savedAt } : {}),
      colors,
      counts,
      dropped: Math.max(0, found - counts.light - counts.dark),
    },
  };
}

export function applyDesign(mine: CalendarColors, design: CalendarColors, how: ApplyMode): CalendarColors {
  const one = (m: CalendarMode): CalendarColorSet => {
    const theirs = design[m];
    if (Object.keys(theirs).length === 0) return { ...mine[m] };
    return how === "replace" ? { ...theirs } : { ...mine[m], ...theirs };
  };
  return { light: one("light"), dark: one("dark") };
}

export function pushUndo(stack: ReadonlyArray<CalendarColors>, entry: CalendarColors): CalendarColors[] {
  const next = [...stack, { light: { ...entry.light }, dark: { ...entry.dark } }];
  return next.length > UNDO_DEPTH ? next.slice(next.length - UNDO_DEPTH) : next;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The notice after applying a design, for the mode being edited. */
export function appliedNotice(d: ImportedDesign, editing: CalendarMode): string {
  const parts = [d.counts.light > 0 ? `${d.counts.light} light` : "", d.counts.dark > 0 ? `${d.counts.dark} dark` : ""].filter(Boolean);
  const total = d.counts.light + d.counts.dark;
  let text = `“${d.name}” applied — ${parts.join(" and ")} ${plural(total, "color", "colors")}.`;
  if (d.counts[editing] === 0) text += ` It has no ${editing} colors, so switch modes to see it.`;
  return text + " Undo puts your own colors back.";
}

export function droppedNote(k: number): string {
  return `${k} ${plural(k, "color", "colors")} in this design ${plural(k, "isn't", "aren't")} in this version of the app and will be skipped.`;
}
