// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCalendarFetcher, type CalendarFetchHooks } from "./fetchCalendar";
import { reloadNetworkOverrideForTests, setNetworkOverride } from "../shared/connectivity";

type Pending = { args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void };

function bridge(token = true) {
  const listings: Pending[] = [];
  const calls: string[] = [];
  window.__LUMENFOLD__ = {
    os: { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" },
    videoStreamToken: "",
    listen: () => () => {},
    invoke: (name: string, args: unknown) => {
      calls.push(name);
      if (name === "check_token_exists") return Promise.resolve(token);
      if (name === "fetch_calendar_json") return new Promise((resolve, reject) => listings.push({ args: args as Record<string, unknown>, resolve, reject }));
      return Promise.reject(`Command ${name} not found`);
    },
  };
  return { listings, calls };
}

function hooks() {
  return {
    isMobile: () => false, shownDate: () => new Date(2026, 5, 10), view: () => "Week", email: () => null, machineId: () => "m",
    setTokenExists: vi.fn(), setCalLoading: vi.fn(), setSessionExpired: vi.fn(), setSlowNetwork: vi.fn(), setCalEvents: vi.fn(), onListed: vi.fn(),
  } satisfies CalendarFetchHooks;
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("the calendar listing", () => {
  beforeEach(() => {
    localStorage.clear();
    reloadNetworkOverrideForTests();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    setNetworkOverride(null);
    delete window.__LUMENFOLD__;
    vi.restoreAllMocks();
  });

  it("shows loading, waits 50 ms, lists the shown week and keeps the answer", async () => {
    const b = bridge();
    const h = hooks();
    const done = createCalendarFetcher(h)(false);
    await flush();
    expect(h.setTokenExists).toHaveBeenCalledWith(true);
    expect(h.setCalLoading).toHaveBeenCalledWith(true);
    expect(b.listings).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(50);
    expect(b.listings.map((l) => l.args)).toEqual([{ start: "2026-06-07", end: "2026-06-13" }]);
    b.listings[0].resolve('[{"id":"a"}]');
    await done;
    expect(h.setCalEvents).toHaveBeenCalledWith([{ id: "a" }]);
    expect(localStorage.getItem("cached_cal_events")).toBe('[{"id":"a"}]');
    expect(h.onListed).toHaveBeenCalledWith([{ id: "a" }]);
    expect(h.setCalLoading).toHaveBeenLastCalledWith(false);
  });

  it("drops an answer older than the latest request", async () => {
    const b = bridge();
    const h = hooks();
    const fetch = createCalendarFetcher(h);
    const first = fetch(true);
    await flush();
    const second = fetch(true);
    await flush();
    expect(b.listings).toHaveLength(2);
    b.listings[1].resolve('[{"id":"new"}]');
    b.listings[0].resolve('[{"id":"old"}]');
    await Promise.all([first, second]);
    expect(h.setCalEvents.mock.calls).toEqual([[[{ id: "new" }]]]);
  });

  it("stays loading until the last of two overlapping listings ends", async () => {
    const b = bridge();
    const h = hooks();
    const fetch = createCalendarFetcher(h);
    const first = fetch(false);
    const second = fetch(false);
    await vi.advanceTimersByTimeAsync(50);
    b.listings[0].resolve("[]");
    await first;
    expect(h.setCalLoading).not.toHaveBeenCalledWith(false);
    b.listings[1].resolve("[]");
    await second;
    expect(h.setCalLoading).toHaveBeenLastCalledWith(false);
  });

  it("marks the network slow after 8 s without an answer and clears the mark on the next answer", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const b = bridge();
    const h = hooks();
    const fetch = createCalendarFetcher(h);
    const slow = fetch(true);
    await flush();
    await vi.advanceTimersByTimeAsync(8_000);
    await slow;
    expect(h.setSlowNetwork).toHaveBeenLastCalledWith(true);
    expect(h.setCalEvents).not.toHaveBeenCalled();
    const next = fetch(true);
    await flush();
    b.listings[1].resolve("[]");
    await next;
    expect(h.setSlowNetwork).toHaveBeenLastCalledWith(false);
  });

  it("does nothing under an offline override, and stops signed out", async () => {
    const b = bridge(false);
    const h = hooks();
    setNetworkOverride("offline");
    await createCalendarFetcher(h)(false);
    expect(b.calls).toEqual([]);
    setNetworkOverride(null);
    await createCalendarFetcher(h)(false);
    expect(b.calls).toEqual(["check_token_exists"]);
    expect(h.setTokenExists).toHaveBeenCalledWith(false);
    expect(h.setCalLoading).not.toHaveBeenCalled();
  });
});
