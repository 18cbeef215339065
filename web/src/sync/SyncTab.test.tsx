// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import SyncTab, { type SyncTabProps } from "./SyncTab";
import { tabProps, FakeXhr, ME, robin, T0, startSyncPage, stubUploads, endSyncPage } from "./syncTestKit";
import { SyncCache } from "./syncCache";
import { resetTypingClockForTests } from "./Composer";
import type { FakeAccount, SeenRequest } from "../test/fakeAccount";


const props = (over: Partial<SyncTabProps> = {}) => tabProps(false, over);


function sized(name: string, size: number, type = "") {
  const f = new File(["x"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
}

let fake: FakeAccount;
let sentId = 100;

function serve(r: SeenRequest) {
  if (r.path === "/sync/conversations" && r.method === "GET")
    return { json: [{ id: "c1", otherParticipants: [robin], lastMessageId: 3, lastReadMessageId: 1 }] };
  if (r.path === "/sync/channels" && r.method === "GET")
    return { json: [{ id: "ch1", name: "general", isPrivate: false, isMember: true, mentionCount: 2, lastMessageId: 9, lastReadMessageId: 9 }] };
  if (r.path === "/sync/admins") return { json: [] };
  if (r.path === "/sync/messages" && r.method === "GET")
    return { json: [1, 2, 3].map((id) => ({ id, senderEmail: id === 2 ? ME : robin.email, body: `hello ${id}`, createdAt: T0 + id * 60_000, reactions: [] })) };
  if (r.path === "/sync/channels/ch1/members") return { json: [robin, { email: ME, firstName: "Me", lastName: "Self" }] };
  if (r.path === "/sync/channels/ch1/messages" && r.method === "GET") return { json: [] };
  if (r.path.endsWith("/messages") && r.method === "POST") return { json: { id: ++sentId, createdAt: T0 + 3_600_000, attachments: [], removedUnfurlUrls: [] } };
  return { json: {} };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

function field() {
  return document.querySelector(".sync-composer-field") as HTMLTextAreaElement;
}

function type(text: string) {
  const f = field();
  fireEvent.change(f, { target: { value: text, selectionStart: text.length, selectionEnd: text.length } });
}

const bodies = () => [...document.querySelectorAll(".sync-message .sync-body")].map((b) => b.textContent);

beforeEach(() => {
  fake = startSyncPage();
  fake.reply = serve;
  stubUploads();
  resetTypingClockForTests();
});
afterEach(() => {
  endSyncPage();
});

describe("the Sync tab", () => {
  it("signed out shows only the sign-in card", () => {
    const p = props({ tokenExists: false, authenticating: true });
    render(<SyncTab {...p} />);
    expect(screen.getByText("Sign in with your Google Account to join channels and message other Lumenfold users.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Authorizing..." }) as HTMLButtonElement).disabled).toBe(true);
    expect(fake.requests).toHaveLength(0);
  });

  it("lists the threads, counts the unread, opens a conversation and marks it read", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    expect(SyncCache.syncTabMounted).toBe(true);
    // after the last read message (1) only "hello 3" is another's; the channel mentions add 2
    expect(SyncCache.unreadCount).toBe(3);
    expect(document.querySelector('.sync-conversation[data-id="c1"] .sync-pill')!.textContent).toBe("1");
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3"]);
    expect(document.querySelector(".sync-new-divider")).not.toBeNull();
    expect(SyncCache.activeThreadKey).toBe("dm:c1");
    expect(fake.sent("/sync/messages/read").map((r) => JSON.parse(r.body))).toEqual([{ conversationId: "c1", userEmail: ME, upToMessageId: 3 }]);
    expect(SyncCache.unreadCount).toBe(2);
    expect(SyncCache.getCachedMessages("dm:c1")).toHaveLength(3);
  });

  it("a live message in a closed conversation adds one to its count, the user's own none, and opening clears it", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    const pill = () => document.querySelector('.sync-conversation[data-id="c1"] .sync-pill')?.textContent ?? null;
    expect(pill()).toBe("1");
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: 60, senderEmail: robin.email, body: "one", createdAt: T0 + 3_600_000 }));
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: 61, senderEmail: ME, body: "mine", createdAt: T0 + 3_700_000 }));
    expect(pill()).toBe("2");
    expect(SyncCache.unreadCount).toBe(4);
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    expect(pill()).toBeNull();
    expect(SyncCache.unreadCount).toBe(2);
  });

  it("shows a sent message once even when its live echo arrives", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    type("new one");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    const posted = fake.requests.filter((r) => r.path === "/sync/messages" && r.method === "POST").map((r) => JSON.parse(r.body));
    expect(posted).toEqual([{ conversationId: "c1", senderEmail: ME, body: "new one", attachmentIds: [], removedUnfurlUrls: [] }]);
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: sentId, senderEmail: ME, body: "new one", createdAt: T0 + 3_600_000 }));
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: 50, senderEmail: robin.email, body: "live", createdAt: T0 + 3_700_000 }));
    expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3", "new one", "live"]);
    expect(field().value).toBe("");
  });

  it("a failed send keeps the text marked not sent, and Retry sends it once; an attachment without a name draws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    fake.reply = (r) => (r.method === "POST" && r.path === "/sync/messages" ? "network-error" : serve(r));
    type("are you there?");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(field().value).toBe("are you there?");
    expect(document.querySelector(".sync-not-sent")?.textContent).toContain("Not sent — check your connection.");
    expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3"]);

    // the service is back, and answers with an attachment record missing its name
    fake.reply = (r) =>
      r.method === "POST" && r.path === "/sync/messages"
        ? { json: { id: ++sentId, createdAt: T0 + 3_600_000, attachments: [{ id: "att-1", mimeType: "image/png" }], removedUnfurlUrls: [] } }
        : serve(r);
    const before = fake.requests.length;
    fireEvent.click(document.querySelector(".sync-retry-send")!);
    await settle();
    expect(fake.requests.slice(before).filter((r) => r.method === "POST" && r.path === "/sync/messages")).toHaveLength(1);
    expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3", "are you there?"]);
    expect(field().value).toBe("");
    expect(document.querySelector(".sync-not-sent")).toBeNull();
    expect(document.querySelector(".row-failed")).toBeNull();
  });

  // (case, the first attempt stored?, the read-back before Retry fails?, POSTs after Retry, shown after Retry)
  it.each([
    ["stored, its answer lost: Retry finds it and posts nothing", true, false, 0, "sent"],
    ["never stored: Retry posts it once", false, false, 1, "sent"],
    ["the read-back fails too: still not sent, nothing posted", true, true, 0, "not sent"],
  ])("a send without an answer shows as sending at once and as not sent after the bound; %s", async (_c, stored, readFails, posts, after) => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    vi.useFakeTimers();
    const kept: { id: number; senderEmail: string; body: string; createdAt: number; reactions: never[] }[] = [];
    const listing = { json: [1, 2, 3].map((id) => ({ id, senderEmail: id === 2 ? ME : robin.email, body: `hello ${id}`, createdAt: T0 + id * 60_000, reactions: [] })) };
    // the service hangs: it stores the message (or not) and its answer never comes
    fake.reply = (r) => {
      if (r.method === "POST" && r.path === "/sync/messages") {
        if (stored) kept.push({ id: 200, senderEmail: ME, body: JSON.parse(r.body).body, createdAt: T0 + 3_600_000, reactions: [] });
        return new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))));
      }
      return serve(r);
    };
    type("are you there?");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(document.querySelector(".sync-sending")?.textContent).toBe("are you there?Sending…");
    expect(document.querySelector(".sync-not-sent")).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    expect(document.querySelector(".sync-sending")).toBeNull();
    expect(document.querySelector(".sync-not-sent")?.textContent).toBe("are you there?Not sent — check your connection.Retry");
    expect(field().value).toBe("are you there?");

    fake.reply = (r) => {
      if (r.method === "GET" && r.path === "/sync/messages") return readFails ? "network-error" : { json: [...listing.json, ...kept] };
      return serve(r);
    };
    const before = fake.requests.length;
    fireEvent.click(document.querySelector(".sync-retry-send")!);
    await settle();
    vi.useRealTimers();
    const since = fake.requests.slice(before);
    expect(since[0]).toMatchObject({ method: "GET", path: "/sync/messages" });
    expect(since.filter((r) => r.method === "POST" && r.path === "/sync/messages")).toHaveLength(posts);
    if (after === "sent") {
      expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3", "are you there?"]);
      expect(field().value).toBe("");
      expect(document.querySelector(".sync-not-sent")).toBeNull();
    } else {
      expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3"]);
      expect(document.querySelector(".sync-not-sent")).not.toBeNull();
    }
  });

  it("a send left without an answer after the user moved to a channel stays with its conversation", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    vi.useFakeTimers();
    fake.reply = (r) =>
      r.method === "POST" && r.path === "/sync/messages"
        ? new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))))
        : serve(r);
    type("are you there?");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    fireEvent.click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    vi.useRealTimers();
    expect(field().value).toBe("");
    expect(document.querySelector(".sync-not-sent")).toBeNull();
    expect(document.querySelector(".sync-sending")).toBeNull();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    // the text was nowhere while away; back in its conversation it is in its row and in the field
    expect(document.querySelector(".sync-not-sent")?.textContent).toBe("are you there?Not sent — check your connection.Retry");
    expect(field().value).toBe("are you there?");
  });

  it("a send whose answer is late but whose live echo arrives is sent, never marked not sent", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    fake.reply = (r) => (r.method === "POST" && r.path === "/sync/messages" ? new Promise(() => {}) : serve(r));
    type("on my way");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(document.querySelector(".sync-sending")).not.toBeNull();
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: 300, senderEmail: ME, body: "on my way", createdAt: T0 + 3_600_000 }));
    await settle();
    expect(document.querySelector(".sync-sending")).toBeNull();
    expect(document.querySelector(".sync-not-sent")).toBeNull();
    expect(bodies()).toEqual(["hello 1", "hello 2", "hello 3", "on my way"]);
  });

  it("a thread that cannot load says so, and a lost live socket shows a quiet line", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.reply = (r) => (r.method === "GET" && r.path === "/sync/messages" ? "network-error" : serve(r));
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    expect(document.querySelector(".sync-load-error")?.textContent).toBe("Couldn't load this conversation — check your connection.");
    expect(document.querySelector(".sync-reconnecting")).toBeNull();
    act(() => {
      SyncCache.socketDown = true;
      SyncCache.emitChange();
    });
    expect(document.querySelector(".sync-reconnecting")?.textContent).toBe("Reconnecting to chat…");
    act(() => {
      SyncCache.socketDown = false;
      SyncCache.emitChange();
    });
    expect(document.querySelector(".sync-reconnecting")).toBeNull();
  });

  it("a list that cannot load says so in place of its empty text, keeps a cached list, and Retry loads it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const down = (r: SeenRequest) => (r.method === "GET" && (r.path === "/sync/conversations" || r.path === "/sync/channels") ? "network-error" : serve(r));
    fake.reply = (r) => (r.path === "/sync/channels" ? { status: 500, json: { error: "boom" } } : down(r));
    render(<SyncTab {...props()} />);
    await settle();
    const errors = () => [...document.querySelectorAll(".sync-list-error")].map((e) => e.textContent);
    expect(errors()).toEqual(["Couldn't load channels — check your connection. Retry", "Couldn't load conversations — check your connection. Retry"]);
    expect(screen.queryByText("No conversations yet.")).toBeNull();
    expect(screen.queryByText("No channels yet — browse to join one.")).toBeNull();

    fake.reply = serve;
    fireEvent.click(document.querySelector('.sync-list-error[data-list="conversations"] .sync-list-retry')!);
    await settle();
    expect(errors()).toEqual(["Couldn't load channels — check your connection. Retry"]);
    expect(document.querySelector('.sync-conversation[data-id="c1"]')).not.toBeNull();
    fireEvent.click(document.querySelector('.sync-list-error[data-list="channels"] .sync-list-retry')!);
    await settle();
    expect(errors()).toEqual([]);
    expect(document.querySelector('.sync-channel[data-id="ch1"]')).not.toBeNull();

    // a later reload that fails keeps the list shown, with the line
    fake.reply = down;
    act(() => SyncCache.ingestLiveMessage({ type: "sync_unread_changed" }));
    await settle();
    expect(errors()).toHaveLength(2);
    expect(document.querySelector('.sync-conversation[data-id="c1"]')).not.toBeNull();
    expect(document.querySelector('.sync-channel[data-id="ch1"]')).not.toBeNull();
  });

  it.each([
    ["the selection as its text", 4, 8, "", "see [docs](https://x.com/d) now"],
    ["the typed text", 4, 8, "the guide", "see [the guide](https://x.com/d) now"],
    ["the link itself with no text", 4, 4, "", "see [https://x.com/d](https://x.com/d)docs now"],
  ])("Insert Link puts in %s", async (_what, start, end, display, expected) => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    type("see docs now");
    field().setSelectionRange(start, end);
    fireEvent.click(screen.getByRole("button", { name: "Link" }));
    const dialog = screen.getByRole("dialog", { name: "Insert Link" });
    const text = dialog.querySelector(".sync-link-text") as HTMLInputElement;
    expect(text.value).toBe(field().value.slice(start, end));
    expect((screen.getByText("Insert") as HTMLButtonElement).disabled).toBe(true);
    if (display) fireEvent.change(text, { target: { value: display } });
    fireEvent.change(dialog.querySelector(".sync-link-url")!, { target: { value: " https://x.com/d " } });
    fireEvent.keyDown(dialog.querySelector(".sync-link-url")!, { key: "Enter" });
    expect(screen.queryByRole("dialog", { name: "Insert Link" })).toBeNull();
    expect(field().value).toBe(expected);
  });

  it("refuses a file over the limit, uploads the other and blocks sending until it is done", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [sized("huge.mov", 300_000_000, "video/quicktime"), sized("plan.pdf", 10_000_000)] } });
    await settle();
    expect(screen.getByRole("alert").textContent).toBe('"huge.mov" is too large — the limit is 250MB.');
    expect(FakeXhr.all).toHaveLength(1);
    expect(FakeXhr.all[0].url).toBe("http://notify.test/sync/attachments?uploaderEmail=me%40x.com&name=plan.pdf&type=application%2Fpdf");
    FakeXhr.all[0].progress(60);
    expect(document.querySelector(".sync-pending-progress")!.textContent).toBe("60%");
    type("see file");
    const send = document.querySelector(".sync-send") as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(fake.requests.filter((r) => r.path === "/sync/messages" && r.method === "POST")).toHaveLength(0);
    FakeXhr.all[0].finish(200, { id: "att-9" });
    await settle();
    expect(send.disabled).toBe(false);
    fireEvent.click(send);
    await settle();
    const posted = fake.requests.filter((r) => r.path === "/sync/messages" && r.method === "POST").map((r) => JSON.parse(r.body));
    expect(posted[0]).toMatchObject({ body: "see file", attachmentIds: ["att-9"] });
    expect(document.querySelector(".sync-pending")).toBeNull();
  });

  it("sends only the mentions still in the text", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await settle();
    type("hi @ro");
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["@Robin Hart"]);
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field().value).toBe("hi @Robin Hart ");
    type("hi Robin, @everyone");
    fireEvent.keyDown(field(), { key: "Escape" });
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    const posted = fake.requests.filter((r) => r.path === "/sync/channels/ch1/messages" && r.method === "POST").map((r) => JSON.parse(r.body));
    expect(posted).toEqual([{ senderEmail: ME, body: "hi Robin, @everyone", attachmentIds: [], removedUnfurlUrls: [], mentionedEmails: [], mentionsEveryone: true }]);
  });

  it("applies live edits, reactions and a cleared channel", async () => {
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message_updated", conversationId: "c1", id: 1, body: "edited", editedAt: T0 + 5 }));
    act(() => SyncCache.ingestLiveMessage({ type: "chat_reaction_changed", conversationId: "c1", messageId: 3, reactions: [{ emoji: "👍", emails: [ME, robin.email] }] }));
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message_updated", conversationId: "c1", id: 2, body: "", deletedAt: T0 + 6 }));
    // channels and other conversations number their messages apart: their changes stay there
    act(() => SyncCache.ingestLiveMessage({ type: "channel_message_updated", channelId: "ch1", id: 1, body: "channel edit", editedAt: T0 + 7 }));
    act(() => SyncCache.ingestLiveMessage({ type: "channel_reaction_changed", channelId: "ch1", messageId: 3, reactions: [] }));
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message_updated", conversationId: "c2", id: 3, body: "elsewhere", editedAt: T0 + 8 }));
    expect(bodies()).toEqual(["edited (edited)", "hello 3"]);
    expect(document.querySelector(".sync-deleted")!.textContent).toBe("This message was deleted");
    const reaction = document.querySelector(".sync-reaction") as HTMLButtonElement;
    expect([reaction.textContent, reaction.getAttribute("aria-pressed"), reaction.title]).toEqual(["👍 2", "true", "Me Self, Robin Hart"]);
  });

  it("draws only the rows near the view of a long thread", async () => {
    fake.reply = (r) =>
      r.path === "/sync/messages" && r.method === "GET"
        ? { json: Array.from({ length: 3000 }, (_, i) => ({ id: i + 1, senderEmail: robin.email, body: `m${i + 1}`, createdAt: T0 + i * 600_000 })) }
        : serve(r);
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    const drawn = document.querySelectorAll(".sync-message").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(300);
  });

  it("a Page Up from the bottom is not taken back by the late jumps to the bottom of a thread just opened", async () => {
    // the list as a browser has it: 10,000 px of rows in a 4,000 px view, the offset kept inside and each move reported
    const top = new WeakMap<Element, number>();
    const own = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    const isList = (el: Element) => el.classList.contains("sync-message-list");
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", { configurable: true, get() { return isList(this) ? 10_000 : 0; } });
    Object.defineProperty(HTMLElement.prototype, "scrollTop", {
      configurable: true,
      get() { return isList(this) ? top.get(this) ?? 0 : own.get!.call(this); },
      set(v: number) {
        if (!isList(this)) return own.set!.call(this, v);
        top.set(this, Math.max(0, Math.min(v, 6_000)));
        this.dispatchEvent(new Event("scroll"));
      },
    });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    vi.useFakeTimers();
    try {
      render(<SyncTab {...props()} />);
      await settle();
      fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
      await settle();
      const list = document.querySelector(".sync-message-list") as HTMLDivElement;
      expect(list.scrollTop).toBe(6_000);
      list.scrollTop = 5_998; // the first step of the smooth scroll
      for (const cb of frames.splice(0)) act(() => cb(0));
      await act(async () => void vi.advanceTimersByTime(280));
      expect(list.scrollTop).toBe(5_998);
    } finally {
      vi.useRealTimers();
      delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
      delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop;
    }
  });

  it("opens a message's replies, sends one and takes a live one", async () => {
    fake.reply = (r) => {
      if (r.path === "/sync/messages" && r.method === "GET")
        return { json: [{ id: 3, senderEmail: robin.email, body: "root", createdAt: T0, replyCount: 1, lastReplyAt: T0 + 1 }] };
      if (r.path === "/sync/messages/3/thread")
        return { json: { root: { id: 3, senderEmail: robin.email, body: "root", createdAt: T0, replyCount: 1 }, replies: [{ id: 4, senderEmail: robin.email, body: "first reply", createdAt: T0 + 1, replyToId: 3 }] } };
      return serve(r);
    };
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    fireEvent.click(document.querySelector(".sync-reply-summary")!);
    await settle();
    const replies = () => [...document.querySelectorAll(".sync-reply-pane .sync-reply .sync-body")].map((e) => e.textContent);
    expect(replies()).toEqual(["root", "first reply"]);
    const fieldEl = document.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(fieldEl, { target: { value: "my reply" } });
    fireEvent.keyDown(fieldEl, { key: "Enter" });
    await settle();
    const posted = fake.requests.filter((r) => r.path === "/sync/messages" && r.method === "POST").map((r) => JSON.parse(r.body));
    expect(posted).toEqual([{ conversationId: "c1", senderEmail: ME, body: "my reply", replyToId: 3, attachmentIds: [], removedUnfurlUrls: [] }]);
    expect(document.querySelector(".sync-message .sync-reply-summary")!.textContent).toMatch(/^2 replies/);
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: 60, replyToId: 3, senderEmail: robin.email, body: "live reply", createdAt: T0 + 9, rootReplyCount: 3 }));
    expect(replies()).toEqual(["root", "first reply", "my reply", "live reply"]);
    expect(document.querySelector(".sync-reply-count")!.textContent).toBe("3 replies");
    expect(bodies()).toEqual(["root"]);
    fireEvent.click(screen.getByRole("button", { name: "Close thread" }));
    expect(document.querySelector(".sync-reply-pane")).toBeNull();
  });

  it("a reply without an answer shows as sending, then as not sent with Retry, and Retry posts it once", async () => {
    const thread = { json: { root: { id: 3, senderEmail: robin.email, body: "root", createdAt: T0, replyCount: 0 }, replies: [] as object[] } };
    const base = (r: Parameters<typeof serve>[0]) => {
      if (r.path === "/sync/messages" && r.method === "GET") return { json: [{ id: 3, senderEmail: robin.email, body: "root", createdAt: T0, replyCount: 0 }] };
      if (r.path === "/sync/messages/3/thread") return thread;
      return serve(r);
    };
    fake.reply = base;
    render(<SyncTab {...props()} />);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
    fireEvent.click(document.querySelector('.sync-message button[title="Reply in thread"]')!);
    await settle();
    vi.useFakeTimers();
    // the service hangs and stores nothing
    fake.reply = (r) =>
      r.method === "POST" && r.path === "/sync/messages"
        ? new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))))
        : base(r);
    const fieldEl = () => document.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(fieldEl(), { target: { value: "still there?" } });
    fireEvent.keyDown(fieldEl(), { key: "Enter" });
    await settle();
    expect(document.querySelector(".sync-reply-sending")?.textContent).toBe("still there?Sending…");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    expect(document.querySelector(".sync-reply-sending")).toBeNull();
    expect(document.querySelector(".sync-reply-not-sent")?.textContent).toBe("still there?Not sent — check your connection.Retry");
    expect(fieldEl().value).toBe("still there?");
    vi.useRealTimers();
    // the pane closed and opened again: the text waits in its thread
    fireEvent.click(document.querySelector('button[title="Close thread"]')!);
    await settle();
    expect(document.querySelector(".sync-reply-field")).toBeNull();
    fireEvent.click(document.querySelector('.sync-message button[title="Reply in thread"]')!);
    await settle();
    expect(document.querySelector(".sync-reply-not-sent")?.textContent).toBe("still there?Not sent — check your connection.Retry");
    expect(fieldEl().value).toBe("still there?");
    vi.useFakeTimers();

    fake.reply = base;
    const before = fake.requests.length;
    fireEvent.click(document.querySelector(".sync-reply-retry-send")!);
    await settle();
    vi.useRealTimers();
    const since = fake.requests.slice(before);
    expect(since[0]).toMatchObject({ method: "GET", path: "/sync/messages/3/thread" });
    expect(since.filter((r) => r.method === "POST" && r.path === "/sync/messages")).toHaveLength(1);
    expect(document.querySelector(".sync-reply-not-sent")).toBeNull();
    expect(fieldEl().value).toBe("");
  });
});
