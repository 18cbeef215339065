// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useState } from "react";
import { useCleanupNotice, useCleanupSweep, type SweepGate } from "./cleanupHosting";
import type { CleanupConfig } from "../../files/cleanupSweep";
import { clampCleanupSnooze, CLEANUP_SNOOZE_MS, CLEANUP_SWEEP_INTERVAL_MS } from "../../shared/cleanupAges";
import type { SettingsStore } from "../../shared/store";

const CONFIG: CleanupConfig = {
  outputFolder: "/d/Shoots", outputAge: "1w", mediaFolder: "/d/Media", mediaAge: "1w", trashFolder: "/d/Trash", trashAge: "1w", armedAt: 1_700_000_000,
};
const READY: SweepGate = { isMobile: false, settingsLoaded: true };

describe("the cleanup scheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function flush() {
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
  }

  it.each([
    ["on a phone", CONFIG, { ...READY, isMobile: true }],
    ["before the settings are read", CONFIG, { ...READY, settingsLoaded: false }],
    ["without an arming time", { ...CONFIG, armedAt: 0 }, READY],
    ["without a Trash folder", { ...CONFIG, trashFolder: "" }, READY],
    ["with every retention never", { ...CONFIG, outputAge: "never", mediaAge: "never", trashAge: "never" }, READY],
  ])("does not start %s", async (_what, config, gate) => {
    const pass = vi.fn(async () => {});
    renderHook(() => useCleanupSweep(config, gate, pass));
    await flush();
    vi.advanceTimersByTime(CLEANUP_SWEEP_INTERVAL_MS * 2);
    await flush();
    expect(pass).not.toHaveBeenCalled();
  });

  it("runs at once and every six hours, and starts anew when an input changes", async () => {
    const pass = vi.fn(async () => {});
    const r = renderHook((p: { c: CleanupConfig; g: SweepGate }) => useCleanupSweep(p.c, p.g, pass), { initialProps: { c: CONFIG, g: { ...READY, settingsLoaded: false } } });
    r.rerender({ c: CONFIG, g: READY });
    await flush();
    expect(pass).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(CLEANUP_SWEEP_INTERVAL_MS - 1);
    await flush();
    expect(pass).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    await flush();
    expect(pass).toHaveBeenCalledTimes(2);
    r.rerender({ c: { ...CONFIG, mediaAge: "1m" }, g: READY });
    await flush();
    expect(pass).toHaveBeenCalledTimes(3);
    expect((pass.mock.calls[2] as unknown[])[0]).toMatchObject({ mediaAge: "1m" });
    // the old period is gone: the next pass comes six hours after the change
    vi.advanceTimersByTime(CLEANUP_SWEEP_INTERVAL_MS - 1);
    await flush();
    expect(pass).toHaveBeenCalledTimes(3);
    r.unmount();
    vi.advanceTimersByTime(CLEANUP_SWEEP_INTERVAL_MS * 3);
    await flush();
    expect(pass).toHaveBeenCalledTimes(3);
  });

  it("cancels a running pass on a change and starts the new one only after it", async () => {
    let release!: () => void;
    const seen: { folder: string; cancelledAtEnd: boolean }[] = [];
    const pass = vi.fn(async (c: CleanupConfig, cancelled: () => boolean) => {
      if (c.outputFolder === "/d/Shoots") await new Promise<void>((r) => (release = r));
      seen.push({ folder: c.outputFolder, cancelledAtEnd: cancelled() });
    });
    const r = renderHook((c: CleanupConfig) => useCleanupSweep(c, READY, pass), { initialProps: CONFIG });
    await flush();
    r.rerender({ ...CONFIG, outputFolder: "/e/Shoots" });
    await flush();
    expect(pass).toHaveBeenCalledTimes(1);
    release();
    await flush();
    expect(seen).toEqual([
      { folder: "/d/Shoots", cancelledAtEnd: true },
      { folder: "/e/Shoots", cancelledAtEnd: false },
    ]);
  });
});

