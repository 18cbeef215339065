// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CACHED_BODY_MAX, CACHED_THREADS, MESSAGES_KEY, SyncCache, THREADS_KEY, chatUnreadTotal, type Channel, type Conversation } from "./syncCache";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";

function resetStore() {
  Object.assign(SyncCache, {
    unreadCount: 0, cachedThreadList: undefined, cachedMessagesByThread: null, cachedChannelMembers: null, lastEvent: null,
    userEmail: "", syncTabMounted: false, activeThreadKey: null, reportActiveThread: null, sendTyping: null,
  });
  SyncCache.listeners.clear();
  SyncCache.typingByThread.clear();
}

const conv = (id: string, last: number | null, read: number | null): Conversation => ({ id, otherParticipants: [], lastMessageId: last, lastReadMessageId: read });
const chan = (id: string, isMember: boolean, mentionCount: number): Channel => ({
  id, name: id, isPrivate: false, isMember, mentionCount, lastMessageId: 9, lastReadMessageId: 1,
});
const messages = (n: number, from = 1) => Array.from({ length: n }, (_, i) => ({ id: from + i, body: `m${from + i}` }));

beforeEach(() => {
  localStorage.clear();
  resetStore();
  for (const l of ["log", "warn"] as const) vi.spyOn(console, l).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the caches", () => {
  it.each([
    ["a body", { body: "b".repeat(CACHED_BODY_MAX + 1) }],
    ["a sender's address", { senderEmail: "\ud800x".repeat(CACHED_BODY_MAX) }],
  ])("keeps no thread holding a message with %s too long for the store, and stores the list's first threads only", (_what, long) => {
    SyncCache.setCachedMessages("dm:c1", messages(3));
    SyncCache.setCachedMessages("dm:c1", [...messages(3), { id: 4, body: "", ...long }]);
    expect(SyncCache.getCachedMessages("dm:c1")).toBeNull();
    SyncCache.setCachedThreadList(Array.from({ length: CACHED_THREADS * 3 }, (_, i) => conv(`c${i}`, 1, 1)), []);
    expect(JSON.parse(localStorage.getItem(THREADS_KEY)!).conversations).toHaveLength(CACHED_THREADS);
  });

  it("keeps the last 50 messages of a thread and evicts the least recently written of 31", () => {
    vi.useFakeTimers();
    SyncCache.setCachedMessages("dm:big", messages(120));
    expect(SyncCache.getCachedMessages("dm:big")!.map((m) => m.id)).toEqual(messages(50, 71).map((m) => m.id));
    // all in one millisecond: the order of the writes decides
    for (let i = 0; i < 29; i++) SyncCache.setCachedMessages(`dm:${i}`, messages(1));
    SyncCache.setCachedMessages("dm:big", messages(2));
    SyncCache.setCachedMessages("dm:new", messages(1));
    const stored = JSON.parse(localStorage.getItem(MESSAGES_KEY)!);
    expect(Object.keys(stored)).toHaveLength(30);
    expect(stored["dm:0"]).toBeUndefined();
    expect(stored["dm:big"].messages).toHaveLength(2);
    expect(stored["dm:new"].lastAccessed).toBe(Date.now());
    SyncCache.deleteCachedMessages("dm:new");
    expect(JSON.parse(localStorage.getItem(MESSAGES_KEY)!)["dm:new"]).toBeUndefined();
  });

  it("reads each cache once, treats unreadable JSON as empty and keeps the memory copy when a write fails", () => {
    localStorage.setItem(THREADS_KEY, JSON.stringify({ conversations: [conv("c1", 2, 1)], channels: [] }));
    localStorage.setItem(MESSAGES_KEY, "{broken");
    localStorage.setItem("sync_cache_channel_members_v1", JSON.stringify({ ch1: [{ email: "a@x.com", firstName: "A", lastName: "" }] }));
    expect(SyncCache.getCachedThreadList()!.conversations[0].id).toBe("c1");
    expect(SyncCache.getCachedMessages("dm:c1")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[SyncCache] Failed to read cached messages:", expect.anything());
    expect(SyncCache.getCachedChannelMembers("ch1")).toEqual([{ email: "a@x.com", firstName: "A", lastName: "" }]);
    localStorage.removeItem(THREADS_KEY);
    expect(SyncCache.getCachedThreadList()!.conversations).toHaveLength(1);

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    SyncCache.setCachedMessages("dm:c1", messages(3));
    SyncCache.setCachedThreadList([], [chan("ch9", true, 0)]);
    SyncCache.setCachedChannelMembers("ch2", []);
    expect(SyncCache.getCachedMessages("dm:c1")).toHaveLength(3);
    expect(SyncCache.getCachedThreadList()!.channels[0].id).toBe("ch9");
    expect(SyncCache.getCachedChannelMembers("ch2")).toEqual([]);
    const failures = vi.mocked(console.warn).mock.calls.map((c) => c[0]);
    expect(failures).toEqual(expect.arrayContaining([
      "[SyncCache] Failed to persist messages:", "[SyncCache] Failed to persist conversations/channels:", "[SyncCache] Failed to persist channel members:",
    ]));
  });
});

describe("live intake and typing", () => {
  let fake: FakeAccount;
  beforeEach(() => {
    fake = installFakeAccount();
    const unread = [3, 4, 5].map((id) => ({ id, senderEmail: "bo@x.com", body: "m", createdAt: id }));
    fake.reply = (r) => ({ json: r.path === "/sync/conversations" ? [conv("c1", 5, 2)] : r.path === "/sync/messages" ? unread : [chan("ch1", true, 4)] });
  });
  afterEach(removeFakeAccount);

  it("a typing notice ends 5 s after the sender's last one, or at once with their message", () => {
    vi.useFakeTimers();
    const seen = vi.fn();
    const off = SyncCache.subscribe(seen);
    SyncCache.ingestTyping({ threadKey: "dm:c1", senderEmail: "bo@x.com" });
    vi.advanceTimersByTime(4_000);
    SyncCache.ingestTyping({ threadKey: "dm:c1", senderEmail: "bo@x.com" });
    SyncCache.ingestTyping({ threadKey: "channel:ch1", senderEmail: "cy@x.com" });
    vi.advanceTimersByTime(4_999);
    expect(SyncCache.getTypingEmails("dm:c1")).toEqual(["bo@x.com"]);
    vi.advanceTimersByTime(1);
    expect(SyncCache.getTypingEmails("dm:c1")).toEqual([]);
    expect(SyncCache.typingByThread.has("dm:c1")).toBe(false);
    SyncCache.syncTabMounted = true;
    SyncCache.ingestLiveMessage({ type: "channel_message", channelId: "ch1", senderEmail: "cy@x.com", id: 7 });
    expect(SyncCache.getTypingEmails("channel:ch1")).toEqual([]);
    expect(SyncCache.lastEvent).toMatchObject({ type: "channel_message", id: 7 });
    const calls = seen.mock.calls.length;
    SyncCache.clearTyping("channel:ch1", "nobody@x.com");
    expect(seen.mock.calls.length).toBe(calls);
    off();
  });

  it("refreshes the unread count for chat traffic only while the tab is closed", async () => {
    SyncCache.userEmail = "ann@x.com";
    SyncCache.syncTabMounted = true;
    SyncCache.ingestLiveMessage({ type: "channel_message", channelId: "ch1" });
    expect(fake.requests).toHaveLength(0);
    SyncCache.syncTabMounted = false;
    SyncCache.ingestLiveMessage({ type: "chat_reaction_changed", conversationId: "c1" });
    expect(fake.requests).toHaveLength(0);
    SyncCache.ingestLiveMessage({ type: "channel_message", channelId: "ch1" });
    await vi.waitFor(() => expect(SyncCache.unreadCount).toBe(7));
    expect(fake.requests.map((r) => [r.path, r.query.get("user") ?? r.query.get("conversationId")]))
      .toEqual([["/sync/conversations", "ann@x.com"], ["/sync/channels", "ann@x.com"], ["/sync/messages", "c1"]]);
  });
});

describe("the unread count", () => {
  let fake: FakeAccount;
  beforeEach(() => {
    fake = installFakeAccount();
  });
  afterEach(removeFakeAccount);

  it("sums the counted unread messages of conversations (one for an uncounted one) and the mentions of joined channels", () => {
    const counted = { ...conv("a", 10, 4), unreadCount: 2 };
    expect(chatUnreadTotal([counted, conv("b", 3, 8), conv("c", null, null), conv("d", 40, 7)], [chan("x", true, 2), chan("y", false, 5)]))
      .toEqual({ total: 5, dms: 3, mentions: 2 });
  });

  // Message numbers run across every conversation: one new message after number 5 may be number 11.
  it("counts each conversation's messages after its last read one from its own listing, then clears at sign-out", async () => {
    SyncCache.userEmail = "ann@x.com";
    const own = { id: 12, senderEmail: "ann@x.com", body: "mine", createdAt: 1 };
    const listing: Record<string, unknown[]> = {
      c1: [{ id: 3, senderEmail: "bo@x.com", body: "old", createdAt: 1 }, { id: 11, senderEmail: "bo@x.com", body: "new", createdAt: 2 }, own],
      c2: [5, 6, 8, 9].map((id) => ({ id, senderEmail: "cy@x.com", body: "m" + id, createdAt: id })),
    };
    fake.reply = (r) => {
      if (r.path === "/sync/conversations") return { json: [conv("c1", 12, 5), conv("c2", 9, 2), conv("c3", 4, 4)] };
      if (r.path === "/sync/messages") return { json: listing[r.query.get("conversationId") ?? ""] ?? [] };
      return { json: [chan("x", true, 1)] };
    };
    await SyncCache.refreshUnreadCount();
    expect(SyncCache.unreadCount).toBe(1 + 4 + 1);
    // only the conversations with something after the last read one are read, each its latest page
    expect(fake.sent("/sync/messages").map((r) => [r.query.get("conversationId"), r.query.get("limit")])).toEqual([["c1", "100"], ["c2", "100"]]);

    const listener = vi.fn();
    const off = SyncCache.subscribe(listener);
    SyncCache.signOut();
    expect(SyncCache.unreadCount).toBe(0);
    expect(listener).toHaveBeenCalled();
    off();
    await SyncCache.refreshUnreadCount();
    expect(SyncCache.unreadCount).toBe(0);
  });

  it("a count refreshed for the user who then signed out is dropped", async () => {
    SyncCache.userEmail = "ann@x.com";
    fake.reply = (r) => {
      if (r.path === "/sync/conversations") SyncCache.signOut();
      return { json: r.path === "/sync/conversations" ? [conv("c1", 9, 0)] : [] };
    };
    await SyncCache.refreshUnreadCount();
    expect(SyncCache.unreadCount).toBe(0);
  });

  it.each([
    ["no user", "", () => ({ json: [] }), 3, "[SyncBadge] refreshUnreadCount skipped — userEmail not set yet"],
    ["not lists", "ann@x.com", () => ({ json: { error: "x" } }), 3, "[SyncBadge] unexpected response shape — conversations:"],
    ["a refusal", "ann@x.com", () => ({ status: 500, json: { error: "down" } }), 3, "[SyncBadge] Failed to refresh Sync unread count:"],
  ] as const)("keeps the count with %s", async (_what, user, reply, want, logged) => {
    SyncCache.unreadCount = 3;
    SyncCache.userEmail = user;
    fake.reply = reply;
    await SyncCache.refreshUnreadCount();
    expect(SyncCache.unreadCount).toBe(want);
    const lines = [...vi.mocked(console.log).mock.calls, ...vi.mocked(console.warn).mock.calls].map((c) => c[0]);
    expect(lines).toContain(logged);
  });

  it("discards an answer that arrives after the tab was mounted", async () => {
    SyncCache.userEmail = "ann@x.com";
    fake.reply = (r) => {
      SyncCache.syncTabMounted = true;
      return { json: r.path === "/sync/conversations" ? [conv("c1", 9, 0)] : [] };
    };
    await SyncCache.refreshUnreadCount();
    expect(SyncCache.unreadCount).toBe(0);
    expect(console.log).toHaveBeenCalledWith("[SyncBadge] SyncTab mounted while this fetch was in flight — discarding result");
  });
});

describe("the active thread", () => {
  it("reports a change through the live socket's hook", () => {
    const report = vi.fn();
    SyncCache.setActiveThread("dm:c1");
    SyncCache.reportActiveThread = report;
    SyncCache.setActiveThread("dm:c1");
    SyncCache.setActiveThread("channel:ch1");
    SyncCache.setActiveThread(null);
    expect(report.mock.calls).toEqual([["channel:ch1"], [null]]);
    expect(SyncCache.activeThreadKey).toBeNull();
  });
});
