// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { baseTheme, themeStyleVariables } from "../shared/theme";
import { badgeText, initialTab, mapTabForPlatform, tabForOfflineMode, tabsAfterSettingsRead } from "./navigation";
import {
  describeNetworkOverride,
  isMobilePlatform,
  isOfflineModeFrom,
  isOnline,
  reloadNetworkOverrideForTests,
  setNetworkOverride,
  subscribeNetworkOverride,
} from "../shared/connectivity";
import { getMachineId } from "../shared/notifyService";
import { acceptSetting } from "./settingsKeys";
import { clampCleanupSnooze, normalizeCleanupAge } from "../shared/cleanupAges";

describe("theme", () => {
  it("keeps the shared tokens equal in both modes and light on first paint", () => {
    const d = baseTheme(true), l = baseTheme(false);
    expect(Object.keys(d)).toHaveLength(22);
    for (const k of ["highlight", "accent", "sidebarActiveBg", "statusSafe", "statusWarning", "statusDanger", "modalOverlay", "radiusSm", "radiusMd", "radiusLg"] as const) {
      expect(d[k]).toBe(l[k]);
    }
    expect(l.bg).toBe("#ffffff");
    expect(d.bg).toBe("#1e1e1e");
    expect(themeStyleVariables(d, true)["--calendar-invert"]).toBe("invert(1)");
    expect(themeStyleVariables(l, false)["--calendar-invert"]).toBe("none");
    expect(themeStyleVariables(l, false)["--theme-input-bg"]).toBe("#fff");
  });
});