function fakeStore(fail = false) {
  const data = new Map<string, unknown>();
  const saves = vi.fn();
  const store: SettingsStore = {
    path: ".settings.dat",
    get: async (k) => data.get(k),
    set: async (k, v) => {
      if (fail) throw "No space left on device (os error 28)";
      data.set(k, v);
    },
    save: async () => saves(),
  };
  return { store, data, saves };
}

describe("the cleanup notice", () => {
  const NOW = Date.UTC(2026, 5, 10, 12);
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function useNotice(initial: { seen: boolean | undefined; snoozedUntil: number }, store: SettingsStore | null) {
    const [seen, setSeen] = useState(initial.seen);
    const [snoozedUntil, setSnoozedUntil] = useState(initial.snoozedUntil);
    return { ...useCleanupNotice({ seen, snoozedUntil, setSeen, setSnoozedUntil, store, isMobile: false }), snoozedUntil };
  }

  it.each([
    ["before the store is read", undefined, 0, false],
    ["unseen, never snoozed", false, 0, true],
    ["dismissed", true, 0, false],
    ["snoozed until later", false, NOW + 1000, false],
    ["snoozed until now", false, NOW, true],
  ])("%s: shown %s", (_what, seen, snoozedUntil, want) => {
    const { result } = renderHook(() => useNotice({ seen, snoozedUntil }, null));
    expect(result.current.showCleanupNotice).toBe(want);
  });

  it("dismisses for good and records it once the store is open", async () => {
    const s = fakeStore();
    const { result } = renderHook(() => useNotice({ seen: false, snoozedUntil: 0 }, s.store));
    await act(async () => result.current.onDismissCleanupNotice());
    expect(result.current.showCleanupNotice).toBe(false);
    expect(s.data.get("cleanupNoticeSeen")).toBe(true);
    expect(s.saves).toHaveBeenCalledOnce();
  });

  it("snoozes for 72 hours, records it, and shows again when the time is up", async () => {
    const s = fakeStore();
    const { result } = renderHook(() => useNotice({ seen: false, snoozedUntil: 0 }, s.store));
    await act(async () => result.current.onSnoozeCleanupNotice());
    expect(result.current.showCleanupNotice).toBe(false);
    expect(s.data.get("cleanupNoticeSnoozedUntil")).toBe(NOW + CLEANUP_SNOOZE_MS);
    expect(s.saves).toHaveBeenCalledOnce();
    await act(async () => vi.advanceTimersByTime(CLEANUP_SNOOZE_MS - 1));
    expect(result.current.showCleanupNotice).toBe(false);
    await act(async () => vi.advanceTimersByTime(1));
    expect(result.current.snoozedUntil).toBe(0);
    expect(result.current.showCleanupNotice).toBe(true);
  });

  it("holds a snooze stored ten days ahead to 72 hours", async () => {
    const until = clampCleanupSnooze(NOW + 10 * 86_400_000, NOW);
    expect(until).toBe(NOW + CLEANUP_SNOOZE_MS);
    const { result } = renderHook(() => useNotice({ seen: false, snoozedUntil: until }, null));
    await act(async () => vi.advanceTimersByTime(CLEANUP_SNOOZE_MS));
    expect(result.current.showCleanupNotice).toBe(true);
  });

  it("hides the notice all the same when the store write fails, and logs why", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const s = fakeStore(true);
    const { result } = renderHook(() => useNotice({ seen: false, snoozedUntil: 0 }, s.store));
    await act(async () => result.current.onSnoozeCleanupNotice());
    expect(result.current.showCleanupNotice).toBe(false);
    expect(error).toHaveBeenCalledWith("Failed to record cleanup notice snooze:", "No space left on device (os error 28)");
    await act(async () => result.current.onDismissCleanupNotice());
    expect(error).toHaveBeenCalledWith("Failed to record cleanup notice dismissal:", "No space left on device (os error 28)");
    expect(s.saves).not.toHaveBeenCalled();
  });
});
