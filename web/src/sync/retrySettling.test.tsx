// @vitest-environment jsdom
// After a Retry settles, the thread shows exactly one copy of the message, whatever order the
// thread's page load, the read-back, the post's answer and the live echo arrive in. Every order
// the service and the socket allow is driven, for each way the first attempt can have ended.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import SyncTab from "./SyncTab";
import { tabProps, ME, robin, T0, startSyncPage, endSyncPage } from "./syncTestKit";
import { SyncCache } from "./syncCache";
import { resetTypingClockForTests } from "./Composer";
import type { FakeAccount, Reply, SeenRequest } from "../test/fakeAccount";

const BODY = "are you there?";
const SENT_ID = 200;
let fake: FakeAccount;

type Stored = { id: number; senderEmail: string; body: string; createdAt: number; reactions: never[] };
const hello: Stored[] = [1, 2, 3].map((id) => ({ id, senderEmail: id === 2 ? ME : robin.email, body: `hello ${id}`, createdAt: T0 + id * 60_000, reactions: [] }));

function listsOnly(r: SeenRequest): Reply | null {
  if (r.path === "/sync/conversations" && r.method === "GET") return { json: [{ id: "c1", otherParticipants: [robin], lastMessageId: 3, lastReadMessageId: 3 }] };
  if (r.path === "/sync/channels" && r.method === "GET")
    return { json: [{ id: "ch1", name: "general", isPrivate: false, isMember: true, mentionCount: 0, lastMessageId: 0, lastReadMessageId: 0 }] };
  if (r.path === "/sync/channels/ch1/members") return { json: [robin, { email: ME, firstName: "Me", lastName: "Self" }] };
  if (r.path === "/sync/channels/ch1/messages" && r.method === "GET") return { json: [] };
  if (r.path === "/sync/messages" && r.method === "GET") return null;
  if (r.path === "/sync/messages" && r.method === "POST") return null;
  return { json: {} };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

const field = () => document.querySelector(".sync-composer-field") as HTMLTextAreaElement;
const bodies = () => [...document.querySelectorAll(".sync-message .sync-body")].map((b) => b.textContent);

// One thing on its way to the page: an answer the service has yet to give, or the live echo.
interface Arrival {
  name: string;
  deliver(): void;
}

// The service: what it holds, the answers it owes, and an echo of each message it stores.
class Service {
  kept: Stored[] = [...hello];
  owed: Arrival[] = [];
  posts = 0;
  reads = 0;
  constructor(private echo: boolean) {}

  store(body: string) {
    const m: Stored = { id: SENT_ID, senderEmail: ME, body, createdAt: T0 + 3_600_000, reactions: [] };
    this.kept.push(m);
    if (this.echo)
      this.owed.push({ name: "echo", deliver: () => SyncCache.ingestLiveMessage({ type: "chat_message", conversationId: "c1", ...m }) });
    return m;
  }

  // A page is read when the service serves it, which may be before or after a post stored.
  reply(r: SeenRequest, readEarly: boolean): Reply | Promise<Reply> {
    const plain = listsOnly(r);
    if (plain) return plain;
    return new Promise((resolve) => {
      if (r.method === "POST") {
        this.posts++;
        const m = this.store(JSON.parse(r.body).body);
        this.owed.push({ name: "post", deliver: () => resolve({ json: { id: m.id, createdAt: m.createdAt, attachments: [], removedUnfurlUrls: [] } }) });
        return;
      }
      const early = [...this.kept];
      this.owed.push({ name: "read " + ++this.reads, deliver: () => resolve({ json: readEarly ? early : [...this.kept] }) });
    });
  }
}

// Runs one case with `choose` picking which owed arrival comes next; returns what was shown.
async function run(storedFirst: boolean, echo: boolean, reopen: boolean, readEarly: boolean, choose: (n: number) => number) {
  // each run on a page of its own: nothing cached from the one before
  endSyncPage();
  fake = startSyncPage();
  resetTypingClockForTests();
  const service = new Service(echo);
  fake.reply = (r) => service.reply(r, readEarly);
  const { unmount } = render(<SyncTab {...tabProps(false)} />);
  await settle();
  fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
  await settle();
  service.owed.shift()!.deliver();
  await settle();

  // the first attempt: the service hangs (having stored it, or not) and its answer and echo are lost
  vi.useFakeTimers();
  const hang = fake.reply;
  fake.reply = (r) => {
    if (r.method === "POST" && r.path === "/sync/messages") {
      if (storedFirst) service.kept.push({ id: SENT_ID, senderEmail: ME, body: JSON.parse(r.body).body, createdAt: T0 + 3_600_000, reactions: [] });
      return new Promise((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))));
    }
    return hang(r);
  };
  fireEvent.change(field(), { target: { value: BODY, selectionStart: BODY.length, selectionEnd: BODY.length } });
  fireEvent.keyDown(field(), { key: "Enter" });
  await settle();
  await act(async () => {
    await vi.advanceTimersByTimeAsync(15_000);
  });
  vi.useRealTimers();
  fake.reply = hang;
  expect(document.querySelector(".sync-retry-send")).not.toBeNull();

  if (reopen) {
    // away and back: the thread shows from the cache while its page loads
    fireEvent.click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await settle();
    fireEvent.click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await settle();
  }
  fireEvent.click(document.querySelector(".sync-retry-send")!);
  await settle();
  const order: string[] = [];
  while (service.owed.length > 0) {
    const [next] = service.owed.splice(choose(service.owed.length), 1);
    order.push(next.name);
    act(() => next.deliver());
    await settle();
  }
  const seen = { shown: bodies().filter((b) => b === BODY).length, posts: service.posts, field: field().value,
    settled: !document.querySelector(".sync-sending") && !document.querySelector(".sync-not-sent") };
  unmount();
  return { order: order.join(" "), ...seen };
}

beforeEach(() => {
  fake = startSyncPage();
  resetTypingClockForTests();
});
afterEach(() => {
  vi.useRealTimers();
  endSyncPage();
});

describe("a retry after a send without an answer", () => {
  // (the first attempt stored it?, the live echo of a stored copy arrives?)
  it.each([
    [false, true],
    [false, false],
    [true, false],
    [true, true],
  ])("shows one copy in every order of its arrivals (stored first: %s, echo: %s)", async (storedFirst, echo) => {
    const failures: string[] = [];
    let runs = 0;
    for (const reopen of [false, true])
      for (const readEarly of reopen ? [true, false] : [true]) {
        // every order: each run follows the choices of `path`, then the next path is counted up
        let path: number[] = [];
        for (;;) {
          const widths: number[] = [];
          const got = await run(storedFirst, echo, reopen, readEarly, (n) => {
            const i = widths.length;
            widths.push(n);
            return path[i] ?? 0;
          });
          runs++;
          // a copy read back is the send: nothing more is posted
          const posts = storedFirst ? 0 : 1;
          if (got.shown !== 1 || got.posts !== posts || got.field !== "" || !got.settled)
            failures.push(`reopen ${reopen}, page read ${readEarly ? "before" : "after"} the post, order [${got.order}]: ${JSON.stringify(got)}`);
          let k = widths.length - 1;
          while (k >= 0 && (path[k] ?? 0) + 1 >= widths[k]) k--;
          if (k < 0) break;
          path = [...widths.slice(0, k).map((_, j) => path[j] ?? 0), (path[k] ?? 0) + 1];
        }
      }
    expect(failures).toEqual([]);
    expect(runs).toBeGreaterThan(2);
  });
});
