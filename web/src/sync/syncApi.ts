// The Sync tab's calls to the notification service, one function per path.
import { notifyGet, notifyPost, notifyUrl } from "../shared/notifyService";
import type { Person } from "./chatText";
import type { Channel, Conversation } from "./threadTypes";
import type { Message, Reaction } from "./threadLogic";
import { checkedAttachments, checkedMessage, checkedMessages, checkedReactions } from "./chatRecords";
import { parseOutsideJson } from "../shared/markRuns";

export type ThreadKind = "dm" | "channel";

const seg = encodeURIComponent;
const messagePath = (kind: ThreadKind, id: number, action: string) =>
  `${kind === "channel" ? "/sync/channel-messages/" : "/sync/messages/"}${id}/${action}`;

// What a failed call logs: the service's error text or the status, else the failure itself.
export function refusalText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function listOrThrow<T>(v: unknown, what: string): T[] {
  if (!Array.isArray(v)) throw new Error(`unexpected ${what} answer`);
  return v as T[];
}

export const loadConversations = async (user: string) => listOrThrow<Conversation>(await notifyGet("/sync/conversations", { user }), "conversations");
export const loadChannels = async (user: string) => listOrThrow<Channel>(await notifyGet("/sync/channels", { user }), "channels");
export const loadAdmins = async () => listOrThrow<Person>(await notifyGet("/sync/admins"), "admins");
export const loadDirectory = async (self: string) => listOrThrow<Person>(await notifyGet("/sync/users", { self }), "users");
export const loadMembers = async (channelId: string) => listOrThrow<Person>(await notifyGet(`/sync/channels/${seg(channelId)}/members`), "members");

export async function loadMessages(kind: ThreadKind, id: string, user: string, limit: number, beforeId?: number, signal?: AbortSignal): Promise<Message[]> {
  const answer =
    kind === "dm"
      ? await notifyGet("/sync/messages", { conversationId: id, limit, beforeId }, signal)
      : await notifyGet(`/sync/channels/${seg(id)}/messages`, { user, limit, beforeId }, signal);
  const list = listOrThrow<unknown>(answer, "messages");
  // a service that sends more than asked: only the latest `limit` (its answers go oldest first) are kept
  return checkedMessages(list.length > limit ? list.slice(list.length - limit) : list, "messages");
}

// The latest messages read to count a conversation's unread ones; a full page counts as at least that many.
export const UNREAD_PAGE = 100;

// The messages after the last read one that others sent, among a conversation's messages.
export function unreadAfter(messages: readonly Message[], lastRead: number, user: string): number {
  return messages.filter((m) => m.id > lastRead && m.senderEmail !== user && !m.deletedAt).length;
}

// Message numbers are shared by every conversation, so the difference of two says nothing of one
// conversation: each with messages after its last read one gets `unreadCount` from its latest
// messages (the service has no count of its own). A failed read leaves the count out.
// A few reads at a time: thousands of them started at once hold the page while it makes them all.
export const UNREAD_READS_AT_ONCE = 6;
export async function withUnreadCounts(list: readonly Conversation[], user: string): Promise<Conversation[]> {
  const lastRead = (c: Conversation) => (typeof c.lastReadMessageId === "number" ? c.lastReadMessageId : 0);
  const out: Conversation[] = list.slice();
  const toRead: number[] = [];
  out.forEach((c, i) => {
    if (typeof c.lastMessageId !== "number" || c.lastMessageId <= lastRead(c)) out[i] = { ...c, unreadCount: 0 };
    else toRead.push(i);
  });
  let next = 0;
  const reader = async () => {
    while (next < toRead.length) {
      const i = toRead[next++];
      const c = out[i];
      try {
        out[i] = { ...c, unreadCount: unreadAfter(await loadMessages("dm", c.id, user, UNREAD_PAGE), lastRead(c), user) };
      } catch (e) {
        console.warn("[SyncBadge] Could not count the unread messages of a conversation:", refusalText(e));
      }
    }
  };
  await Promise.all(Array.from({ length: UNREAD_READS_AT_ONCE }, reader));
  return out;
}

export function markRead(kind: ThreadKind, id: string, userEmail: string, upToMessageId: number): Promise<unknown> {
  return kind === "dm"
    ? notifyPost("/sync/messages/read", { conversationId: id, userEmail, upToMessageId })
    : notifyPost(`/sync/channels/${seg(id)}/read`, { userEmail, upToMessageId });
}

