// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import SyncTab from "./SyncTab";
import { tabProps, robin, T0, startSyncPage, endSyncPage } from "./syncTestKit";
import { MESSAGES_KEY, THREADS_KEY } from "./syncCache";
import { resetLinkPreviewsForTests } from "./linkPreviews";
import { CHAT_LAID_OUT_AT_ONCE, textBlocks } from "../shared/longText";
import type { FakeAccount, SeenRequest } from "../test/fakeAccount";
import { scaled } from "../test/timeScale";

const HUGE = 5 * 1024 * 1024;
const SHOWN = "https://example.com/shown";
const CUT = "https://example.com/cut-by-the-bound";
const PAST = "https://example.com/past-the-start";
const EDGE = "https://example.com/at-the-edge";

const msg = (id: number, body: string) => ({ id, senderEmail: robin.email, body, createdAt: T0 + id * 60_000, reactions: [] });

// 5 MB: a link in the shown start, one the bound cuts through, one far past it
const pad = (n: number) => "y".repeat(n);
const huge = (() => {
  const head = `see ${SHOWN} `;
  const beforeCut = head + pad(CHAT_LAID_OUT_AT_ONCE - head.length - 10) + " ";
  const start = beforeCut + CUT + " ";
  return start + pad(HUGE / 2 - start.length) + ` ${PAST} ` + pad(HUGE - HUGE / 2 - PAST.length - 2);
})();
// exactly at the bound: an ordinary message, its last link included
const atBound = pad(CHAT_LAID_OUT_AT_ONCE - EDGE.length - 1) + " " + EDGE;

let fake: FakeAccount;
let threads: Record<string, unknown[]>;

function serve(r: SeenRequest) {
  if (r.path === "/sync/conversations")
    return {
      json: [
        { id: "c1", otherParticipants: [robin], lastMessageId: 2, lastReadMessageId: 2, lastMessageBody: huge, lastMessageAt: T0 },
        { id: "c2", otherParticipants: [robin], lastMessageId: 3, lastReadMessageId: 3, lastMessageBody: atBound, lastMessageAt: T0 },
      ],
    };
  if (r.path === "/sync/channels" || r.path === "/sync/admins") return { json: [] };
  if (r.path === "/sync/messages") return { json: threads[r.query.get("conversationId") ?? ""] ?? [] };
  if (r.path === "/sync/link-preview") return { json: { title: `Title of ${r.query.get("url")}`, description: "", imageUrl: "" } };
  return { json: {} };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

async function open(id: string) {
  fireEvent.click(document.querySelector(`.sync-conversation[data-id="${id}"]`)!);
  await settle();
}

const row = (id: number) => document.querySelector(`.sync-message[data-id="${id}"]`)!;
const cards = (id: number) => [...row(id).querySelectorAll(".sync-link-card")].map((c) => c.getAttribute("data-url"));
const asked = () => fake.sent("/sync/link-preview").map((r) => r.query.get("url"));

beforeEach(() => {
  fake = startSyncPage();
  threads = { c1: [msg(1, "short one"), msg(2, huge)], c2: [msg(3, atBound)] };
  fake.reply = serve;
  resetLinkPreviewsForTests();
});
afterEach(endSyncPage);

describe("a message of megabytes", () => {
  it("draws and previews only its shown start, and the whole text behind Show all; one at the bound draws whole", async () => {
    render(<SyncTab {...tabProps(false)} />);
    await settle();
    await open("c1");
    const body = row(2).querySelector(".sync-body")!;
    expect(body.textContent!.length).toBeLessThan(CHAT_LAID_OUT_AT_ONCE + 200);
    expect(body.textContent).toContain("Showing the first 10,000 of 5,242,880 characters.");
    expect(row(1).querySelector(".sync-body")!.textContent).toBe("short one");
    expect(cards(2)).toEqual([SHOWN]);
    expect(asked()).toEqual([SHOWN]);
    fireEvent.click(row(2).querySelector(".sync-show-all")!);
    // drawn a few blocks at a time
    const full = row(2).querySelector(".sync-full-text")!;
    const blocks = textBlocks(huge).length;
    for (let i = 0; i < 2_000 && full.childElementCount < blocks; i++) await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(full.textContent).toBe(huge);

    await open("c2");
    // its markup drawn a piece a frame
    const atBoundBody = () => row(3).querySelector(".sync-body")!.textContent;
    for (let i = 0; i < 500 && atBoundBody() !== atBound; i++) await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(atBoundBody()).toBe(atBound);
    expect(row(3).querySelector(".sync-show-all")).toBeNull();
    expect(cards(3)).toEqual([EDGE]);
  }, scaled(120_000)); // jsdom builds the 5 MB text's break points slowly: 15 s alone on a busy machine

  it("keeps the page's storage for the other threads: its thread is not cached and the list keeps the start of its text", async () => {
    render(<SyncTab {...tabProps(false)} />);
    await settle();
    await open("c2");
    await open("c1");
    const stored = JSON.parse(localStorage.getItem(MESSAGES_KEY)!);
    expect(Object.keys(stored)).toEqual(["dm:c2"]);
    expect(stored["dm:c2"].messages[0].body).toBe(atBound);
    const list = JSON.parse(localStorage.getItem(THREADS_KEY)!);
    expect(list.conversations.map((c: { lastMessageBody: string }) => c.lastMessageBody.length)).toEqual([1_000, 1_000]);
    expect(list.conversations[0].lastMessageBody).toBe(huge.slice(0, 1_000));

    // a thread cached before its long message came loses its entry, and opens from the service again
    threads.c2 = [msg(3, atBound), msg(4, huge)];
    await open("c2");
    expect(Object.keys(JSON.parse(localStorage.getItem(MESSAGES_KEY)!))).toEqual([]);
    expect(row(4).querySelector(".sync-show-all")).not.toBeNull();
  });
});
