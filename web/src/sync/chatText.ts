// The chat's small pure helpers: names, links, search snippets, editing the composer's text, time
// labels, attachments and list updates. The markup and its drawing live in chatMarkup.tsx.
import { notifyBaseUrl } from "../shared/notifyService";

export interface Person {
  email: string;
  firstName?: string | null;
  lastName?: string | null;
}

export interface Thread {
  kind: "dm" | "channel";
  id: string;
}

export interface Attachment {
  id: string;
  fileName: string;
  mimeType: string;
  sizeBytes: number;
}

export const LINK_COLOR = "#4a90e2";
export const SPECIAL_MENTION_COLOR = "#f0ad4e";
export const SPECIAL_MENTION_BACKGROUND = "rgba(240, 173, 78, 0.2)";
export const PERSON_MENTION_COLOR = "#4a90e2";
export const PERSON_MENTION_BACKGROUND = "rgba(74, 144, 226, 0.18)";
export const HIGHLIGHT_BACKGROUND = "rgba(240, 173, 78, 0.4)";

// ---- names ----

// A name or an address as a list, a row or a line shows it: the service may send one of megabytes,
// and a screen shows a line of it, so a longer one is cut (never inside a pair) and ends in "…".
export const NAME_SHOWN = 200;
export function shownName(text: string): string {
  if (text.length <= NAME_SHOWN) return text;
  const c = text.charCodeAt(NAME_SHOWN - 1);
  return text.slice(0, c >= 0xd800 && c <= 0xdbff ? NAME_SHOWN - 1 : NAME_SHOWN) + "…";
}

export function displayName(first?: string | null, last?: string | null, fallback?: string | null): string {
  const f = first ?? "", l = last ?? "";
  const joined = (f.length + l.length > 2 * NAME_SHOWN ? `${f.slice(0, 2 * NAME_SHOWN)} ${l.slice(0, 2 * NAME_SHOWN)}` : `${f} ${l}`).trim();
  if (joined) return shownName(joined);
  return fallback ? shownName(fallback) : "Unknown";
}

export function initialsOf(first?: string | null, last?: string | null, fallback?: string | null): string {
  const name = displayName(first, last, fallback);
  const words = name.split(/\s+/).filter(Boolean);
  const firstOf = (w: string) => String.fromCodePoint(w.codePointAt(0)!);
  if (words.length >= 2) return (firstOf(words[0]) + firstOf(words[1])).toUpperCase();
  return Array.from(name).slice(0, 2).join("").toUpperCase();
}

export function personName(p: Person): string {
  return displayName(p.firstName, p.lastName, p.email);
}

export function participantsLabel(people: readonly Person[]): string {
  if (people.length === 0) return "Unknown";
  const names = people.map(personName);
  if (names.length <= 3) return names.join(", ");
  return names.slice(0, 2).join(", ") + " +" + (names.length - 2);
}

export function typingLabel(names: readonly string[]): string {
  if (names.length === 0) return "";
  if (names.length === 1) return names[0] + " is typing…";
  if (names.length === 2) return names[0] + " and " + names[1] + " are typing…";
  return names.length + " people are typing…";
}

// ---- links ----

// Fresh copies: the global ones keep their position between calls.
export const bareUrlPattern = () => /https?:\/\/[^\s<>"']+/gi;

const TAIL_PUNCTUATION = ".,;:!?\"'";

// One pass: a closing parenthesis at the end is dropped while the link holds more of them than
// opening ones, so "(see https://x.example/a_(b))" keeps its own pair. Counted once, not per
// character trimmed: a link followed by thousands of ")" must not take seconds.
export function trimUrlTail(url: string): string {
  let opens = 0;
  let closes = 0;
  for (let i = 0; i < url.length; i++) {
    const c = url.charCodeAt(i);
    if (c === 40) opens++;
    else if (c === 41) closes++;
  }
  let end = url.length;
  while (end > 0) {
    const last = url[end - 1];
    if (TAIL_PUNCTUATION.includes(last)) end--;
    else if (last === ")" && closes > opens) {
      end--;
      closes--;
    } else break;
  }
  return url.slice(0, end);
}

export function extractUrls(text: string, limit = 3): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(bareUrlPattern())) {
    if (out.length >= limit) break;
    const url = trimUrlTail(m[0]);
    if (!out.includes(url)) out.push(url);
  }
  return out.slice(0, limit);
}

