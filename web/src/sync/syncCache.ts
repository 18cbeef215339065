// The team chat's one store that outlives the Sync tab: the local-storage caches of the thread
// lists, recent messages and channel members; the chat unread count for the badge; the intake of
// live chat traffic and typing notices; and the thread on screen, which the live socket reports.
import { notifyGet } from "../shared/notifyService";
import { withUnreadCounts } from "./syncApi";
import type { Person } from "./chatText";
import type { Channel, Conversation } from "./threadTypes";
import { textStart } from "../shared/longText";
import { parseOutsideJson } from "../shared/markRuns";

export type { Channel, Conversation } from "./threadTypes";

export const THREADS_KEY = "sync_cache_threads_v1";
export const MESSAGES_KEY = "sync_cache_messages_v2";
export const MEMBERS_KEY = "sync_cache_channel_members_v1";
export const MESSAGES_PER_THREAD = 50;
export const MAX_CACHED_THREADS = 30;
export const TYPING_MS = 5_000;
// The page's storage holds a few megabytes in all: one message of megabytes in it would refuse
// every later write. A thread holding a longer message is not cached, and a list entry keeps only
// the start of its last message.
export const CACHED_BODY_MAX = 100_000;
export const CACHED_LAST_BODY = 1_000;

// A message as the service lists it; the Sync tab reads the other fields.
export interface CachedMessage {
  id: number;
  body?: unknown;
}

export interface ThreadList {
  conversations: Conversation[];
  channels: Channel[];
}

interface CachedThread {
  messages: CachedMessage[];
  lastAccessed: number;
}

export type LiveMessage = { type: string; [key: string]: unknown };

type Listener = () => void;
type Timer = ReturnType<typeof setTimeout>;

function readJson(key: string, failure: string): Record<string, unknown> | null {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return null;
    const v = parseOutsideJson(text);
    if (v === null || typeof v !== "object" || Array.isArray(v)) throw new Error("not an object");
    return v as Record<string, unknown>;
  } catch (e) {
    console.warn(failure, e);
    return null;
  }
}

function writeJson(key: string, value: unknown, failure: string): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    console.warn(failure, e);
  }
}

// The conversations and the channels kept for the next start, each list's first ones.
export const CACHED_THREADS = 500;

