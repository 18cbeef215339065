// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import SyncTab, { type SyncTabProps } from "./SyncTab";
import { tabProps, ME, robin, T0, startSyncPage, endSyncPage } from "./syncTestKit";
import { SyncCache } from "./syncCache";
import { UNREAD_PAGE } from "./syncApi";
import { resetTypingClockForTests } from "./Composer";
import { cachedPreview, resetLinkPreviewsForTests } from "./linkPreviews";
import type { FakeAccount, Reply, SeenRequest } from "../test/fakeAccount";

const LINK_A = "https://example.com/a";
const LINK_B = "https://example.org/b";
const LINK_C = "https://example.net/c";

const props = (over: Partial<SyncTabProps> = {}) => tabProps(false, over);

const msg = (id: number, body: string, senderEmail = robin.email, extra = {}) => ({ id, senderEmail, body, createdAt: T0 + id * 60_000, reactions: [], ...extra });

// An answer that never comes; the request fails as the web view's does when it is cancelled.
function hanging(r: SeenRequest): Promise<Reply> {
  return new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError"))));
}

let fake: FakeAccount;
let routes: Record<string, (r: SeenRequest) => Reply | Promise<Reply>>;

function serve(r: SeenRequest): Reply | Promise<Reply> {
  const own = routes[`${r.method} ${r.path}`];
  if (own) return own(r);
  if (r.path === "/sync/conversations") return { json: [{ id: "c1", otherParticipants: [robin], lastMessageId: 3, lastReadMessageId: 1 }] };
  if (r.path === "/sync/channels" && r.method === "GET")
    return { json: [{ id: "ch1", name: "general", isPrivate: false, isMember: true, mentionCount: 0, lastMessageId: 200, lastReadMessageId: 150 }] };
  if (r.path === "/sync/admins") return { json: [] };
  if (r.path === "/sync/channels/ch1/members") return { json: [robin, { email: ME, firstName: "Me", lastName: "Self" }] };
  if (r.path === "/sync/messages" && r.method === "GET") return { json: [msg(1, "hello 1"), msg(2, "hello 2", ME), msg(3, "hello 3")] };
  if (r.path.endsWith("/messages") && r.method === "POST") return { json: { id: 500, createdAt: T0 + 3_600_000, attachments: [], removedUnfurlUrls: [] } };
  return { json: {} };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

async function tick(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

const searches = () => fake.sent("/sync/search");
const searchField = () => document.querySelector(".sync-search-field") as HTMLInputElement;
const typeSearch = (q: string) => fireEvent.change(searchField(), { target: { value: q } });
const composerField = () => document.querySelector(".sync-composer-field") as HTMLTextAreaElement;
const typeComposer = (t: string) => fireEvent.change(composerField(), { target: { value: t, selectionStart: t.length, selectionEnd: t.length } });
const shownIds = () => [...document.querySelectorAll(".sync-message")].map((e) => Number(e.getAttribute("data-id")));
const cards = () => [...document.querySelectorAll(".sync-message .sync-link-card")].map((c) => c.getAttribute("data-url"));
const posts = (path: string) => fake.sent(path).filter((r) => r.method === "POST").map((r) => JSON.parse(r.body));

async function mount(over: Partial<SyncTabProps> = {}) {
  render(<SyncTab {...props(over)} />);
  await settle();
}

async function openSearch() {
  fireEvent.click(screen.getByTitle("Search messages"));
  await settle();
}

async function openConversation() {
  fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
  await settle();
}

const hit = (over: Record<string, unknown>) => ({
  kind: "dm", messageId: 2, conversationId: "c1", otherParticipants: [robin], senderName: "Robin Hart", senderEmail: robin.email, createdAt: T0, body: "found it", ...over,
});

beforeEach(() => {
  vi.useFakeTimers();
  fake = startSyncPage();
  routes = {};
  fake.reply = serve;
  resetTypingClockForTests();
  resetLinkPreviewsForTests();
});
afterEach(() => {
  endSyncPage();
  vi.useRealTimers();
});

describe("message search", () => {
  it("asks once, 500 ms after the last change, and a newer query cancels the one in flight", async () => {
    routes["GET /sync/search"] = (r) =>
      r.query.get("q") === "robin" ? { json: { results: [hit({ body: "robin found it" })], nextCursor: null, terms: ["robin"] } } : hanging(r);
    await mount();
    await openSearch();
    expect(document.activeElement).toBe(searchField());
    expect(screen.getByText("Search messages across every channel and DM.")).toBeTruthy();
    expect([...document.querySelectorAll(".sync-search-help li")].map((l) => l.textContent)).toEqual([
      "in:general — only that channel", "in:@robin — only that DM", "from:robin — only messages from them",
    ]);
    typeSearch("r");
    await tick(300);
    typeSearch("ro");
    await tick(300);
    typeSearch("rob");
    await tick(499);
    expect(searches()).toHaveLength(0);
    await tick(1);
    expect(searches().map((r) => [...r.query.entries()])).toEqual([[["user", ME], ["q", "rob"], ["limit", "25"]]]);
    expect(document.querySelector(".sync-search-spinner")).not.toBeNull();
    typeSearch("robin");
    expect(searches()[0].signal?.aborted).toBe(true);
    await tick(500);
    expect(searches().map((r) => r.query.get("q"))).toEqual(["rob", "robin"]);
    expect(document.querySelector(".sync-search-spinner")).toBeNull();
    const row = document.querySelector(".sync-search-result")!;
    expect(row.querySelector(".sync-search-where")!.textContent).toBe("DM: Robin Hart");
    expect(row.querySelector("mark")!.textContent).toBe("robin");
    expect(console.error).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".sync-search")).toBeNull();
  });

  it("is a full-screen panel with a back arrow on mobile", async () => {
    await mount({ isMobile: true });
    await openSearch();
    expect(document.querySelector(".sync-search-panel")).not.toBeNull();
    expect(document.querySelector(".sync-search-overlay")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(document.querySelector(".sync-search")).toBeNull();
  });

  it.each([
    ["no results", { json: { results: [], nextCursor: null, terms: [] } }, null],
    ["a refusal", { status: 500, json: { error: "index down" } }, "Search failed:"],
  ] as const)("shows %s as no results", async (_what, answer, logged) => {
    routes["GET /sync/search"] = () => answer;
    await mount();
    await openSearch();
    typeSearch("zzz");
    await tick(500);
    expect(document.querySelector(".sync-search-empty")!.textContent).toBe('No results for "zzz"');
    if (logged) expect(vi.mocked(console.error).mock.calls[0][0]).toBe(logged);
    else expect(console.error).not.toHaveBeenCalled();
  });

  it("appends the next page through Load more, and a file-only hit in a channel reads Sent a file", async () => {
    let later: (r: Reply) => void = () => {};
    routes["GET /sync/search"] = (r) =>
      r.query.get("cursor") === "p2"
        ? new Promise<Reply>((res) => (later = res))
        : { json: { results: [hit({ messageId: 1 })], nextCursor: "p2", terms: [] } };
    await mount();
    await openSearch();
    typeSearch("plan");
    await tick(500);
    fireEvent.click(screen.getByText("Load more"));
    await settle();
    expect((screen.getByText("Loading…") as HTMLButtonElement).disabled).toBe(true);
    later({ json: { results: [hit({ kind: "channel", messageId: 7, channelId: "ch1", channelName: "general", body: "" })], nextCursor: null, terms: [] } });
    await settle();
    expect(searches().map((r) => r.query.get("cursor"))).toEqual([null, "p2"]);
    const rows = [...document.querySelectorAll(".sync-search-result")];
    expect(rows.map((r) => r.getAttribute("data-id"))).toEqual(["1", "7"]);
    expect(rows[1].querySelector(".sync-search-where")!.textContent).toBe("in #general");
    expect(rows[1].querySelector(".sync-search-snippet")!.textContent).toBe("Sent a file");
    expect(document.querySelector(".sync-search-more")).toBeNull();
  });

  it("opens a reply hit in its conversation with the reply pane, the reply highlighted for 2.5 s", async () => {
    routes["GET /sync/search"] = () => ({ json: { results: [hit({ messageId: 4, replyToId: 3, body: "the reply" })], nextCursor: null, terms: [] } });
    routes["GET /sync/messages/3/thread"] = () => ({ json: { root: msg(3, "hello 3", robin.email, { replyCount: 1 }), replies: [msg(4, "the reply", robin.email, { replyToId: 3 })] } });
    await mount();
    await openSearch();
    typeSearch("reply");
    await tick(500);
    fireEvent.click(document.querySelector(".sync-search-result")!);
    await settle();
    expect(document.querySelector(".sync-search")).toBeNull();
    // the conversation's own page (the unread count reads its latest messages apart)
    expect(fake.sent("/sync/messages").filter((r) => r.method === "GET" && r.query.get("limit") !== String(UNREAD_PAGE)).map((r) => r.query.get("beforeId"))).toEqual([null]);
    expect(shownIds()).toEqual([1, 2, 3]);
    expect(document.querySelector(".sync-new-divider")).toBeNull();
    expect(document.querySelector(".sync-context-bar")).toBeNull();
    const reply = document.querySelector('.sync-reply-pane .sync-reply[data-id="4"]')!;
    expect(reply.classList.contains("sync-highlight")).toBe(true);
    expect(posts("/sync/messages/read")).toEqual([{ conversationId: "c1", userEmail: ME, upToMessageId: 3 }]);
    await tick(2_500);
    expect(document.querySelector(".sync-highlight")).toBeNull();
  });

  it("shows the page around a hit with Jump to latest, loads older pages there, and jumps back to the newest", async () => {
    const page = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => msg(from + i, `m${from + i}`));
    routes["GET /sync/search"] = () => ({ json: { results: [hit({ kind: "channel", messageId: 120, channelId: "ch1", channelName: "general" })], nextCursor: null, terms: [] } });
    routes["GET /sync/channels/ch1/messages"] = (r) => {
      const before = Number(r.query.get("beforeId") ?? 201);
      return { json: page(before - 50, before - 1) };
    };
    await mount();
    await openSearch();
    typeSearch("m120");
    await tick(500);
    fireEvent.click(document.querySelector(".sync-search-result")!);
    await settle();
    const asked = () => fake.sent("/sync/channels/ch1/messages").map((r) => [r.query.get("limit"), r.query.get("beforeId")]);
    expect(asked()).toEqual([["50", "121"]]);
    expect(screen.getByText("Jump to latest")).toBeTruthy();
    expect(document.querySelector(".sync-highlight .sync-message")!.getAttribute("data-id")).toBe("120");
    expect(document.querySelector(".sync-new-divider")).toBeNull();
    expect(SyncCache.getCachedMessages("channel:ch1")).toBeNull();
    expect(posts("/sync/channels/ch1/read")).toEqual([{ userEmail: ME, upToMessageId: 200 }]);
    const list = document.querySelector(".sync-message-list") as HTMLDivElement;
    list.scrollTop = 0;
    fireEvent.scroll(list);
    await settle();
    expect(asked()).toEqual([["50", "121"], ["50", "71"]]);
    fireEvent.click(screen.getByText("Jump to latest"));
    await settle();
    expect(asked().at(-1)).toEqual(["50", null]);
    expect(document.querySelector(".sync-context-bar")).toBeNull();
    expect(Math.max(...shownIds())).toBe(200);
    expect(SyncCache.getCachedMessages("channel:ch1")!.at(-1)!.id).toBe(200);
  });

  it("never puts a new message right after the page around a hit: a live one waits, a sent one brings the newest page", async () => {
    const page = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => msg(from + i, `m${from + i}`));
    routes["GET /sync/search"] = () => ({ json: { results: [hit({ kind: "channel", messageId: 120, channelId: "ch1", channelName: "general" })], nextCursor: null, terms: [] } });
    routes["GET /sync/channels/ch1/messages"] = (r) => {
      const before = Number(r.query.get("beforeId") ?? 0);
      return { json: before ? page(before - 50, before - 1) : [...page(152, 200), msg(500, "mine", ME)] };
    };
    await mount();
    await openSearch();
    typeSearch("m120");
    await tick(500);
    fireEvent.click(document.querySelector(".sync-search-result")!);
    await settle();
    act(() => SyncCache.ingestLiveMessage({ type: "channel_message", channelId: "ch1", ...msg(201, "live") }));
    await settle();
    expect(Math.max(...shownIds())).toBe(120);
    typeComposer("mine");
    fireEvent.keyDown(composerField(), { key: "Enter" });
    await settle();
    expect(fake.sent("/sync/channels/ch1/messages").filter((r) => r.method === "GET").at(-1)!.query.get("beforeId")).toBeNull();
    expect(document.querySelector(".sync-context-bar")).toBeNull();
    expect(shownIds().slice(-2)).toEqual([200, 500]);
  });

  it("shows the load error when the page around a hit fails, and a normal open leaves the context view", async () => {
    routes["GET /sync/search"] = () => ({ json: { results: [hit({ kind: "channel", messageId: 120, channelId: "ch1", channelName: "general" })], nextCursor: null, terms: [] } });
    routes["GET /sync/channels/ch1/messages"] = (r) => (r.query.get("beforeId") ? "network-error" : { json: [msg(199, "latest")] });
    await mount();
    await openSearch();
    typeSearch("m120");
    await tick(500);
    fireEvent.click(document.querySelector(".sync-search-result")!);
    await settle();
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toContain("Failed to load message context:");
    expect(screen.getByText("Couldn't load this conversation — check your connection.")).toBeTruthy();
    fireEvent.click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await settle();
    expect(document.querySelector(".sync-context-bar")).toBeNull();
    expect(shownIds()).toEqual([199]);
  });
});

