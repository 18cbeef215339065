// The chat records the notification service sends, checked where they arrive: a record missing a
// field the screens read gets a safe default; one without an identity is dropped with a console line.
import type { Attachment } from "./chatText";
import type { Message, Reaction } from "./threadLogic";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown, fallback = "") => (typeof v === "string" ? v : fallback);
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const stamp = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function checkedAttachments(v: unknown): Attachment[] {
  if (!Array.isArray(v)) return [];
  const out: Attachment[] = [];
  for (const a of v) {
    if (!isObject(a) || (typeof a.id !== "string" && typeof a.id !== "number")) {
      console.warn("Dropped an attachment without an id from the service");
      continue;
    }
    out.push({ ...a, id: String(a.id), fileName: text(a.fileName, "file"), mimeType: text(a.mimeType, "application/octet-stream"), sizeBytes: count(a.sizeBytes) });
  }
  return out;
}

export function checkedReactions(v: unknown): Reaction[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((r): r is Record<string, unknown> => isObject(r) && typeof r.emoji === "string")
    .map((r) => ({ ...r, emoji: r.emoji as string, emails: Array.isArray(r.emails) ? r.emails.filter((e): e is string => typeof e === "string") : [] }));
}

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : undefined);

// A time the service sent as milliseconds after 1970; anything else (missing, text, 0) is unknown.
const readable = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

export function checkedMessage(v: unknown, where: string): Message | null {
  if (!isObject(v) || typeof v.id !== "number" || !Number.isFinite(v.id)) {
    console.warn(`Dropped a message without an id from the service (${where})`);
    return null;
  }
  return {
    ...v,
    id: v.id,
    senderEmail: text(v.senderEmail),
    body: text(v.body),
    createdAt: readable(v.createdAt) ? v.createdAt : 0,
    ...(readable(v.createdAt) ? {} : { timeUnknown: true }),
    editedAt: stamp(v.editedAt),
    deletedAt: stamp(v.deletedAt),
    reactions: checkedReactions(v.reactions),
    attachments: checkedAttachments(v.attachments),
    removedUnfurlUrls: strings(v.removedUnfurlUrls) ?? [],
    replyCount: count(v.replyCount),
    lastReplyAt: stamp(v.lastReplyAt),
    lastReplySenderEmail: typeof v.lastReplySenderEmail === "string" ? v.lastReplySenderEmail : null,
    replyToId: typeof v.replyToId === "number" ? v.replyToId : null,
  };
}

export function checkedMessages(v: unknown[], where: string): Message[] {
  return v.flatMap((m) => checkedMessage(m, where) ?? []);
}