// ---- search display ----

export function searchSnippet(text: string, terms: readonly string[], width = 140): string {
  if (text.length <= width) return text;
  const lower = text.toLowerCase();
  let first = -1;
  for (const t of terms) {
    if (!t) continue;
    const at = lower.indexOf(t.toLowerCase());
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  if (first < 0) return text.slice(0, width) + "…";
  const start = Math.max(0, first - 40);
  const end = start + width;
  return (start > 0 ? "…" : "") + text.slice(start, end) + (end < text.length ? "…" : "");
}

// ---- editing the composer's text field ----

type TextField = HTMLTextAreaElement | HTMLInputElement;

// The field's value changes through React state: select once the new text is in place.
function selectLater(field: TextField, start: number, end: number): void {
  setTimeout(() => {
    field.focus();
    field.setSelectionRange(start, end);
  }, 0);
}

export function wrapSelection(
  field: TextField, text: string, setText: (t: string) => void, prefix: string, suffix: string, placeholder: string,
): void {
  const start = field.selectionStart ?? text.length;
  const end = field.selectionEnd ?? start;
  const inner = end > start ? text.slice(start, end) : placeholder;
  setText(text.slice(0, start) + prefix + inner + suffix + text.slice(end));
  selectLater(field, start + prefix.length, start + prefix.length + inner.length);
}

// The link dialog's answer in place of the selection it remembered: "[text](link)", the link
// itself when no text is given; the caret after it.
export function insertLink(
  field: TextField, text: string, setText: (t: string) => void, selection: { start: number; end: number }, display: string, link: string,
): void {
  const target = link.trim();
  const inserted = `[${display.trim() || target}](${target})`;
  setText(text.slice(0, selection.start) + inserted + text.slice(selection.end));
  const caret = selection.start + inserted.length;
  selectLater(field, caret, caret);
}

export function prefixSelectedLines(
  field: TextField, text: string, setText: (t: string) => void, prefixFor: (index: number) => string,
): void {
  const start = field.selectionStart ?? text.length;
  const end = field.selectionEnd ?? start;
  const from = text.lastIndexOf("\n", start - 1) + 1;
  const next = text.indexOf("\n", end);
  const to = next < 0 ? text.length : next;
  const changed = text
    .slice(from, to)
    .split("\n")
    .map((line, i) => prefixFor(i) + line)
    .join("\n");
  setText(text.slice(0, from) + changed + text.slice(to));
  selectLater(field, from, from + changed.length);
}

// ---- time labels ----

export type TimeValue = number | string | Date;

const asDate = (t: TimeValue) => (t instanceof Date ? t : new Date(t));

export function formatClockTime(t: TimeValue): string {
  return asDate(t).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

export function isSameDay(a: TimeValue, b: TimeValue): boolean {
  const x = asDate(a);
  const y = asDate(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

// A record's time that cannot be read (missing, not a number, 0 or before): said so, never drawn as 1970.
export const UNKNOWN_DATE = "Unknown date";
export const unreadableTime = (t: TimeValue | null | undefined) => t === null || t === undefined || !(asDate(t).getTime() > 0);

// The time of a list entry (a search result, a thread's last reply): the clock today, else the day.
export function formatListTime(t: TimeValue | null | undefined, now: TimeValue = Date.now()): string {
  if (unreadableTime(t)) return UNKNOWN_DATE;
  t = t as TimeValue;
  if (isSameDay(t, now)) return formatClockTime(t);
  return asDate(t).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

function ordinal(day: number): string {
  if (day % 100 >= 11 && day % 100 <= 13) return "th";
  return ["th", "st", "nd", "rd"][day % 10] ?? "th";
}

export function dayDividerLabel(t: TimeValue, now: TimeValue = Date.now()): string {
  const d = asDate(t);
  const midnight = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  // Rounded: a day across a daylight-saving change is 23 or 25 hours long.
  const days = Math.round((midnight(asDate(now)) - midnight(d)) / 86_400_000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const weekday = d.toLocaleDateString(undefined, { weekday: "long" });
  const month = d.toLocaleDateString(undefined, { month: "long" });
  return `${weekday}, ${month} ${d.getDate()}${ordinal(d.getDate())}`;
}

// ---- attachments ----

export const attachmentMimeTypes: Readonly<Record<string, string>> = {
  jpg: "image/jpeg", jpeg: "image/jpeg", png: "image/png", gif: "image/gif", webp: "image/webp", bmp: "image/bmp",
  tif: "image/tiff", tiff: "image/tiff", heic: "image/heic", heif: "image/heif",
  mp4: "video/mp4", mov: "video/quicktime", m4v: "video/x-m4v", avi: "video/x-msvideo", webm: "video/webm",
  "3gp": "video/3gpp", pdf: "application/pdf",
};

// The identifier is the service's, but it still must not step out of its path piece.
export function attachmentUrl(id: string, email: string, download = false): string {
  return notifyBaseUrl() + "/sync/attachments/" + encodeURIComponent(id) + "?user=" + encodeURIComponent(email) + (download ? "&download=1" : "");
}

export function isImageAttachment(a: { mimeType?: string | null }): boolean {
  return (a.mimeType ?? "").startsWith("image/");
}

export function isVideoAttachment(a: { mimeType?: string | null }): boolean {
  return (a.mimeType ?? "").startsWith("video/");
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1);
}

export function extensionLabel(name: string): string {
  return extensionOf(name).toUpperCase();
}

export function resolveMimeType(name: string, given?: string | null): string {
  if (given && given !== "application/octet-stream") return given;
  const known = attachmentMimeTypes[extensionOf(name).toLowerCase()];
  if (known) return known;
  return given ? given : "application/octet-stream";
}

const HEIC_TYPES = ["image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"];

function isHeic(file: File): boolean {
  const ext = extensionOf(file.name).toLowerCase();
  return HEIC_TYPES.includes(file.type.toLowerCase()) || ext === "heic" || ext === "heif";
}

// Decodes an image file through the web view and encodes it as JPEG.
export async function encodeAsJpeg(file: File, quality: number): Promise<Blob> {
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no 2d canvas");
    ctx.drawImage(img, 0, 0);
    return await new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("JPEG encoding failed"))), "image/jpeg", quality),
    );
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function convertHeicToJpeg(file: File, encode: typeof encodeAsJpeg = encodeAsJpeg): Promise<File> {
  if (!isHeic(file)) return file;
  try {
    const jpeg = await encode(file, 0.92);
    const base = extensionOf(file.name) ? file.name.slice(0, file.name.lastIndexOf(".")) : file.name;
    return new File([jpeg], base + ".jpg", { type: "image/jpeg" });
  } catch (e) {
    console.warn("HEIC-to-JPEG conversion failed, uploading the original file instead:", e);
    return file;
  }
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1_073_741_824) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${(bytes / 1_073_741_824).toFixed(1)} GB`;
}

// ---- threads and lists ----

export function threadKeyOf(t: Thread): string {
  return t.kind + ":" + t.id;
}

export function scrollToBottom(el: HTMLElement | null, behavior: ScrollBehavior = "auto"): void {
  if (!el) return;
  if (typeof el.scrollTo === "function") el.scrollTo({ top: el.scrollHeight, behavior });
  else el.scrollTop = el.scrollHeight;
}

type WithId = { id: unknown };

export function patchById<T extends WithId>(list: readonly T[], id: T["id"], changes: Partial<T>): T[] {
  return list.map((item) => (item.id === id ? { ...item, ...changes } : item));
}

export function moveToTop<T extends WithId>(list: readonly T[], id: T["id"], changes: Partial<T> = {}): T[] {
  const at = list.findIndex((item) => item.id === id);
  if (at < 0) return list as T[];
  return [{ ...list[at], ...changes }, ...list.slice(0, at), ...list.slice(at + 1)];
}

// The thread's newest page over the shown list: the shown messages older than the page stay before
// it, and those that came in while it loaded (newer than it, and not among `before`, the ids shown
// when it was asked for) stay after it, so a page read before a send never hides that send.
export function mergeLatestPage<T extends { id: number }>(current: readonly T[], page: readonly T[], before: ReadonlySet<number>): T[] {
  const last = page.length > 0 ? page[page.length - 1].id : -Infinity;
  const older = page.length > 0 ? current.filter((m) => m.id < page[0].id) : [];
  return [...older, ...page, ...current.filter((m) => m.id > last && !before.has(m.id))];
}
