// @vitest-environment jsdom
// The message actions, the reply pane and the phone gestures of the Sync tab.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import SyncTab, { type SyncTabProps } from "./SyncTab";
import { tabProps, FakeXhr, ME, robin, T0, startSyncPage, stubUploads, endSyncPage } from "./syncTestKit";
import { SyncCache } from "./syncCache";
import { resetTypingClockForTests } from "./Composer";
import { EMOJI_GROUPS, QUICK_REACTIONS, placeUnder } from "./reactionPicker";
import { decideSwipe } from "./mobileGestures";
import type { FakeAccount, SeenRequest } from "../test/fakeAccount";


const props = (over: Partial<SyncTabProps> = {}) => tabProps(true, over);


let fake: FakeAccount;
let sentId = 100;
const image = { id: "img-1", fileName: "a.jpg", mimeType: "image/jpeg", sizeBytes: 2048 };

function serve(r: SeenRequest) {
  if (r.path === "/sync/conversations" && r.method === "GET") return { json: [{ id: "c1", otherParticipants: [robin], lastMessageId: 3, lastReadMessageId: 3 }] };
  if (r.path === "/sync/channels" && r.method === "GET") return { json: [] };
  if (r.path === "/sync/admins") return { json: [] };
  if (r.path === "/sync/messages" && r.method === "GET")
    return {
      json: [
        { id: 2, senderEmail: ME, body: "mine", createdAt: T0, reactions: [], attachments: [image] },
        { id: 3, senderEmail: robin.email, body: "root", createdAt: T0 + 60_000, reactions: [], replyCount: 1, lastReplyAt: T0 + 90_000 },
      ],
    };
  if (r.path === "/sync/messages/3/thread")
    return { json: { root: { id: 3, senderEmail: robin.email, body: "root", createdAt: T0 + 60_000, replyCount: 1 }, replies: [{ id: 4, senderEmail: robin.email, body: "first reply", createdAt: T0 + 90_000, replyToId: 3 }] } };
  if (r.path.endsWith("/react")) return { json: { reactions: [{ emoji: JSON.parse(r.body).emoji, emails: [ME] }] } };
  if (r.path === "/sync/messages" && r.method === "POST") return { json: { id: ++sentId, createdAt: T0 + 3_600_000, attachments: [], removedUnfurlUrls: [] } };
  return { json: {} };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}
const wait = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));
const posts = (path: string) => fake.requests.filter((r) => r.path === path && r.method === "POST").map((r) => JSON.parse(r.body));
const row = (id: number) => document.querySelector(`.sync-message[data-id="${id}"]`) as HTMLElement;
const sheet = () => document.querySelector(".sync-sheet");
const sheetButtons = () => [...document.querySelectorAll(".sync-sheet .sync-sheet-button")].map((b) => b.textContent);

async function openConversation(over: Partial<SyncTabProps> = {}) {
  render(<SyncTab {...props(over)} />);
  await settle();
  fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
  await settle();
}

async function openPane() {
  fireEvent.click(row(3).querySelector(".sync-reply-summary")!);
  await settle();
}

beforeEach(() => {
  fake = startSyncPage();
  fake.reply = serve;
  stubUploads();
  resetTypingClockForTests();
});
afterEach(() => {
  endSyncPage();
});

