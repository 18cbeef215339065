// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reloadNetworkOverrideForTests, runConnectionRetry, setNetworkOverride, type ConnectionRetry } from "../shared/connectivity";

function hooks(answer: () => Promise<unknown>) {
  let state: ConnectionRetry = "idle";
  const h = {
    getState: () => state,
    setState: vi.fn((s: ConnectionRetry) => {
      state = s;
    }),
    setOnline: vi.fn(),
    clearSlowNetwork: vi.fn(),
    todayKey: () => "2026-12-15",
    isAuthError: (e: unknown) => String(e).includes("401"),
    fetchCalendar: vi.fn(),
  };
  const invoke = vi.fn((_name: string, _args: unknown) => answer());
  window.__LUMENFOLD__ = { os: { platform: "linux", family: "unix", osType: "linux", arch: "", version: "", exeExtension: "", eol: "\n" }, videoStreamToken: "", listen: () => () => {}, invoke: (n, a) => invoke(n, a) };
  return { h, invoke, state: () => state };
}

describe("connection retry", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    reloadNetworkOverrideForTests();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    setNetworkOverride(null);
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete window.__LUMENFOLD__;
  });

  it("fails after 600 ms without touching the network under an override", async () => {
    setNetworkOverride("slow");
    const t = hooks(async () => "[]");
    const run = runConnectionRetry(t.h);
    expect(t.state()).toBe("checking");
    await vi.advanceTimersByTimeAsync(599);
    expect(t.state()).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(t.state()).toBe("failed");
    expect(t.invoke).not.toHaveBeenCalled();
  });

  it.each([
    // answer, state after, calendar fetched
    ["answers", () => Promise.resolve("[]"), "idle", true],
    ["auth failure", () => Promise.reject("HTTP 401 Unauthorized"), "idle", true],
    ["other failure", () => Promise.reject("connection refused"), "failed", false],
    ["no answer in 8 s", () => new Promise(() => {}), "failed", false],
  ] as const)("%s", async (_name, answer, want, fetched) => {
    const t = hooks(answer);
    const run = runConnectionRetry(t.h);
    // a second press while checking does nothing
    await runConnectionRetry(t.h);
    await vi.advanceTimersByTimeAsync(8000);
    await run;
    expect(t.invoke).toHaveBeenCalledTimes(1);
    expect(t.invoke).toHaveBeenCalledWith("fetch_calendar_json", { start: "2026-12-15", end: "2026-12-15" });
    expect(t.state()).toBe(want);
    expect(t.h.fetchCalendar).toHaveBeenCalledTimes(fetched ? 1 : 0);
    expect(t.h.clearSlowNetwork).toHaveBeenCalledTimes(fetched ? 1 : 0);
  });
});