function withShortLastBody<T extends { lastMessageBody?: string | null }>(entry: T): T {
  const body = entry.lastMessageBody;
  return typeof body === "string" && body.length > CACHED_LAST_BODY ? { ...entry, lastMessageBody: textStart(body, CACHED_LAST_BODY) } : entry;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// A conversation's unread messages: its count, else one while it has any after the last read one.
export function conversationUnread(c: Conversation): number {
  if (typeof c.unreadCount === "number" && Number.isFinite(c.unreadCount)) return Math.max(0, c.unreadCount);
  return count(c.lastMessageId) > count(c.lastReadMessageId) ? 1 : 0;
}

// The unread messages of the conversations, plus the mention counts of joined channels.
export function chatUnreadTotal(conversations: readonly Conversation[], channels: readonly Channel[]): {
  total: number;
  dms: number;
  mentions: number;
} {
  let dms = 0;
  for (const c of conversations) dms += conversationUnread(c);
  let mentions = 0;
  for (const c of channels) if (c.isMember === true) mentions += Math.max(0, count(c.mentionCount));
  return { total: dms + mentions, dms, mentions };
}

const REFRESH_TYPES = new Set(["chat_message", "channel_message", "channel_cleared", "channel_deleted", "channel_membership_changed", "sync_unread_changed"]);

let refreshSeq = 0;

export const SyncCache = {
  unreadCount: 0,
  // undefined: not read yet
  cachedThreadList: undefined as ThreadList | null | undefined,
  cachedMessagesByThread: null as Record<string, CachedThread> | null,
  cachedChannelMembers: null as Record<string, Person[]> | null,
  lastEvent: null as LiveMessage | null,
  userEmail: "",
  syncTabMounted: false,
  listeners: new Set<Listener>(),
  typingByThread: new Map<string, Map<string, Timer>>(),
  activeThreadKey: null as string | null,
  reportActiveThread: null as ((threadKey: string | null) => void) | null,
  sendTyping: null as ((threadKey: string) => void) | null,
  // the live socket was lost and waits to reconnect
  socketDown: false,

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  },
  emitChange(): void {
    for (const l of [...this.listeners]) l();
  },

  // ---- thread lists ----
  getCachedThreadList(): ThreadList | null {
    if (this.cachedThreadList === undefined) {
      const v = readJson(THREADS_KEY, "[SyncCache] Failed to read cached conversations/channels:");
      this.cachedThreadList =
        v && Array.isArray(v.conversations) && Array.isArray(v.channels)
          ? { conversations: v.conversations as Conversation[], channels: v.channels as Channel[] }
          : null;
    }
    return this.cachedThreadList;
  },
  setCachedThreadList(conversations: Conversation[], channels: Channel[]): void {
    this.cachedThreadList = { conversations, channels };
    // the stored copy only fills the first screens of the next start
    const stored = { conversations: conversations.slice(0, CACHED_THREADS).map(withShortLastBody), channels: channels.slice(0, CACHED_THREADS).map(withShortLastBody) };
    writeJson(THREADS_KEY, stored, "[SyncCache] Failed to persist conversations/channels:");
  },

  // ---- messages ----
  messagesByThread(): Record<string, CachedThread> {
    if (this.cachedMessagesByThread === null) {
      const v = readJson(MESSAGES_KEY, "[SyncCache] Failed to read cached messages:") ?? {};
      const clean: Record<string, CachedThread> = {};
      for (const [k, e] of Object.entries(v)) {
        const entry = e as Partial<CachedThread> | null;
        if (entry && Array.isArray(entry.messages)) clean[k] = { messages: entry.messages, lastAccessed: count(entry.lastAccessed) };
      }
      this.cachedMessagesByThread = clean;
    }
    return this.cachedMessagesByThread;
  },
  getCachedMessages(threadKey: string): CachedMessage[] | null {
    return this.messagesByThread()[threadKey]?.messages ?? null;
  },
  setCachedMessages(threadKey: string, messages: readonly CachedMessage[]): void {
    const all = this.messagesByThread();
    const kept = messages.slice(-MESSAGES_PER_THREAD);
    // a message of a text too long for the store (its body, its sender's address) is not kept
    if (kept.some((m) => Object.values(m).some((v) => typeof v === "string" && v.length > CACHED_BODY_MAX))) {
      if (threadKey in all) this.deleteCachedMessages(threadKey);
      return;
    }
    // Re-inserted, so that the key order follows the writes when two share a millisecond.
    delete all[threadKey];
    all[threadKey] = { messages: kept, lastAccessed: Date.now() };
    const keys = Object.keys(all);
    let evicted = false;
    if (keys.length > MAX_CACHED_THREADS) {
      const oldest = keys
        .map((k, order) => ({ k, order, at: all[k].lastAccessed }))
        .sort((a, b) => a.at - b.at || a.order - b.order);
      for (const { k } of oldest.slice(0, keys.length - MAX_CACHED_THREADS)) delete all[k];
      evicted = true;
    }
    writeJson(MESSAGES_KEY, all, evicted ? "[SyncCache] Failed to persist messages after eviction:" : "[SyncCache] Failed to persist messages:");
  },
  deleteCachedMessages(threadKey: string): void {
    const all = this.messagesByThread();
    delete all[threadKey];
    writeJson(MESSAGES_KEY, all, "[SyncCache] Failed to persist messages:");
  },

  // ---- channel members ----
  membersByChannel(): Record<string, Person[]> {
    if (this.cachedChannelMembers === null)
      this.cachedChannelMembers = (readJson(MEMBERS_KEY, "[SyncCache] Failed to read cached channel members:") ?? {}) as Record<string, Person[]>;
    return this.cachedChannelMembers;
  },
  getCachedChannelMembers(channelId: string): Person[] | null {
    const v = this.membersByChannel()[channelId];
    return Array.isArray(v) ? v : null;
  },
  setCachedChannelMembers(channelId: string, members: Person[]): void {
    this.membersByChannel()[channelId] = members;
    writeJson(MEMBERS_KEY, this.cachedChannelMembers, "[SyncCache] Failed to persist channel members:");
  },

  // ---- live traffic ----
  ingestLiveMessage(message: LiveMessage): void {
    this.lastEvent = message;
    this.emitChange();
    const sender = typeof message.senderEmail === "string" ? message.senderEmail : "";
    if (message.type === "chat_message") this.clearTyping("dm:" + String(message.conversationId), sender);
    else if (message.type === "channel_message") this.clearTyping("channel:" + String(message.channelId), sender);
    if (!this.syncTabMounted && REFRESH_TYPES.has(message.type)) void this.refreshUnreadCount();
  },
  ingestTyping(t: { threadKey: string; senderEmail: string }): void {
    let thread = this.typingByThread.get(t.threadKey);
    if (!thread) {
      thread = new Map();
      this.typingByThread.set(t.threadKey, thread);
    }
    clearTimeout(thread.get(t.senderEmail));
    thread.set(t.senderEmail, setTimeout(() => this.clearTyping(t.threadKey, t.senderEmail), TYPING_MS));
    this.emitChange();
  },
  clearTyping(threadKey: string, email: string): void {
    const thread = this.typingByThread.get(threadKey);
    if (!thread || !thread.has(email)) return;
    clearTimeout(thread.get(email));
    thread.delete(email);
    if (thread.size === 0) this.typingByThread.delete(threadKey);
    this.emitChange();
  },
  getTypingEmails(threadKey: string): string[] {
    return [...(this.typingByThread.get(threadKey)?.keys() ?? [])];
  },

  // ---- unread count ----
  setUnreadCount(n: number): void {
    this.unreadCount = n;
    this.emitChange();
  },
  // Signed out: no user, no count, and a refresh still in flight answers for nobody.
  signOut(): void {
    refreshSeq++;
    this.userEmail = "";
    if (this.unreadCount !== 0) this.setUnreadCount(0);
  },
  async refreshUnreadCount(): Promise<void> {
    const user = this.userEmail;
    if (!user) {
      console.log("[SyncBadge] refreshUnreadCount skipped — userEmail not set yet");
      return;
    }
    const seq = ++refreshSeq;
    try {
      const [conversations, channels] = await Promise.all([
        notifyGet<unknown>("/sync/conversations", { user }),
        notifyGet<unknown>("/sync/channels", { user }),
      ]);
      // a later refresh, or another account, answers for the present
      if (seq !== refreshSeq || user !== this.userEmail) return;
      if (!Array.isArray(conversations) || !Array.isArray(channels)) {
        console.warn("[SyncBadge] unexpected response shape — conversations:", conversations, "channels:", channels);
        return;
      }
      const counted = await withUnreadCounts(conversations as Conversation[], user);
      if (seq !== refreshSeq || user !== this.userEmail) return;
      if (this.syncTabMounted) {
        console.log("[SyncBadge] SyncTab mounted while this fetch was in flight — discarding result");
        return;
      }
      const { total, dms, mentions } = chatUnreadTotal(counted, channels as Channel[]);
      console.log("[SyncBadge] computed total:", total, { dms, channelMentions: mentions });
      this.setUnreadCount(total);
    } catch (e) {
      console.warn("[SyncBadge] Failed to refresh Sync unread count:", e);
    }
  },

  // ---- the thread on screen ----
  setActiveThread(threadKey: string | null): void {
    if (threadKey === this.activeThreadKey) return;
    this.activeThreadKey = threadKey;
    this.reportActiveThread?.(threadKey);
  },
};