describe("the reaction picker", () => {
  it("holds the quick reactions and, behind More emoji, four groups of 7 columns", async () => {
    await openConversation();
    const bar = row(3).querySelector(".sync-hover-bar")!;
    expect([...bar.querySelectorAll("button")].map((b) => b.title)).toEqual(["React", "Reply in thread", "More"]);
    fireEvent.click(bar.querySelector('button[title="React"]')!);
    const picker = document.querySelector(".sync-picker-popover .sync-reaction-picker")!;
    expect([...picker.querySelectorAll(".sync-quick-reactions .sync-emoji")].map((b) => b.textContent)).toEqual(QUICK_REACTIONS);
    expect(picker.querySelector(".sync-emoji-grid")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "More emoji" }));
    const groups = [...picker.querySelectorAll(".sync-emoji-group")];
    expect(groups.map((g) => [g.querySelector("h4")!.textContent, g.querySelectorAll("button").length])).toEqual([
      ["Smileys", 53], ["Gestures", 20], ["Hearts", 17], ["Objects & Symbols", 27],
    ]);
    expect(EMOJI_GROUPS[0].emoji.filter((e) => e === "😅")).toHaveLength(2);
    expect((groups[0].querySelector("div") as HTMLElement).style.gridTemplateColumns).toBe("repeat(7, 36px)");
    fireEvent.click([...groups[3].querySelectorAll("button")].find((b) => b.textContent === "🚀")!);
    await settle();
    expect(posts("/sync/messages/3/react")).toEqual([{ requesterEmail: ME, emoji: "🚀" }]);
    expect(row(3).querySelector(".sync-reaction")!.textContent).toBe("🚀 1");
    expect(document.querySelector(".sync-picker-popover")).toBeNull();
  });

  it.each([
    ["under the button", { left: 100, right: 130, top: 50, bottom: 80 }, { left: 100, top: 84, maxHeight: 676 }],
    ["pulled in from the right edge", { left: 950, right: 980, top: 50, bottom: 80 }, { left: 692, top: 84, maxHeight: 676 }],
    ["above the button, growing upward, near the bottom", { left: 100, right: 130, top: 500, bottom: 530 }, { left: 100, bottom: 272, maxHeight: 488 }],
    ["under the button, scrolling, where below has more room", { left: 100, right: 130, top: 300, bottom: 330 }, { left: 100, top: 334, maxHeight: 426 }],
  ])("a popover of 300 x 440 sits %s, inside the window", (_what, anchor, want) => {
    expect(placeUnder(anchor, { width: 300, height: 440 }, { width: 1000, height: 768 })).toEqual(want);
  });

  it("offers Copy text, Edit and Delete under More only where they apply", async () => {
    await openConversation();
    const more = (id: number) => {
      fireEvent.click(row(id).querySelector('.sync-hover-bar button[title="More"]')!);
      const items = [...document.querySelectorAll(".sync-more-menu [role=menuitem]")].map((b) => b.textContent!.trim());
      fireEvent.mouseDown(document.body);
      return items;
    };
    expect(more(2)).toEqual(["⧉ Copy text", "✎ Edit", "🗑 Delete"]);
    expect(more(3)).toEqual(["⧉ Copy text"]);
  });
});

