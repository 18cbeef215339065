// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import SyncTab from "./SyncTab";
import { tabProps, ME, robin, T0, startSyncPage, stubUploads, endSyncPage } from "./syncTestKit";
import { DRAFT_KEY, resetTypingClockForTests } from "./Composer";
import type { FakeAccount, SeenRequest } from "../test/fakeAccount";

let fake: FakeAccount;
let refuse = false;

function serve(r: SeenRequest) {
  if (r.path === "/sync/conversations" && r.method === "GET")
    return { json: [
      { id: "c1", otherParticipants: [robin], lastMessageId: 1, lastReadMessageId: 1 },
      { id: "c2", otherParticipants: [{ ...robin, email: "sam@example.com", firstName: "Sam" }], lastMessageId: 0, lastReadMessageId: 0 },
    ] };
  if (r.path === "/sync/channels" && r.method === "GET") return { json: [] };
  if (r.path === "/sync/admins") return { json: [] };
  if (r.path === "/sync/messages" && r.method === "GET")
    return { json: [{ id: 1, senderEmail: robin.email, body: "where do I park?", createdAt: T0, reactions: [] }] };
  if (r.path.endsWith("/messages") && r.method === "POST")
    return refuse ? { status: 500, json: {} } : { json: { id: 7, createdAt: T0 + 60_000, attachments: [], removedUnfurlUrls: [] } };
  return { json: {} };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
const field = () => document.querySelector(".sync-composer-field") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text, selectionStart: text.length, selectionEnd: text.length } });

// A start of the tab as the user, with conversation `id` opened.
async function start(id: string, user = ME) {
  render(<SyncTab {...tabProps(false, { userEmail: user })} />);
  await settle();
  fireEvent.click(document.querySelector(`.sync-conversation[data-id="${id}"]`)!);
  await settle();
}
// A quit: the page goes, its local storage stays.
const quit = () => cleanup();

beforeEach(() => {
  fake = startSyncPage();
  fake.reply = serve;
  refuse = false;
  stubUploads();
  resetTypingClockForTests();
});
afterEach(() => endSyncPage());

describe("the composer's draft", () => {
  const DRAFT = "Gate code is 4412, park on the left";

  it("comes back after a quit in its own thread only, and goes with the send", async () => {
    await start("c1");
    type(DRAFT);
    quit();
    await start("c2");
    expect(field().value).toBe("");
    quit();
    // another user signed in on this machine does not see it
    await start("c1", "someone.else@example.com");
    expect(field().value).toBe("");
    quit();
    await start("c1");
    expect(field().value).toBe(DRAFT);
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(fake.requests.filter((r) => r.method === "POST" && r.path === "/sync/messages").map((r) => JSON.parse(r.body).body)).toEqual([DRAFT]);
    expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
    quit();
    await start("c1");
    expect(field().value).toBe("");
  });

  it("follows every edit, a cleared field leaving none, and keeps a send the server refused", async () => {
    await start("c1");
    for (const text of ["G", "Gate", "Gate code", "", "  ", "Gate code is 4412"]) {
      type(text);
      const kept = localStorage.getItem(DRAFT_KEY);
      expect(kept === null ? null : JSON.parse(kept).body).toBe(text.trim() === "" ? null : text);
    }
    refuse = true;
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(document.querySelector(".sync-not-sent")).not.toBeNull());
    quit();
    await start("c1");
    expect(field().value).toBe("Gate code is 4412");
  });
});
