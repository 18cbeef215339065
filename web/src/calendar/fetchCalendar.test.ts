// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCalendarFetcher, type CalendarFetchHooks } from "./fetchCalendar";
import { reloadNetworkOverrideForTests, setNetworkOverride } from "../shared/connectivity";
import { installFakeAccount, removeFakeAccount, tokenFileText, type FakeAccount } from "../test/fakeAccount";
import { MARK_RUN_LIMIT } from "../shared/markRuns";

type Pending = { args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void };

function setup(o: { token?: boolean } = {}) {
  const fake = installFakeAccount();
  const listings: Pending[] = [];
  let token = o.token !== false;
  fake.handlers.set("check_token_exists", () => token);
  fake.handlers.set("fetch_calendar_json", (args) => new Promise((resolve, reject) => listings.push({ args, resolve, reject })));
  fake.handlers.set("read_token_file", () => tokenFileText("stored-refresh"));
  fake.handlers.set("save_google_token", () => null);
  fake.handlers.set("logout_google", () => {
    token = false;
    return null;
  });
  return { fake, listings };
}

function hooks(view = "Week") {
  return {
    isMobile: () => false, shownDate: vi.fn(() => new Date(2026, 5, 10)), view: () => view,
    setTokenExists: vi.fn(), setCalLoading: vi.fn(), setSessionExpired: vi.fn(), setSlowNetwork: vi.fn(), setCalEvents: vi.fn(), onListed: vi.fn(), setListingOutcome: vi.fn(),
  } satisfies CalendarFetchHooks;
}

const flush = async () => {
  for (let i = 0; i < 100; i++) await Promise.resolve();
};
const revoked = { status: 400, json: { error: "invalid_grant" } };
const renewed = { json: { access_token: "new-access", expires_in: 3599 } };

