// The Sync tab's rules that need no screen: message rows with their dividers and joins, who may
// change a message, mentions in the composer, and the attachment size limit.
import { UNKNOWN_DATE, dayDividerLabel, isSameDay, personName, type Attachment, type Person } from "./chatText";

export const PAGE_SIZE = 50;
export const JOIN_MS = 300_000;
export const MAX_SUGGESTIONS = 8;
export const TYPING_EVERY_MS = 2_500;
export const ATTACHMENT_LIMIT = 262_144_000;
export const ATTACHMENT_LIMIT_MB = 250;

export interface Reaction {
  emoji: string;
  emails: string[];
}

export interface Message {
  id: number;
  senderEmail: string;
  body: string;
  createdAt: number;
  editedAt?: number | null;
  deletedAt?: number | null;
  reactions?: Reaction[];
  attachments?: Attachment[];
  removedUnfurlUrls?: string[];
  replyCount?: number;
  lastReplyAt?: number | null;
  lastReplySenderEmail?: string | null;
  replyToId?: number | null;
  // the service's time could not be read: `createdAt` is 0 and is never shown as a date
  timeUnknown?: boolean;
}


// Messages without a readable time share one day of their own.
const sameDay = (a: Message, b: Message) =>
  a.timeUnknown === true || b.timeUnknown === true ? a.timeUnknown === b.timeUnknown : isSameDay(a.createdAt, b.createdAt);

export type Row =
  | { kind: "day"; key: string; label: string }
  | { kind: "new"; key: string }
  | { kind: "message"; key: string; message: Message; joined: boolean };

// Same sender, same local day, and under five minutes after the previous one.
export function joinsPrevious(prev: Message | undefined, m: Message): boolean {
  if (!prev || prev.senderEmail !== m.senderEmail) return false;
  const gap = m.createdAt - prev.createdAt;
  return gap >= 0 && gap < JOIN_MS && sameDay(prev, m);
}

export function messageRows(messages: readonly Message[], newMarker: number | null, now: number = Date.now()): Row[] {
  const rows: Row[] = [];
  let prev: Message | undefined;
  for (const m of messages) {
    if (!prev || !sameDay(prev, m)) rows.push({ kind: "day", key: `day-${m.id}`, label: m.timeUnknown ? UNKNOWN_DATE : dayDividerLabel(m.createdAt, now) });
    const isFirstNew = newMarker !== null && m.id > newMarker && (!prev || prev.id <= newMarker);
    if (isFirstNew) rows.push({ kind: "new", key: `new-${m.id}` });
    rows.push({ kind: "message", key: `m-${m.id}`, message: m, joined: !isFirstNew && joinsPrevious(prev, m) });
    prev = m;
  }
  return rows;
}

export function canModify(m: Message, userEmail: string, inChannel: boolean, isAdmin: boolean): boolean {
  return m.senderEmail === userEmail || (inChannel && isAdmin);
}

// ---- mentions ----

export interface MentionQuery {
  at: number;
  query: string;
}

// An "@" before the caret with no white space between them.
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf("@");
  if (at < 0) return null;
  const query = before.slice(at + 1);
  return /\s/.test(query) ? null : { at, query };
}

export interface Suggestion {
  label: string;
  email: string | null; // null: the whole channel
  hint?: string;
}

export function mentionSuggestions(query: string, people: readonly Person[], inChannel: boolean, userEmail: string): Suggestion[] {
  const q = query.toLowerCase();
  const out: Suggestion[] = [];
  if (inChannel && "channel".startsWith(q)) out.push({ label: "channel", email: null, hint: "Notify everyone in this channel" });
  for (const p of people) {
    if (p.email === userEmail) continue;
    const label = personName(p);
    if (label.toLowerCase().includes(q)) out.push({ label, email: p.email });
  }
  return out.slice(0, MAX_SUGGESTIONS);
}

export function insertMention(text: string, q: MentionQuery, caret: number, label: string): { text: string; caret: number } {
  const inserted = "@" + label + " ";
  return { text: text.slice(0, q.at) + inserted + text.slice(caret), caret: q.at + inserted.length };
}

export interface PickedMention {
  email: string;
  label: string;
}

// Only the picks whose "@label" still stands in the text count.
export function mentionedEmails(text: string, picks: readonly PickedMention[]): string[] {
  const out: string[] = [];
  for (const p of picks) if (text.includes("@" + p.label) && !out.includes(p.email)) out.push(p.email);
  return out;
}

export function mentionsEveryone(text: string): boolean {
  return /(^|[^A-Za-z0-9_])@(channel|everyone)(?![A-Za-z0-9_])/i.test(text);
}

// ---- attachments ----

export function oversizeBanner(names: readonly string[]): string {
  const what = names.length === 1 ? `"${names[0]}" is too large` : `${names.length} files are too large`;
  return `${what} — the limit is ${ATTACHMENT_LIMIT_MB}MB.`;
}

export function localAttachmentId(now: number = Date.now()): string {
  return `${now}-${Math.random().toString(36).slice(2, 10)}`;
}

// The banner text for an upload that did not give an identifier.
export function uploadFailureText(status: number | "network", answer: unknown): string {
  const err = answer !== null && typeof answer === "object" ? (answer as { error?: unknown }).error : undefined;
  if (typeof err === "string" && err !== "") return err;
  if (status === 413) return `Files must be under ${ATTACHMENT_LIMIT_MB}MB`;
  if (status === "network") return "Upload failed — check your connection";
  return "Upload failed";
}

// ---- list patches shared by the list, the reply root and the replies ----

export function patchMessage(list: readonly Message[], id: number, changes: Partial<Message>): Message[] {
  return list.some((m) => m.id === id) ? list.map((m) => (m.id === id ? { ...m, ...changes } : m)) : (list as Message[]);
}