describe("the reply pane", () => {
  it("sends a reply with its attachment once, counts it on the root and reacts in the pane", async () => {
    await openConversation();
    await openPane();
    const pane = document.querySelector(".sync-reply-pane")!;
    expect([...pane.querySelectorAll(".sync-reply .sync-body")].map((b) => b.textContent)).toEqual(["root", "first reply"]);
    expect((pane.querySelector(".sync-reply-field") as HTMLTextAreaElement).placeholder).toBe("Reply...");
    expect(pane.querySelector(".sync-toolbar")).not.toBeNull();
    // the root's buttons are always there, without a hover
    expect([...pane.querySelectorAll(".sync-reply-root .sync-pane-actions button")].map((b) => b.getAttribute("title"))).toEqual(["React", "More"]);

    fireEvent.change(pane.querySelector('input[type="file"]')!, { target: { files: [new File(["x"], "plan.pdf", { type: "application/pdf" })] } });
    await settle();
    const field = pane.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "see the plan" } });
    expect((pane.querySelector(".sync-reply-send") as HTMLButtonElement).disabled).toBe(true);
    FakeXhr.all[0].finish(200, { id: "att-5" });
    await settle();
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(posts("/sync/messages")).toEqual([{ conversationId: "c1", senderEmail: ME, body: "see the plan", replyToId: 3, attachmentIds: ["att-5"], removedUnfurlUrls: [] }]);
    expect(pane.querySelector(".sync-pending")).toBeNull();
    act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id: sentId, replyToId: 3, senderEmail: ME, body: "see the plan", createdAt: T0 + 3_600_000, rootReplyCount: 2 }));
    expect([...pane.querySelectorAll(".sync-reply .sync-body")].map((b) => b.textContent)).toEqual(["root", "first reply", "see the plan"]);
    expect(row(3).querySelector(".sync-reply-summary")!.textContent).toMatch(/^2 replies/);
    expect(pane.querySelector(".sync-reply-count")!.textContent).toBe("2 replies");

    fireEvent.click(pane.querySelector('.sync-reply-root button[title="React"]')!);
    fireEvent.click([...document.querySelectorAll(".sync-picker-popover .sync-emoji")].find((b) => b.textContent === "🎉")!);
    await settle();
    expect(pane.querySelector(".sync-reply-root .sync-reaction")!.textContent).toBe("🎉 1");
    expect(row(3).querySelector(".sync-reaction")!.textContent).toBe("🎉 1");

    // closing keeps the sent upload on the service
    fireEvent.click(screen.getByRole("button", { name: "Close thread" }));
    expect(posts("/sync/attachments/att-5/delete")).toEqual([]);
  });

  // (the conversation column's width, where the pane goes)
  it.each([
    [1000, "side"],
    [719, "cover"],
  ])("at a column %i px wide the reply pane sits %s and never over part of the conversation", async (width, layout) => {
    Object.defineProperty(HTMLElement.prototype, "clientWidth", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("sync-chat") ? width : 0;
      },
    });
    try {
      await openConversation();
      await openPane();
      const pane = document.querySelector(".sync-reply-pane") as HTMLElement;
      expect(pane.dataset.layout).toBe(layout);
      // beside: a column of its own after the conversation's, whose composer stays in its own column
      expect(pane.parentElement!.classList.contains("sync-chat")).toBe(true);
      expect(pane.contains(document.querySelector(".sync-composer"))).toBe(false);
      if (layout === "side") {
        expect(pane.style.position).toBe("relative");
        expect(pane.previousElementSibling!.classList.contains("sync-conversation-pane")).toBe(true);
        expect(pane.querySelector(".sync-reply-back")).toBeNull();
      } else {
        // over the whole conversation, with its own way back
        expect(pane.style.position).toBe("absolute");
        expect(pane.style.inset).toBe("0px");
        fireEvent.click(screen.getByRole("button", { name: "Back to conversation" }));
        expect(document.querySelector(".sync-reply-pane")).toBeNull();
      }
    } finally {
      delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
    }
  });

  it("counts a reply once when the service's live echo comes before the send's answer", async () => {
    fake.reply = (r) => {
      if (r.path === "/sync/messages" && r.method === "POST") {
        const id = ++sentId;
        SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", id, replyToId: 3, senderEmail: ME, body: "echoed", createdAt: T0 + 3_600_000, rootReplyCount: 2, rootLastReplyAt: T0 + 3_600_000 });
        return { json: { id, createdAt: T0 + 3_600_000, attachments: [], removedUnfurlUrls: [] } };
      }
      return serve(r);
    };
    await openConversation();
    await openPane();
    const pane = document.querySelector(".sync-reply-pane")!;
    const field = pane.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "echoed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect([...pane.querySelectorAll(".sync-reply .sync-body")].map((b) => b.textContent)).toEqual(["root", "first reply", "echoed"]);
    expect(pane.querySelector(".sync-reply-count")!.textContent).toBe("2 replies");
    expect(row(3).querySelector(".sync-reply-summary")!.textContent).toMatch(/^2 replies/);
  });

  // (the reply list is read before the live reply?, the live reply comes before the list's answer?)
  it.each([
    [true, true],
    [true, false],
    [false, true],
    [false, false],
  ])("shows a live reply once whichever comes first, it or the reply list read before it (%s, %s)", async (readEarly, liveFirst) => {
    const thread = serve({ path: "/sync/messages/3/thread", method: "GET" } as SeenRequest).json as { root: unknown; replies: unknown[] };
    const live = { id: 50, senderEmail: robin.email, body: "meanwhile", createdAt: T0 + 3_600_000, replyToId: 3 };
    let answer: (() => void) | null = null;
    let stored = false;
    fake.reply = (r) => {
      if (r.path !== "/sync/messages/3/thread") return serve(r);
      const early = { ...thread, replies: stored ? [...thread.replies, live] : thread.replies };
      return new Promise((resolve) => (answer = () => resolve({ json: readEarly ? early : { ...thread, replies: [...thread.replies, live] } })));
    };
    await openConversation();
    await openPane();
    const echo = () => act(() => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", ...live, rootReplyCount: 2, rootLastReplyAt: live.createdAt }));
    stored = true;
    if (liveFirst) echo();
    act(() => answer!());
    await settle();
    if (!liveFirst) echo();
    await settle();
    const pane = document.querySelector(".sync-reply-pane")!;
    expect([...pane.querySelectorAll(".sync-reply .sync-body")].map((b) => b.textContent)).toEqual(["root", "first reply", "meanwhile"]);
  });

  it("edits a reply in the pane and puts the text back after a failed send", async () => {
    await openConversation();
    await openPane();
    fake.reply = (r) => (r.path === "/sync/messages" && r.method === "POST" ? { status: 500, json: { error: "down" } } : r.path.endsWith("/edit") ? { json: { editedAt: T0 + 5 } } : serve(r));
    const pane = document.querySelector(".sync-reply-pane")!;
    const reply = pane.querySelector('.sync-reply[data-id="4"]')!;
    fireEvent.click(reply.querySelector('button[title="More"]')!);
    expect([...document.querySelectorAll(".sync-more-menu [role=menuitem]")].map((b) => b.getAttribute("title"))).toEqual(["Copy text"]);
    fireEvent.mouseDown(document.body);
    const field = pane.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "lost?" } });
    fireEvent.click(pane.querySelector(".sync-reply-send")!);
    await settle();
    expect(field.value).toBe("lost?");
    expect(console.error).toHaveBeenCalledWith("Failed to send thread reply:", expect.anything());
  });

  it("a reply without an answer comes back after the bound, and sending it again takes the copy the service stored", async () => {
    await openConversation();
    await openPane();
    vi.useFakeTimers();
    let stored: { id: number; senderEmail: string; body: string; createdAt: number; replyToId: number } | null = null;
    fake.reply = (r) => {
      if (r.path === "/sync/messages" && r.method === "POST") {
        stored = { id: 9, senderEmail: ME, body: JSON.parse(r.body).body, createdAt: T0 + 100_000, replyToId: 3 };
        return new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))));
      }
      if (r.path === "/sync/messages/3/thread") {
        const a = serve(r) as { json: { root: unknown; replies: unknown[] } };
        return { json: { ...a.json, replies: [...a.json.replies, ...(stored ? [stored] : [])] } };
      }
      return serve(r);
    };
    const pane = document.querySelector(".sync-reply-pane")!;
    const field = pane.querySelector(".sync-reply-field") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "booked it" } });
    fireEvent.click(pane.querySelector(".sync-reply-send")!);
    await settle();
    expect(field.value).toBe("");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    vi.useRealTimers();
    expect(field.value).toBe("booked it");
    fireEvent.click(pane.querySelector(".sync-reply-send")!);
    await settle();
    await settle();
    expect(posts("/sync/messages")).toHaveLength(1);
    expect([...pane.querySelectorAll(".sync-reply .sync-body")].map((b) => b.textContent)).toEqual(["root", "first reply", "booked it"]);
    expect(field.value).toBe("");
  });

  it("deletes the reply composer's uploaded attachments when the pane closes", async () => {
    await openConversation();
    await openPane();
    const pane = document.querySelector(".sync-reply-pane")!;
    fireEvent.change(pane.querySelector('input[type="file"]')!, { target: { files: [new File(["x"], "a.png", { type: "image/png" }), new File(["y"], "b.png", { type: "image/png" })] } });
    await settle();
    FakeXhr.all[0].finish(200, { id: "att-9" });
    await settle();
    const aborted = vi.spyOn(FakeXhr.all[1], "abort");
    fireEvent.click(screen.getByRole("button", { name: "Close thread" }));
    await settle();
    expect(document.querySelector(".sync-reply-pane")).toBeNull();
    expect(posts("/sync/attachments/att-9/delete")).toEqual([{ requesterEmail: ME }]);
    expect(aborted).toHaveBeenCalled();
  });
});