describe("link previews", () => {
  it("asks once per link for all the messages and views that show it, and shows nothing for an empty or failed answer", async () => {
    routes["GET /sync/messages"] = () => ({
      json: [msg(1, `see ${LINK_A} and ${LINK_B}`), msg(2, `again ${LINK_A} ${LINK_C}`), msg(3, `gone ${LINK_A}`, robin.email, { removedUnfurlUrls: [LINK_A] })],
    });
    routes["GET /sync/link-preview"] = (r) => {
      const url = r.query.get("url");
      if (url === LINK_C) return "network-error";
      return url === LINK_A ? { json: { title: "Page A", description: "About A", imageUrl: "", siteName: "Example" } } : { json: { title: "", description: "", imageUrl: "" } };
    };
    await mount();
    await openConversation();
    expect(cards()).toEqual([LINK_A, LINK_A]);
    const card = document.querySelector(".sync-link-card")!;
    expect([card.querySelector(".sync-link-site")!.textContent, card.querySelector(".sync-link-title")!.textContent]).toEqual(["Example", "Page A"]);
    expect(card.querySelector(".sync-link-remove")).toBeNull();
    fireEvent.click(screen.getByTitle("Close"));
    await openConversation();
    expect(cards()).toEqual([LINK_A, LINK_A]);
    expect(fake.sent("/sync/link-preview").map((r) => r.query.get("url"))).toEqual([LINK_A, LINK_B, LINK_C]);
    expect([cachedPreview(LINK_B), cachedPreview(LINK_C)]).toEqual(["empty", "empty"]);
    fireEvent.click(document.querySelector(".sync-link-card")!);
    await settle();
    expect(fake.named("open_app_url")).toEqual([{ url: LINK_A, fallbackUrl: "" }]);
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(["Failed to load link preview:", "Failed to open link:"]);
  });

  it("a composer asks 500 ms after its link settles and cancels, without trace, a request for a link that changed", async () => {
    routes["GET /sync/link-preview"] = (r) => (r.query.get("url") === LINK_A ? hanging(r) : { json: { title: "B page", description: "", siteName: "Org" } });
    await mount();
    await openConversation();
    typeComposer(`look ${LINK_A}`);
    await tick(499);
    expect(fake.sent("/sync/link-preview")).toHaveLength(0);
    await tick(1);
    typeComposer(`look ${LINK_B}`);
    expect(fake.sent("/sync/link-preview")[0].signal?.aborted).toBe(true);
    await tick(500);
    expect(cachedPreview(LINK_A)).toBeUndefined();
    expect(console.error).not.toHaveBeenCalled();
    expect(document.querySelector(".sync-composer-link-card .sync-link-title")!.textContent).toBe("B page");
  });

  it("sends a dismissed composer link still in the text as removed, then forgets the dismissal", async () => {
    routes["GET /sync/link-preview"] = () => ({ json: { title: "Page A", description: "About A", siteName: "Example" } });
    routes["POST /sync/messages"] = (r) => ({ json: { id: 500 + posts("/sync/messages").length, createdAt: T0 + 3_600_000, attachments: [], removedUnfurlUrls: JSON.parse(r.body).removedUnfurlUrls } });
    await mount();
    await openConversation();
    typeComposer(`read ${LINK_A} now`);
    await tick(500);
    const card = document.querySelector(".sync-composer-link-card")!;
    expect(card.textContent).toContain("Example | About A");
    fireEvent.click(card.querySelector(".sync-link-remove")!);
    expect(document.querySelector(".sync-composer-link-card")).toBeNull();
    fireEvent.keyDown(composerField(), { key: "Enter" });
    await settle();
    typeComposer(`and ${LINK_A} again`);
    expect(document.querySelector(".sync-composer-link-card")).not.toBeNull();
    fireEvent.keyDown(composerField(), { key: "Enter" });
    await settle();
    expect(posts("/sync/messages").map((b) => b.removedUnfurlUrls)).toEqual([[LINK_A], []]);
    expect(cards()).toEqual([LINK_A]);
    expect(document.querySelector('.sync-message[data-id="501"] .sync-link-card')).toBeNull();
  });

  it("removes a preview at once, keeps the service's list, and puts it back when the removal fails", async () => {
    routes["GET /sync/messages"] = () => ({ json: [msg(2, `mine ${LINK_A} ${LINK_B}`, ME)] });
    routes["GET /sync/link-preview"] = (r) => ({ json: { title: `T ${r.query.get("url")}` } });
    let answer: (r: Reply) => void = () => {};
    routes["POST /sync/messages/2/unfurl-remove"] = () => new Promise<Reply>((res) => (answer = res));
    await mount();
    await openConversation();
    expect(cards()).toEqual([LINK_A, LINK_B]);
    const remove = (url: string) => fireEvent.click(document.querySelector(`.sync-link-card[data-url="${url}"] .sync-link-remove`)!);
    remove(LINK_A);
    expect(cards()).toEqual([LINK_B]);
    answer({ json: { removedUnfurlUrls: [LINK_A] } });
    await settle();
    remove(LINK_B);
    expect(cards()).toEqual([]);
    answer({ status: 403, json: { error: "not yours" } });
    await settle();
    expect(cards()).toEqual([LINK_B]);
    expect(posts("/sync/messages/2/unfurl-remove")).toEqual([{ requesterEmail: ME, url: LINK_A }, { requesterEmail: ME, url: LINK_B }]);
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(["Failed to remove link preview:"]);
    act(() => SyncCache.ingestLiveMessage({ type: "chat_link_unfurl_removed", conversationId: "c1", messageId: 2, removedUnfurlUrls: [LINK_A, LINK_B] }));
    expect(cards()).toEqual([]);
  });
});