export interface SentAnswer {
  id: number;
  createdAt: number;
  attachments?: Message["attachments"];
  removedUnfurlUrls?: string[];
}

export interface Outgoing {
  body: string;
  attachmentIds: string[];
  removedUnfurlUrls: string[];
  mentionedEmails?: string[];
  mentionsEveryone?: boolean;
  replyToId?: number;
}

// The answer to a send, checked: without its id and time the message is not known to be sent.
function sentAnswer(a: unknown): SentAnswer {
  const r = (typeof a === "object" && a !== null ? a : {}) as Record<string, unknown>;
  if (typeof r.id !== "number" || typeof r.createdAt !== "number") throw new Error("unexpected send answer");
  return {
    ...r, id: r.id, createdAt: r.createdAt, attachments: checkedAttachments(r.attachments),
    removedUnfurlUrls: Array.isArray(r.removedUnfurlUrls) ? r.removedUnfurlUrls.filter((u): u is string => typeof u === "string") : [],
  };
}

export async function sendMessage(kind: ThreadKind, id: string, senderEmail: string, o: Outgoing, signal?: AbortSignal): Promise<SentAnswer> {
  if (kind === "dm") return sentAnswer(await notifyPost<unknown>("/sync/messages", { conversationId: id, senderEmail, ...o }, undefined, signal));
  const { mentionedEmails, mentionsEveryone, ...rest } = o;
  const body = o.replyToId !== undefined ? { senderEmail, ...rest } : { senderEmail, ...rest, mentionedEmails: mentionedEmails ?? [], mentionsEveryone: mentionsEveryone === true };
  return sentAnswer(await notifyPost<unknown>(`/sync/channels/${seg(id)}/messages`, body, undefined, signal));
}

// How long a send (or the read-back before a retry) may go without an answer before it counts as not sent.
export const SEND_BOUND_MS = 15_000;
// How many of a thread's latest messages the read-back before a retry looks through.
const SENT_LOOKBACK = 50;

// `work` with a signal that aborts it once `ms` pass without it settling.
export async function bounded<T>(ms: number, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), ms);
  try {
    return await work(ctl.signal);
  } finally {
    clearTimeout(timer);
  }
}

// A send that got no answer may still have been stored: the user's own message with the same text
// and a number above `afterId` (the newest known when the first attempt went out) is that send.
export async function findSent(kind: ThreadKind, id: string, user: string, body: string, afterId: number, signal?: AbortSignal): Promise<Message | null> {
  const recent = await loadMessages(kind, id, user, SENT_LOOKBACK, undefined, signal);
  return recent.find((m) => m.id > afterId && m.senderEmail === user && m.body === body && !m.deletedAt && m.replyToId == null) ?? null;
}

export const react = async (kind: ThreadKind, id: number, requesterEmail: string, emoji: string): Promise<{ reactions: Reaction[] }> => {
  const a = await notifyPost<{ reactions?: unknown }>(messagePath(kind, id, "react"), { requesterEmail, emoji });
  return { reactions: checkedReactions(a?.reactions) };
};
export const editMessage = (kind: ThreadKind, id: number, requesterEmail: string, body: string) =>
  notifyPost<{ editedAt: number }>(messagePath(kind, id, "edit"), { requesterEmail, body });
export const deleteMessage = (kind: ThreadKind, id: number, requesterEmail: string) =>
  notifyPost<{ deletedAt: number }>(messagePath(kind, id, "delete"), { requesterEmail });

export async function loadReplies(kind: ThreadKind, id: number, user: string, signal?: AbortSignal): Promise<{ root: Message; replies: Message[] }> {
  const a = await notifyGet<{ root?: Message; replies?: unknown }>(messagePath(kind, id, "thread"), { user }, signal);
  const root = a ? checkedMessage(a.root, "thread") : null;
  if (!root || !a || !Array.isArray(a.replies)) throw new Error("unexpected thread answer");
  return { root, replies: checkedMessages(a.replies, "thread") };
}

// ---- conversations, channels and admins ----
export type MemberAction = "add" | "remove";

export const startConversation = (requesterEmail: string, participantEmails: string[]) =>
  notifyPost<{ conversationId: string }>("/sync/conversations", { requesterEmail, participantEmails });