describe("on the phone", () => {
  const touch = (el: Element, kind: "touchStart" | "touchMove" | "touchEnd", x: number, y: number) =>
    fireEvent[kind](el, { touches: kind === "touchEnd" ? [] : [{ clientX: x, clientY: y }], changedTouches: [{ clientX: x, clientY: y }] });

  it("a press of 450 ms opens the message's sheet and its lifting tap does nothing else; 400 ms does not", async () => {
    await openConversation({ isMobile: true });
    expect(row(2).querySelector(".sync-hover-bar")).toBeNull();
    // on the page's own clock: on a busy machine a real 400 ms wait can end after the press's 450
    vi.useFakeTimers();
    try {
      touch(row(2), "touchStart", 50, 50);
      await act(() => vi.advanceTimersByTimeAsync(400));
      touch(row(2), "touchEnd", 50, 50);
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(sheet()).toBeNull();
    } finally {
      vi.useRealTimers();
    }

    const thumb = row(2).querySelector(".sync-thumb")!;
    touch(thumb, "touchStart", 50, 50);
    await wait(470);
    expect(sheet()).not.toBeNull();
    expect([...document.querySelectorAll(".sync-sheet .sync-quick-reactions .sync-emoji")].map((b) => b.textContent)).toEqual(QUICK_REACTIONS);
    expect(sheetButtons()).toEqual(["Reply in thread", "Copy text", "Edit message", "Delete message"]);
    touch(thumb, "touchEnd", 50, 50);
    fireEvent.click(thumb);
    expect(document.querySelector(".sync-viewer")).toBeNull();
    // a plain tap later opens the viewer again
    fireEvent.click(thumb);
    expect(document.querySelector(".sync-viewer")).not.toBeNull();
  });

  it("moving the finger cancels the press, and a message of someone else offers no edit", async () => {
    await openConversation({ isMobile: true });
    touch(row(3), "touchStart", 50, 50);
    touch(row(3), "touchMove", 50, 80);
    await wait(470);
    expect(sheet()).toBeNull();
    touch(row(3), "touchStart", 50, 50);
    await wait(470);
    expect(sheetButtons()).toEqual(["Reply in thread", "Copy text"]);
    touch(row(3), "touchEnd", 50, 50);
    fireEvent.click(screen.getByRole("button", { name: "Reply in thread" }));
    await settle();
    expect(document.querySelector(".sync-reply-pane.sync-panel-enter")).not.toBeNull();
    await wait(250);
    expect(sheet()).toBeNull();
  });

  it("the sheet's handle dragged under 80 px springs back, over 80 px closes it", async () => {
    await openConversation({ isMobile: true });
    touch(row(3), "touchStart", 50, 50);
    await wait(470);
    const handle = document.querySelector(".sync-sheet-handle")!;
    touch(handle, "touchStart", 0, 300);
    touch(handle, "touchMove", 0, 370);
    touch(handle, "touchEnd", 0, 370);
    await wait(250);
    expect((sheet() as HTMLElement).style.transform).toBe("translateY(0px)");
    touch(handle, "touchStart", 0, 300);
    touch(handle, "touchMove", 0, 390);
    touch(handle, "touchEnd", 0, 390);
    expect(sheet()!.classList.contains("closing")).toBe(true);
    await wait(250);
    expect(sheet()).toBeNull();
  });

  it.each([
    [5, 0, "undecided"],
    [12, 3, "taken"],
    [-12, 0, "ignored"],
    [8, 9, "ignored"],
  ] as const)("a swipe moved (%d, %d) is %s", (dx, dy, want) => expect(decideSwipe(dx, dy)).toBe(want));

  it("a swipe from the left edge springs back under 80 px and closes the pane, then the chat, over it", async () => {
    await openConversation({ isMobile: true });
    await openPane();
    const tab = document.querySelector(".sync-tab")!;
    const pane = document.querySelector(".sync-reply-pane") as HTMLElement;
    touch(tab, "touchStart", 5, 200);
    touch(tab, "touchMove", 20, 202);
    touch(tab, "touchMove", 70, 205);
    expect(pane.style.transform).toBe("translateX(65px)");
    touch(tab, "touchEnd", 70, 205);
    expect(pane.style.transition).toBe("transform 280ms cubic-bezier(0.32, 0.72, 0, 1)");
    await wait(300);
    expect(document.querySelector(".sync-reply-pane")).not.toBeNull();
    // from further in than 24 px nothing moves
    touch(tab, "touchStart", 40, 200);
    touch(tab, "touchMove", 200, 200);
    expect(pane.style.transform).toBe("");
    touch(tab, "touchEnd", 200, 200);
    touch(tab, "touchStart", 5, 200);
    touch(tab, "touchMove", 20, 200);
    touch(tab, "touchMove", 95, 200);
    touch(tab, "touchEnd", 95, 200);
    await wait(300);
    expect(document.querySelector(".sync-reply-pane")).toBeNull();
    expect(document.querySelector(".sync-chat")).not.toBeNull();
    touch(tab, "touchStart", 5, 200);
    touch(tab, "touchMove", 20, 200);
    touch(tab, "touchMove", 120, 200);
    touch(tab, "touchEnd", 120, 200);
    await wait(300);
    expect(document.querySelector(".sync-chat")).toBeNull();
    expect(document.querySelector(".sync-sidebar")).not.toBeNull();
  });

  it("in the reply pane More opens a sheet with the allowed actions and React a sheet with the picker", async () => {
    await openConversation({ isMobile: true });
    await openPane();
    const pane = document.querySelector(".sync-reply-pane")!;
    expect(pane.querySelector('button[aria-label="Back"]')).not.toBeNull();
    fireEvent.click(pane.querySelector('.sync-reply-root button[title="More"]')!);
    expect(sheetButtons()).toEqual(["Copy text"]);
    fireEvent.click(document.querySelector(".sync-sheet-overlay")!);
    await wait(250);
    expect(sheet()).toBeNull();
    fireEvent.click(pane.querySelector('.sync-reply-root button[title="React"]')!);
    expect(sheetButtons()).toEqual([]);
    fireEvent.click([...document.querySelectorAll(".sync-sheet .sync-emoji")].find((b) => b.textContent === "👀")!);
    await settle();
    expect(posts("/sync/messages/3/react")).toEqual([{ requesterEmail: ME, emoji: "👀" }]);
    // the back arrow slides the pane out before it goes
    fireEvent.click(pane.querySelector('button[aria-label="Back"]')!);
    expect(pane.classList.contains("sync-panel-exit")).toBe(true);
    await wait(300);
    expect(document.querySelector(".sync-reply-pane")).toBeNull();
  });

  it("a long press on a conversation offers to delete it", async () => {
    render(<SyncTab {...props({ isMobile: true })} />);
    await settle();
    const c = document.querySelector('.sync-conversation[data-id="c1"]')!;
    touch(c, "touchStart", 50, 50);
    await wait(470);
    expect(sheetButtons()).toEqual(["Delete conversation"]);
    touch(c, "touchEnd", 50, 50);
    fireEvent.click(c);
    await settle();
    expect(document.querySelector(".sync-chat")).toBeNull();
  });
});

describe("the main composer's focus", () => {
  it("scrolls the list to the bottom at once and again 320 ms later", async () => {
    await openConversation();
    const scrolls = vi.fn();
    (document.querySelector(".sync-message-list") as HTMLElement).scrollTo = scrolls as never;
    // The clock is the test's own, so a busy machine cannot move the late scroll past the check.
    vi.useFakeTimers();
    try {
      fireEvent.focus(document.querySelector(".sync-composer-field")!);
      expect(scrolls).toHaveBeenCalledTimes(1);
      expect(scrolls.mock.calls[0][0]).toMatchObject({ behavior: "smooth" });
      act(() => vi.advanceTimersByTime(250));
      expect(scrolls).toHaveBeenCalledTimes(1);
      act(() => vi.advanceTimersByTime(100));
      expect(scrolls).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
