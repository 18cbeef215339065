// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { installFakeUpdater, memoryStore, type FakeUpdater } from "../../test/fakeUpdater";
import { useBackgroundUpdateCheck, type BackgroundSchedule } from "./useBackgroundUpdateCheck";
import {
  UPDATE_BUSY_TEXT,
  UPDATES_NOT_CONFIGURED_TITLE,
  installUpdate,
  manualUpdateCheck,
  updateFlowBusy,
  updateQuestion,
} from "../../shared/updateFlow";

const T0 = Date.UTC(2026, 11, 15, 8, 0, 0);
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const OFFER = { version: "4.4.0", body: "Faster imports", date: null, currentVersion: "4.3.0", rawJson: {} };

let f: FakeUpdater;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  f = installFakeUpdater();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
  expect(updateFlowBusy()).toBe(false);
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

async function schedule(stored: Record<string, unknown>, props: Partial<BackgroundSchedule> = {}) {
  const { store, data } = memoryStore(stored, f.log);
  const initial: BackgroundSchedule = { isMobile: false, interval: "daily", store, intervalRead: true, ...props };
  const hook = renderHook((p: BackgroundSchedule) => useBackgroundUpdateCheck(p), { initialProps: initial });
  await advance(0);
  return { ...hook, store, data, props: initial };
}

describe("background schedule", () => {
  it.each([
    // interval, last check (ms before start), checks at start, after +1 h, after +25 h more
    ["daily", 23 * HOUR, 0, 1, 2],
    ["daily", 0, 0, 0, 1],
    ["daily", undefined, 1, 1, 2],
    // a last check ahead of the clock (the clock was set back) does not hold checks off
    ["daily", -10 * DAY, 1, 1, 2],
    ["weekly", 6 * DAY + 23 * HOUR, 0, 1, 1],
    ["monthly", 2 * DAY, 0, 0, 0],
  ] as const)("%s, last check %s ms ago", async (interval, ago, atStart, afterHour, afterDay) => {
    const stored = ago === undefined ? {} : { lastUpdateCheck: T0 - ago };
    await schedule(stored, { interval });
    expect(f.count("check")).toBe(atStart);
    await advance(HOUR);
    expect(f.count("check")).toBe(afterHour);
    await advance(25 * HOUR);
    expect(f.count("check")).toBe(afterDay);
  });

  it("checks at once when monthly becomes daily two days after the last check", async () => {
    const s = await schedule({ lastUpdateCheck: T0 - 2 * DAY }, { interval: "monthly" });
    expect(f.count("check")).toBe(0);
    s.rerender({ ...s.props, interval: "daily" });
    await advance(0);
    expect(f.count("check")).toBe(1);
    expect(s.data.get("lastUpdateCheck")).toBe(T0);
  });

  it("tests a stored 30s every 10 s and checks whenever 30 s have passed", async () => {
    await schedule({ lastUpdateCheck: T0 - 15_000 }, { interval: "30s" });
    const checks: number[] = [];
    for (let t = 0; t <= 60_000; t += 10_000) {
      if (t > 0) await advance(10_000);
      checks.push(f.count("check"));
    }
    expect(checks).toEqual([0, 0, 1, 1, 1, 2, 2]);
  });

  it.each([
    ["never", {}],
    ["hourly", {}],
    ["toString", {}],
    ["daily", { isMobile: true }],
    ["daily", { store: null }],
    ["daily", { intervalRead: false }],
  ] as const)("%s %j: no check at all and lastUpdateCheck untouched", async (interval, extra) => {
    const s = await schedule({ lastUpdateCheck: 5 }, { interval, ...extra });
    await advance(40 * DAY);
    expect(f.log).toEqual([]);
    expect(s.data.get("lastUpdateCheck")).toBe(5);
  });

  it("starts once the interval has been read, and stops on unmount", async () => {
    const s = await schedule({}, { intervalRead: false });
    expect(f.count("check")).toBe(0);
    s.rerender({ ...s.props, intervalRead: true });
    await advance(0);
    expect(f.count("check")).toBe(1);
    s.unmount();
    await advance(40 * DAY);
    expect(f.count("check")).toBe(1);
  });

  it("writes and saves lastUpdateCheck before it checks and asks", async () => {
    f.offer = OFFER;
    await schedule({ lastUpdateCheck: T0 - 2 * DAY });
    expect(f.log).toEqual([`set:lastUpdateCheck=${T0}`, "save", "check", "ask"]);
  });

  it("logs a failed check, shows nothing and waits a whole period before the next", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    f.offer = { fail: "The update server answered HTTP 503 for https://updates.test/download/update.json" };
    await schedule({});
    expect(error).toHaveBeenCalledWith("Background update check failed:", "The update server answered HTTP 503 for https://updates.test/download/update.json");
    await advance(23 * HOUR);
    expect(f.count("check")).toBe(1);
    await advance(HOUR);
    expect(f.count("check")).toBe(2);
    expect(f.log.some((l) => l.startsWith("message:"))).toBe(false);
  });

  it("installs after a yes without progress, confirms, then restarts; a failed install is shown and logged", async () => {
    f.offer = OFFER;
    f.answer = true;
    f.events = [{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 10 } }, { event: "Finished" }];
    await schedule({});
    expect(f.log.slice(2)).toEqual(["check", "ask", "install", "message:Success", "restart"]);
    expect(f.shell.calls.find((c) => c.name === "plugin:updater|download_and_install")!.args).toEqual({ channel: "updater-download" });
    expect(f.shell.calls.find((c) => c.name === "plugin:dialog|message")!.args).toEqual({
      message: "Update installed successfully! The app will now restart.",
      title: "Success",
    });

    // After the yes, a refusal or a bad download is the answer to the user's question.
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const text of [
      "The update's signature does not match its download.",
      "Lumenfold in /usr/local/lumenfold was not installed from a Lumenfold update archive, so it cannot replace itself; install the new version by hand.",
    ]) {
      f.log.length = 0;
      f.shell.calls.length = 0;
      f.installFails = text;
      await advance(DAY);
      expect(f.log.slice(2)).toEqual(["check", "ask", "install", "message:Error"]);
      expect(f.shell.calls.find((c) => c.name === "plugin:dialog|message")!.args).toEqual({
        message: "Update failed: " + text,
        title: "Error",
        kind: "error",
      });
      expect(error).toHaveBeenCalledWith("Background update check failed:", text);
    }
  });
});