describe("navigation rules", () => {
  it.each([
    ["sorter", true, "generator"],
    ["generator", false, "sorter"],
    ["sorter", false, "sorter"],
    ["generator", true, "generator"],
    ["upload", true, "upload"],
    ["bogus", false, "bogus"],
  ])("mapTabForPlatform(%s, mobile=%s) = %s", (key, mobile, want) => {
    expect(mapTabForPlatform(key, mobile)).toBe(want);
  });

  it.each([
    [0, null],
    [-3, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [5000, "99+"],
  ])("badge for %s is %s", (n, want) => {
    expect(badgeText(n)).toBe(want);
  });

  it.each([
    ["calendar", "calendar"], ["sync", "sync"], ["settings", "settings"], ["console", "console"], ["stats", "stats"],
    ["sorter", "calendar"], ["generator", "calendar"], ["upload", "calendar"], ["nonsense", "calendar"],
  ])("offline mode sends %s to %s", (tab, want) => {
    expect(tabForOfflineMode(tab, true)).toBe(want);
    expect(tabForOfflineMode(tab, false)).toBe(tab);
  });

  it.each([
    // mobile, last_active_tab, default_startup_tab, first tab
    [false, "upload", "generator", "sorter"],
    [false, null, null, "calendar"],
    [false, "sync", "settings", "settings"],
    [true, "sorter", "upload", "sorter"],
    [true, null, "upload", "calendar"],
  ])("first render (mobile=%s, last=%s, default=%s) shows %s", (mobile, last, def, want) => {
    expect(initialTab(mobile, { lastActiveTab: last, defaultStartupTab: def })).toBe(want);
  });

  it.each([
    // mobile, stored defaultTab, active, initial, last stored, -> defaultTab, activeTab
    [false, "generator", "calendar", "calendar", false, "sorter", "sorter"],
    [false, "upload", "sync", "calendar", false, "upload", "sync"], // the user moved first: stays
    [false, "", "calendar", "calendar", false, "calendar", "calendar"],
    [false, 42, "calendar", "calendar", false, "calendar", "calendar"],
    [true, "sorter", "sorter", "sorter", true, "generator", "generator"],
    [true, "upload", "sync", "sync", true, "upload", "sync"],
    [true, "sorter", "calendar", "calendar", false, "generator", "generator"],
    [true, undefined, "nonsense", "nonsense", true, "calendar", "nonsense"],
  ])("after the store (mobile=%s, defaultTab=%s, active=%s)", (mobile, stored, active, initial, lastStored, wantDefault, wantActive) => {
    const got = tabsAfterSettingsRead(mobile as boolean, stored, {
      activeTab: active as string,
      initialTab: initial as string,
      lastActiveTabStored: lastStored as boolean,
      lastActiveTab: lastStored ? (active as string) : null,
    });
    expect(got).toEqual({ defaultTab: wantDefault, activeTab: wantActive });
  });
});

describe("network override", () => {
  beforeEach(() => {
    localStorage.clear();
    reloadNetworkOverrideForTests();
  });

  it("reads only the exact stored words", () => {
    for (const [stored, want] of [["offline", "FORCED OFFLINE (no connection)"], ["slow", "FORCED SLOW (poor connection)"], ["Offline", "off (using the real network state)"], ["x", "off (using the real network state)"]]) {
      localStorage.setItem("dev_force_offline", stored);
      reloadNetworkOverrideForTests();
      expect(describeNetworkOverride()).toBe(want);
    }
  });

  it.each([
    // from, to, listener calls, window events, stored after
    [null, null, 0, [], null],
    ["offline", "offline", 0, [], "offline"],
    [null, "offline", 1, ["offline"], "offline"],
    [null, "slow", 1, [], "slow"],
    ["slow", "offline", 1, ["offline"], "offline"],
    ["slow", null, 1, [], null],
    ["offline", null, 1, ["online"], null],
    ["offline", "slow", 1, ["online"], "slow"],
  ] as const)("from %s to %s", (from, to, calls, events, stored) => {
    setNetworkOverride(from);
    const seen: string[] = [];
    const onOn = () => seen.push("online"), onOff = () => seen.push("offline");
    window.addEventListener("online", onOn);
    window.addEventListener("offline", onOff);
    const listener = vi.fn();
    const unsub = subscribeNetworkOverride(listener);
    setNetworkOverride(to);
    unsub();
    window.removeEventListener("online", onOn);
    window.removeEventListener("offline", onOff);
    expect(listener).toHaveBeenCalledTimes(calls);
    expect(seen).toEqual(events);
    expect(localStorage.getItem("dev_force_offline")).toBe(stored);
    expect(isOnline()).toBe(to !== "offline");
  });

  it.each([
    // overridden, mobile, online, slow -> offline mode
    [false, false, false, true, false],
    [true, false, true, false, true],
    [false, true, false, false, true],
    [false, true, true, true, true],
    [false, true, true, false, false],
  ])("offline mode (override=%s mobile=%s online=%s slow=%s) = %s", (o, m, on, s, want) => {
    expect(isOfflineModeFrom({ overridden: o, isMobile: m, online: on, slowNetwork: s })).toBe(want);
  });
});

describe("platform and machine", () => {
  afterEach(() => {
    delete window.__LUMENFOLD__;
    vi.unstubAllGlobals();
  });

  it("trusts the OS service over the phone user agent", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)");
    expect(isMobilePlatform()).toBe(true);
    const os = { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" };
    window.__LUMENFOLD__ = { os, videoStreamToken: "", invoke: async () => null, listen: () => () => {} };
    expect(isMobilePlatform()).toBe(false);
    window.__LUMENFOLD__.os = { ...os, osType: "android" };
    expect(isMobilePlatform()).toBe(true);
  });

  it("creates the machine identifier once", () => {
    localStorage.clear();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const a = getMachineId(), b = getMachineId();
    expect(a).toBe(b);
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(setItem.mock.calls.filter((c) => c[0] === "machine_id")).toHaveLength(1);
    setItem.mockRestore();
  });
});

describe("settings readers", () => {
  it.each([
    ["darkMode", true, true],
    ["darkMode", "true", undefined],
    ["darkMode", 1, undefined],
    ["darkMode", null, undefined],
    ["reminderMinutes", 90, 90],
    ["reminderMinutes", "30", undefined],
    ["autoUpdateInterval", "hourly", "hourly"],
    ["uploadSpeedLimit", Number.NaN, undefined],
    ["customCalendarColors", [], undefined],
  ] as const)("%s stored as %j reads %j", (key, stored, want) => {
    expect(acceptSetting(key, stored)).toBe(want);
  });

  it.each([
    ["9d", "1w"], ["2y", "2y"], ["never", "never"], ["", "1w"],
  ])("retention %s reads %s", (v, want) => expect(normalizeCleanupAge(v)).toBe(want));

  it.each([
    [0, 0], [-5, 0], ["100", 0], [Number.POSITIVE_INFINITY, 0], [1_000_500, 1_000_500],
    [1_000_000 + 10 * 86_400_000, 1_000_000 + 259_200_000],
  ])("snooze %s clamps to %s", (v, want) => expect(clampCleanupSnooze(v, 1_000_000)).toBe(want));
});
