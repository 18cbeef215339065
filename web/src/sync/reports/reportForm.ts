// The report form's rules: limits, validity, the attachment checks, the size text and the report
// the form sends.
import type { Diagnostics } from "./diagnostics";
import type { NewReport } from "./reportsClient";

export const TITLE_MAX = 200;
export const BODY_MAX = 20_000;
export const STEPS_MAX = 8_000;
export const DETAIL_MAX = 4_000;
export const TITLE_MIN = 5;
export const BODY_MIN = 15;
export const MAX_FILES = 10;
export const MAX_FILE_MB = 250;
export const MAX_TOTAL_MB = 600;
const MiB = 1024 * 1024;

export type FormKind = "bug" | "feature";

export const SEVERITIES = [
  { value: "low", label: "Minor", hint: "Cosmetic, or easy to work around" },
  { value: "medium", label: "Moderate", hint: "Annoying, but I can still work" },
  { value: "high", label: "Serious", hint: "Blocks part of my workflow" },
  { value: "critical", label: "Critical", hint: "I can't use the app at all" },
] as const;
export type FormSeverity = (typeof SEVERITIES)[number]["value"];

export const titleValid = (t: string) => t.trim().length >= TITLE_MIN;
export const bodyValid = (b: string) => b.trim().length >= BODY_MIN;

// What still keeps the form from being sent, named for the user; empty when it is valid.
export function missingParts(kind: FormKind, title: string, body: string): string[] {
  const out: string[] = [];
  if (!titleValid(title)) out.push(kind === "bug" ? "a summary" : "what you'd like to see");
  if (!bodyValid(body)) out.push(kind === "bug" ? "a description of what happened" : "why it would help");
  return out;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < MiB) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / MiB).toFixed(1)} MB`;
}

interface Sized {
  name: string;
  size: number;
  type: string;
}

// Checks each picked file in order against what is already attached plus what this pick accepted.
export function checkAttachments<T extends Sized>(current: readonly T[], picked: readonly T[]): { accepted: T[]; refused: string[] } {
  const accepted: T[] = [];
  const refused: string[] = [];
  let total = current.reduce((n, f) => n + f.size, 0);
  for (const f of picked) {
    if (current.length + accepted.length >= MAX_FILES) refused.push(`${f.name} (limit ${MAX_FILES} files)`);
    else if (!f.type.startsWith("image/") && !f.type.startsWith("video/")) refused.push(`${f.name} (not an image or video)`);
    else if (f.size > MAX_FILE_MB * MiB) refused.push(`${f.name} (over ${MAX_FILE_MB}MB)`);
    else if (total + f.size > MAX_TOTAL_MB * MiB) refused.push(`${f.name} (would exceed ${MAX_TOTAL_MB}MB in total)`);
    else {
      accepted.push(f);
      total += f.size;
    }
  }
  return { accepted, refused };
}

// What the user wrote in the form, as it stands.
export interface DraftValues {
  kind: FormKind;
  title: string;
  body: string;
  steps: string;
  expected: string;
  actual: string;
  severity: FormSeverity;
  contact: string;
  files: File[];
}

// The report as sent: every text trimmed, a blank optional one left out, the bug-only parts only
// for a bug.
export function newReportOf(d: DraftValues, gathered: { diagnostics: Diagnostics | null; bundle: string }): NewReport {
  const isBug = d.kind === "bug";
  const trimmedOrNone = (v: string) => (v.trim() === "" ? undefined : v.trim());
  return {
    kind: d.kind,
    title: d.title.trim(),
    body: d.body.trim(),
    steps: trimmedOrNone(d.steps),
    expected: isBug ? trimmedOrNone(d.expected) : undefined,
    actual: isBug ? trimmedOrNone(d.actual) : undefined,
    severity: isBug ? d.severity : undefined,
    contactEmail: trimmedOrNone(d.contact),
    diagnostics: gathered.diagnostics,
    log: gathered.bundle,
    attachments: d.files,
  };
}