describe("the calendar state's listing", () => {
  let fake: FakeAccount;
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem("user_email_cache", "ann@example.com");
    localStorage.setItem("machine_id", "m-1");
    reloadNetworkOverrideForTests();
    vi.useFakeTimers();
    for (const l of ["log", "warn", "error"] as const) vi.spyOn(console, l).mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    setNetworkOverride(null);
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("shows loading, lists 50 ms later the period shown at that moment, and keeps the answer", async () => {
    const s = setup();
    fake = s.fake;
    const h = hooks();
    await createCalendarFetcher(h)(false);
    expect(h.setTokenExists).toHaveBeenCalledWith(true);
    expect(h.setCalLoading).toHaveBeenCalledWith(true);
    expect(s.listings).toHaveLength(0);
    // the user moves a week on before the body starts
    h.shownDate.mockReturnValue(new Date(2026, 5, 17));
    await vi.advanceTimersByTimeAsync(50);
    expect(s.listings.map((l) => l.args)).toEqual([{ start: "2026-06-14", end: "2026-06-20" }]);
    s.listings[0].resolve('[{"id":"a"}]');
    await flush();
    expect(h.setCalEvents).toHaveBeenCalledWith([{ id: "a" }]);
    expect(localStorage.getItem("cached_cal_events")).toBe('[{"id":"a"}]');
    expect(h.onListed).toHaveBeenCalledWith([{ id: "a" }]);
    expect(h.setCalLoading).toHaveBeenLastCalledWith(false);
    expect(h.setSessionExpired).toHaveBeenLastCalledWith(false);
  });

  it("keeps the texts of the events with their runs of combining marks bounded", async () => {
    const s = setup();
    fake = s.fake;
    const h = hooks();
    await createCalendarFetcher(h)(false);
    await vi.advanceTimersByTimeAsync(50);
    const marks = (n: number) => "\u0301".repeat(n);
    s.listings[0].resolve(JSON.stringify([{ id: "a", summary: "Shoot" + marks(9_000), location: "Elm St" + marks(31), description: "<p>a" + "&#769;".repeat(99) + "</p>" + marks(200) }]));
    await flush();
    const m = MARK_RUN_LIMIT;
    const want = [{ id: "a", summary: "Shoot" + marks(m), location: "Elm St" + marks(m), description: "<p>a" + "&#769;".repeat(99) + "</p>" + marks(m) }];
    expect(h.setCalEvents).toHaveBeenCalledWith(want);
    expect(JSON.parse(localStorage.getItem("cached_cal_events") ?? "")).toEqual(want);
  });

  it.each([["the later answers first", [1, 0]], ["the earlier answers first", [0, 1]]])(
    "of two overlapping listings only the later applies (%s)",
    async (_what, order) => {
      const s = setup();
      const h = hooks();
      const f = createCalendarFetcher(h);
      await f(true);
      await f(false);
      await vi.advanceTimersByTimeAsync(50);
      expect(s.listings).toHaveLength(2);
      const texts = ['[{"id":"periodic"}]', '[{"id":"visible"}]'];
      for (const i of order) {
        s.listings[i].resolve(texts[i]);
        await flush();
      }
      expect(h.setCalEvents.mock.calls).toEqual([[[{ id: "visible" }]]]);
      expect(h.setCalLoading).toHaveBeenLastCalledWith(false);
    },
  );

  it("tells the outcome of the latest listing: its range when applied, a failure when refused or slow, nothing for a stale one", async () => {
    const s = setup();
    const h = hooks();
    const f = createCalendarFetcher(h);
    await f(true);
    s.listings[0].reject("Failed to connect to 127.0.0.1 port 9: Connection refused");
    await flush();
    expect(h.setListingOutcome.mock.calls).toEqual([[{ ok: false }]]);
    expect(h.setCalEvents).not.toHaveBeenCalled();
    // an earlier listing failing after a later one started says nothing about the shown week
    await f(true);
    await f(true);
    s.listings[1].reject("Connection refused");
    s.listings[2].resolve("[]");
    await flush();
    expect(h.setListingOutcome.mock.calls.slice(1)).toEqual([[{ ok: true, start: "2026-06-07", end: "2026-06-13" }]]);
    // a slow listing of the week just listed falls back to that listing
    await f(true);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: false, kept: { start: "2026-06-07", end: "2026-06-13" } });
  });

  it("a refusal says Google's words; a rate limit says its wait and lists again by itself once it is over", async () => {
    const s = setup();
    const h = hooks();
    const f = createCalendarFetcher(h);
    await f(true);
    s.listings[0].reject(Object.assign(new Error("Google API Error: Google refused the request: Forbidden\n"), { detail: { refused: true } }));
    await flush();
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: false, problem: { kind: "refused", text: "Google refused the request: Forbidden" } });
    // a refusal is not asked again by itself
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.listings).toHaveLength(1);

    await f(true);
    const limited = (seconds: number) =>
      Object.assign(new Error("Google API Error: Google is limiting requests or unavailable just now, and still was after 1 try: Rate Limit Exceeded\n"),
        { detail: { rateLimited: true, retryAfterSeconds: seconds } });
    s.listings[1].reject(limited(20));
    await flush();
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: false, problem: { kind: "limited", seconds: 20 } });
    await vi.advanceTimersByTimeAsync(19_900);
    expect(s.listings).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(200);
    expect(s.listings).toHaveLength(3);
    // a longer wait than Google's is never taken; a listing the user starts meanwhile replaces the retry
    s.listings[2].reject(limited(3600));
    await flush();
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: false, problem: { kind: "limited", seconds: 30 } });
    await f(true);
    s.listings[3].resolve("[]");
    await flush();
    await vi.advanceTimersByTimeAsync(31_000);
    expect(s.listings).toHaveLength(4);
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: true, start: "2026-06-07", end: "2026-06-13" });
  });

  it("a failed listing of a week viewed before in this run shows that week as last listed; of eight at most", async () => {
    const s = setup();
    const h = hooks();
    const f = createCalendarFetcher(h);
    const week = (n: number) => new Date(2026, 5, 10 + 7 * n);
    // Nine weeks viewed, one after the other: the first falls out of the eight kept.
    for (let n = 0; n < 9; n++) {
      h.shownDate.mockReturnValue(week(n));
      await f(true);
      s.listings[n].resolve(JSON.stringify([{ id: `w${n}` }]));
      await flush();
    }
    const listed = (n: number) => s.listings[n].args as { start: string; end: string };
    const cases: [string, number, unknown[] | null][] = [
      ["the week viewed just before", 7, [{ id: "w7" }]],
      ["the oldest of the eight kept", 1, [{ id: "w1" }]],
      ["a week viewed before the eight", 0, null],
      ["a week never viewed", 12, null],
    ];
    for (const [what, n, events] of cases) {
      h.setCalEvents.mockClear();
      h.shownDate.mockReturnValue(week(n));
      await f(true);
      s.listings[s.listings.length - 1].reject("Failed to connect to 127.0.0.1 port 9: Connection refused");
      await flush();
      const args = s.listings[s.listings.length - 1].args as { start: string; end: string };
      if (n < 9) expect(args, what).toEqual(listed(n));
      expect(h.setCalEvents.mock.calls, what).toEqual(events ? [[events]] : []);
      expect(h.setListingOutcome, what).toHaveBeenLastCalledWith(events ? { ok: false, kept: args } : { ok: false });
    }
    // after a sign-out nothing is kept
    f.forgetListings();
    h.shownDate.mockReturnValue(week(7));
    await f(true);
    s.listings[s.listings.length - 1].reject("Connection refused");
    await flush();
    expect(h.setListingOutcome).toHaveBeenLastCalledWith({ ok: false });
  });

  it("a core answer after 9 s sets the slow flag, keeps the list and runs one diagnosis", async () => {
    const s = setup();
    s.fake.reply = () => "network-error";
    const h = hooks();
    const f = createCalendarFetcher(h);
    await f(true);
    await vi.advanceTimersByTimeAsync(9_000);
    s.listings[0].resolve('[{"id":"late"}]');
    await flush();
    expect(h.setSlowNetwork).toHaveBeenLastCalledWith(true);
    expect(h.setCalEvents).not.toHaveBeenCalled();
    expect(s.fake.sent("/token")).toHaveLength(1);
    // a second slow listing in the same spell runs no second diagnosis
    await f(true);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(s.fake.sent("/token")).toHaveLength(1);
    expect(h.setTokenExists).not.toHaveBeenCalledWith(false);
    // an answer ends the spell: the next slow listing is diagnosed again
    await f(true);
    s.listings[2].resolve("[]");
    await flush();
    expect(h.setSlowNetwork).toHaveBeenLastCalledWith(false);
    await f(true);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(s.fake.sent("/token")).toHaveLength(2);
  });

  it("a diagnosis that finds the session dead ends it; one that renews the token lists again", async () => {
    const s = setup();
    s.fake.reply = () => revoked;
    const h = hooks();
    const f = createCalendarFetcher(h);
    await f(true);
    await vi.advanceTimersByTimeAsync(8_000);
    await flush();
    expect(s.fake.sent("/logout")).toHaveLength(1);
    expect(h.setSlowNetwork).toHaveBeenLastCalledWith(false);
    expect(h.setSessionExpired).toHaveBeenLastCalledWith(true);
    expect(h.setTokenExists).toHaveBeenLastCalledWith(false);

    const r = setup();
    r.fake.reply = () => renewed;
    const h2 = hooks();
    await createCalendarFetcher(h2)(true);
    await vi.advanceTimersByTimeAsync(8_000);
    await flush();
    expect(h2.setSlowNetwork).toHaveBeenLastCalledWith(false);
    expect(h2.setCalLoading).toHaveBeenCalledWith(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(r.listings).toHaveLength(2);
  });

  it('"revoked" posts /logout, calls logout_google and sets sessionExpired with tokenExists false', async () => {
    const s = setup();
    s.fake.reply = (req) => (req.path === "/token" ? revoked : { status: 200, json: {} });
    const h = hooks();
    await createCalendarFetcher(h)(true);
    s.listings[0].reject("Google API Error: Token retrieval failed: GOOGLE_AUTH_REVOKED: a fresh sign-in is required\n");
    await flush();
    const [logout] = s.fake.sent("/logout");
    expect(logout.method).toBe("POST");
    expect(logout.headers["Content-Type"]).toBe("application/json");
    expect(JSON.parse(logout.body)).toEqual({ calendarId: "ann@example.com", machineId: "m-1" });
    expect(s.fake.named("logout_google")).toHaveLength(1);
    expect(h.setSessionExpired).toHaveBeenLastCalledWith(true);
    expect(h.setTokenExists).toHaveBeenLastCalledWith(false);
    expect(h.setCalEvents).not.toHaveBeenCalled();
  });

  it("a renewed token lists once more; a 401 after the renewal ends the session without another refresh", async () => {
    const s = setup();
    s.fake.reply = (req) => (req.path === "/token" ? renewed : { status: 200, json: {} });
    const h = hooks();
    await createCalendarFetcher(h)(true);
    s.listings[0].reject("Google API Error: HTTP 401");
    await flush();
    // the core renewed through its own authenticator; the page saved nothing itself
    expect(s.fake.named("refresh_google_token")).toHaveLength(1);
    expect(s.fake.named("save_google_token")).toEqual([]);
    expect(s.listings).toHaveLength(2);
    s.listings[1].resolve('[{"id":"b"}]');
    await flush();
    expect(h.setCalEvents).toHaveBeenCalledWith([{ id: "b" }]);

    await createCalendarFetcher(h)(true);
    s.listings[2].reject("Google API Error: HTTP 401");
    await flush();
    expect(h.setSessionExpired).not.toHaveBeenCalledWith(true);
    s.listings[3].reject("Google API Error: HTTP 401");
    await flush();
    expect(s.listings).toHaveLength(4);
    expect(s.fake.sent("/token")).toHaveLength(2);
    expect(s.fake.named("logout_google")).toHaveLength(1);
    expect(h.setSessionExpired).toHaveBeenLastCalledWith(true);
  });

  it("a refused client (credentials.json not the build's) keeps the session and the list", async () => {
    const s = setup();
    s.fake.reply = (req) => (req.path === "/token" ? { status: 401, json: { error: "invalid_client" } } : { status: 200, json: {} });
    const h = hooks();
    await createCalendarFetcher(h)(true);
    s.listings[0].reject("Google API Error: HTTP 401");
    await flush();
    expect(s.fake.named("logout_google")).toEqual([]);
    expect(s.fake.sent("/logout")).toEqual([]);
    expect(h.setTokenExists).not.toHaveBeenCalledWith(false);
    expect(h.setSessionExpired).not.toHaveBeenCalledWith(true);
  });

  it("a refresh that cannot reach Google keeps the session and the list", async () => {
    const s = setup();
    s.fake.reply = () => "network-error";
    const h = hooks();
    await createCalendarFetcher(h)(true);
    s.listings[0].reject("GOOGLE_AUTH_REVOKED");
    await flush();
    expect(console.warn).toHaveBeenCalledWith("⚠️ Refresh failed for now — keeping the session and retrying later.");
    expect(s.fake.named("logout_google")).toEqual([]);
    expect(h.setTokenExists).not.toHaveBeenCalledWith(false);
  });

  it("does nothing offline under the override, and stops at the token check when signed out", async () => {
    const s = setup({ token: false });
    const h = hooks();
    setNetworkOverride("offline");
    await createCalendarFetcher(h)(false);
    expect(s.fake.calls).toEqual([]);
    setNetworkOverride(null);
    await createCalendarFetcher(h)(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(s.fake.calls.map((c) => c.name)).toEqual(["check_token_exists"]);
    expect(h.setTokenExists).toHaveBeenCalledWith(false);
    expect(h.setCalLoading).not.toHaveBeenCalled();
  });
});