export const deleteConversation = (id: string, userEmail: string) => notifyPost(`/sync/conversations/${seg(id)}/delete`, { userEmail });
export const joinChannel = (id: string, userEmail: string) => notifyPost(`/sync/channels/${seg(id)}/join`, { userEmail });

export interface ChannelFields {
  name: string;
  topic: string;
  isPrivate: boolean;
}

export const createChannel = (requesterEmail: string, f: ChannelFields) =>
  notifyPost<{ channelId: string }>("/sync/channels", { requesterEmail, name: f.name, topic: f.topic, isPrivate: f.isPrivate });
export const updateChannel = (id: string, requesterEmail: string, f: ChannelFields) =>
  notifyPost<{ name?: string }>(`/sync/channels/${seg(id)}/update`, { requesterEmail, name: f.name, topic: f.topic, isPrivate: f.isPrivate });
export const deleteChannel = (id: string, requesterEmail: string) => notifyPost(`/sync/channels/${seg(id)}/delete`, { requesterEmail });
export const clearChannel = (id: string, requesterEmail: string) => notifyPost(`/sync/channels/${seg(id)}/clear`, { requesterEmail });
export const changeMember = (id: string, requesterEmail: string, memberEmail: string, action: MemberAction) =>
  notifyPost(`/sync/channels/${seg(id)}/members`, { requesterEmail, memberEmail, action });
export const changeAdmin = (requesterEmail: string, targetEmail: string, action: MemberAction) =>
  notifyPost("/sync/admins", { requesterEmail, targetEmail, action });

export const discardAttachment = (id: string, requesterEmail: string) => notifyPost(`/sync/attachments/${seg(id)}/delete`, { requesterEmail });

export interface UploadResult {
  status: number | "network";
  answer: unknown;
}

// One raw upload with progress; the request can be aborted through the returned handle.
export function uploadAttachment(file: Blob, name: string, type: string, uploaderEmail: string, onProgress: (percent: number) => void): {
  done: Promise<UploadResult>;
  abort(): void;
} {
  const xhr = new XMLHttpRequest();
  const done = new Promise<UploadResult>((resolve) => {
    xhr.open("POST", notifyUrl("/sync/attachments", { uploaderEmail, name, type }));
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress(Math.round((e.loaded / e.total) * 100));
    };
    xhr.onload = () => {
      let answer: unknown = null;
      try {
        answer = parseOutsideJson(xhr.responseText);
      } catch {
        answer = null;
      }
      resolve({ status: xhr.status, answer });
    };
    xhr.onerror = () => resolve({ status: "network", answer: null });
    xhr.onabort = () => resolve({ status: 0, answer: null });
    xhr.send(file);
  });
  return { done, abort: () => xhr.abort() };
}

export const removeUnfurl = (kind: ThreadKind, id: number, requesterEmail: string, url: string) =>
  notifyPost<{ removedUnfurlUrls?: unknown }>(messagePath(kind, id, "unfurl-remove"), { requesterEmail, url });

export interface SearchResult {
  kind: ThreadKind;
  messageId: number;
  channelId?: string | null;
  channelName?: string | null;
  conversationId?: string | null;
  otherParticipants?: Person[];
  senderName: string;
  senderEmail: string;
  createdAt: number;
  body: string;
  replyToId?: number | null;
}

export interface SearchPage {
  results: SearchResult[];
  nextCursor: string | null;
  terms: string[];
}

export const SEARCH_PAGE = 25;

export async function searchMessages(user: string, q: string, cursor: string | null, signal?: AbortSignal): Promise<SearchPage> {
  const a = await notifyGet<{ results?: unknown; nextCursor?: unknown; terms?: unknown }>("/sync/search", { user, q, limit: SEARCH_PAGE, cursor }, signal);
  const results = listOrThrow<SearchResult>(a?.results, "search");
  const next = a.nextCursor;
  return {
    results,
    nextCursor: typeof next === "string" && next !== "" ? next : typeof next === "number" ? String(next) : null,
    terms: Array.isArray(a.terms) ? a.terms.filter((t): t is string => typeof t === "string") : [],
  };
}

export const loadLinkPreview = (url: string, signal: AbortSignal) => notifyGet<unknown>("/sync/link-preview", { url }, signal);
