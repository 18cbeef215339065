// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { googleSignInUrl, liveSocketUrl, notifyBaseUrl, notifyGet, notifyPost, notifyUrl, sendLogoutNotice, NotifyError, PARSED_AT_ONCE, readAnswer } from "./notifyService";
import { messagesAnswer } from "../test/hostileTexts";
import { parseOutsideJson } from "./markRuns";
import { installFakeAccount, NOTIFY_BASE, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";

describe("the notification-service client", () => {
  let fake: FakeAccount;
  beforeEach(() => {
    localStorage.clear();
    fake = installFakeAccount();
  });
  afterEach(() => {
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("derives the live socket's address from the base, secure for https", () => {
    expect(notifyBaseUrl()).toBe(NOTIFY_BASE);
    expect(liveSocketUrl()).toBe("ws://notify.test/live");
    window.__LUMENFOLD__ = { ...window.__LUMENFOLD__!, notifyBaseUrl: "https://notify.example.com/" };
    expect(notifyBaseUrl()).toBe("https://notify.example.com");
    expect(liveSocketUrl()).toBe("wss://notify.example.com/live");
  });

  it("encodes every query value, joins a list with commas and leaves out absent keys", () => {
    expect(notifyUrl("/sync/search", { user: "a b&c+d#e@x.com", q: "50% off", cursor: undefined, beforeId: null, limit: 25 })).toBe(
      `${NOTIFY_BASE}/sync/search?user=a%20b%26c%2Bd%23e%40x.com&q=50%25%20off&limit=25`,
    );
    expect(notifyUrl("/upload-status", { eventIds: ["a,b", "c d"] })).toBe(`${NOTIFY_BASE}/upload-status?eventIds=a%2Cb,c%20d`);
    expect(googleSignInUrl("m&1", false)).toBe(`${NOTIFY_BASE}/auth/google?user=m%261`);
  });

  it("sends JSON with its content type and reads the answer; a refusal carries the service's error text", async () => {
    fake.reply = (r) => (r.path === "/ok" ? { json: { id: 7 } } : r.path === "/said" ? { status: 403, json: { error: "Not a channel admin" } } : { status: 502, text: "bad gateway" });
    expect(await notifyPost("/ok", { a: 1 })).toEqual({ id: 7 });
    expect(fake.requests[0]).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}' });
    const said = await notifyGet("/said").catch((e: unknown) => e);
    expect(said).toBeInstanceOf(NotifyError);
    expect(said).toMatchObject({ status: 403, message: "Not a channel admin" });
    await expect(notifyGet("/other")).rejects.toMatchObject({ status: 502, message: "Server responded 502" });
    fake.reply = () => "network-error";
    await expect(notifyGet("/x")).rejects.toThrow("Load failed");
  });

  it("sends the logout notice only when both the e-mail and the machine id are known, and never throws", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await sendLogoutNotice();
    localStorage.setItem("user_email_cache", "ann@example.com");
    await sendLogoutNotice();
    expect(fake.requests).toEqual([]);
    localStorage.setItem("machine_id", "m-1");
    fake.reply = () => "network-error";
    await sendLogoutNotice();
    expect(JSON.parse(fake.sent("/logout")[0].body)).toEqual({ calendarId: "ann@example.com", machineId: "m-1" });
    expect(warn).toHaveBeenCalledWith("⚠️ Server logout notification failed (non-fatal):", "Load failed");
  });
});

describe("a long list answer", () => {
  const answer = (text: string) => readAnswer(new Response(text, { status: 200 }));

  it("is parsed a slice at a time into the list the whole parses to, its marks bounded", async () => {
    const list = messagesAnswer(30_000).concat([{ id: 0, body: 'a "quoted" [bracket], {brace}\\ and ' + "e" + "\u0301".repeat(20), nested: [[{}], []] }]);
    const text = JSON.stringify(list);
    expect(text.length).toBeGreaterThan(4 * PARSED_AT_ONCE);
    const read = (await answer(" \n" + text + "\n")) as unknown[];
    expect(read).toEqual(parseOutsideJson(text));
    expect(read).toHaveLength(list.length);
  });

  it.each([
    ["a comma before the end", (t: string) => t.slice(0, -1) + ",]"],
    ["no end", (t: string) => t.slice(0, -1)],
    ["text after the end", (t: string) => t + "x"],
    ["an item cut", (t: string) => t.slice(0, PARSED_AT_ONCE + 10) + "]"],
  ])("that is not JSON (%s) is answered as its text, as a short one", async (_what, spoil) => {
    const text = spoil(JSON.stringify(messagesAnswer(30_000)));
    expect(await answer(text)).toBe(text);
  });
});