describe("the question", () => {
  it.each([
    ["Faster imports", "A new version (4.4.0) is available! \n\nNotes: Faster imports \n\nWould you like to install it now?"],
    ["", "A new version (4.4.0) is available! \n\nNotes: No release notes provided. \n\nWould you like to install it now?"],
    [null, "A new version (4.4.0) is available! \n\nNotes: No release notes provided. \n\nWould you like to install it now?"],
  ])("notes %j", async (body, text) => {
    expect(updateQuestion({ version: "4.4.0", body })).toBe(text);
    f.offer = { ...OFFER, body };
    await schedule({});
    expect(f.shell.calls.find((c) => c.name === "plugin:dialog|ask")!.args).toEqual({ message: text, title: "Update Available", kind: "info" });
  });
});

describe("download percentage", () => {
  it.each([
    ["a known size", 300, [100, 100, 100], [33, 67, 100]],
    ["no size", null, [100, 100], []],
    ["a zero size", 0, [100], []],
    ["a size the server under-stated", 100, [60, 60], [60, 100]],
  ] as const)("%s", async (_name, size, chunks, want) => {
    f.events = [{ event: "Started", data: { contentLength: size } }, ...chunks.map((c) => ({ event: "Progress", data: { chunkLength: c } })), { event: "Finished" }];
    const seen: number[] = [];
    await installUpdate((p) => seen.push(p));
    expect(seen).toEqual(want);
  });
});

describe("one pending question", () => {
  it("a 30s tick and the button meet an open question: neither asks again, one install", async () => {
    const message = vi.fn();
    f.shell.handlers.set("plugin:dialog|message", (a) => (f.log.push("message:" + a.title), message(a.message), null));
    f.offer = OFFER;
    f.answer = "hold";
    await schedule({}, { interval: "30s" });
    expect(f.count("ask")).toBe(1);
    await advance(40_000);
    expect(f.count("check")).toBe(2);
    const states: string[] = [];
    await act(() => manualUpdateCheck({ setStatus: (s) => states.push(s), setPercent: () => {} }));
    expect(message).toHaveBeenCalledWith(UPDATE_BUSY_TEXT);
    expect(states).toEqual(["checking", "idle"]);
    expect(f.count("ask")).toBe(1);

    f.holdInstall = true;
    f.asks[0].resolve(true);
    await advance(0);
    expect(f.count("install")).toBe(1);
    // Still busy while the install runs: the next due tick checks but does not ask.
    await advance(30_000);
    expect(f.count("check")).toBe(3);
    expect(f.count("ask")).toBe(1);
    f.installs[0].resolve(null);
    await advance(0);
    expect(f.count("install")).toBe(1);
    expect(f.count("restart")).toBe(1);
  });

  it("a manual question keeps the background run from asking; after a no the flow is free again", async () => {
    f.offer = OFFER;
    f.answer = "hold";
    const manual = manualUpdateCheck({ setStatus: () => {}, setPercent: () => {} });
    await advance(0);
    expect(f.count("ask")).toBe(1);
    const s = await schedule({});
    expect(f.count("check")).toBe(2);
    expect(f.count("ask")).toBe(1);
    f.asks[0].resolve(false);
    await act(() => manual);
    expect(f.count("install")).toBe(0);
    s.rerender({ ...s.props, interval: "weekly" });
    await advance(0);
    // lastUpdateCheck was written by the earlier run: nothing is due yet.
    expect(f.count("check")).toBe(2);
    s.rerender({ ...s.props, store: memoryStore({}, f.log).store });
    await advance(0);
    expect(f.count("ask")).toBe(2);
    f.asks[1].resolve(false);
    await advance(0);
  });
});

describe("a build without an update address and key", () => {
  it("runs no background check and the button says updates are not configured", async () => {
    f.shell.updatesConfigured = false;
    const shown: unknown[] = [];
    f.shell.handlers.set("plugin:dialog|message", (a) => (shown.push([a.title, a.message, a.kind]), null));
    const failed = vi.spyOn(console, "error").mockImplementation(() => {});
    const s = await schedule({}, { interval: "30s" });
    await advance(DAY);
    expect(s.data.has("lastUpdateCheck")).toBe(false);
    const states: string[] = [];
    await act(() => manualUpdateCheck({ setStatus: (st) => states.push(st), setPercent: () => {} }));
    expect(shown).toEqual([[UPDATES_NOT_CONFIGURED_TITLE, "Updates are not configured in this build.", undefined]]);
    expect(states).toEqual(["checking", "idle"]);
    expect(f.count("check")).toBe(0);
    expect(failed).not.toHaveBeenCalled();
  });
});
