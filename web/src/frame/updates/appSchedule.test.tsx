// @vitest-environment jsdom
// The root's part in the schedule: the stored interval is read before the first run.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import App from "../../App";
import { loadPersistedSettings, type LoadHooks } from "../loadPersistedSettings";
import { installFakeUpdater, type FakeUpdater } from "../../test/fakeUpdater";
import { reloadNetworkOverrideForTests } from "../../shared/connectivity";

let f: FakeUpdater;

function storeService(stored: Record<string, unknown>, opts: { openFails?: boolean; failKey?: string } = {}) {
  const data = new Map(Object.entries(stored));
  f.shell.handlers.set("plugin:store|load", () => {
    if (opts.openFails) throw "Permission denied (os error 13)";
    return 1;
  });
  f.shell.handlers.set("plugin:store|get", (a) => {
    const k = a.key as string;
    if (k === opts.failKey) throw "store read failed";
    if (k === "lastUpdateCheck") f.log.push("get:lastUpdateCheck");
    return data.has(k) ? [data.get(k), true] : [null, false];
  });
  f.shell.handlers.set("plugin:store|set", (a) => (f.log.push(`set:${a.key}`), data.set(a.key as string, a.value), null));
  f.shell.handlers.set("plugin:store|save", () => (f.log.push("save"), null));
  f.shell.handlers.set("plugin:app|version", () => "4.3.0");
  f.shell.handlers.set("check_token_exists", () => false);
  return data;
}

async function settle() {
  for (let i = 0; i < 10; i++) await act(async () => {});
}

beforeEach(() => {
  localStorage.clear();
  reloadNetworkOverrideForTests();
  f = installFakeUpdater();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
});

describe("App and the background update check", () => {
  it.each([
    // stored, platform, store trouble, checks
    [{}, "linux", {}, 1],
    [{ autoUpdateInterval: "never" }, "linux", {}, 0],
    [{ autoUpdateInterval: "weekly", lastUpdateCheck: Date.now() - 2 * 86_400_000 }, "linux", {}, 0],
    [{}, "ios", {}, 0],
    [{}, "linux", { openFails: true }, 0],
    [{}, "linux", { failKey: "defaultTab" }, 0],
  ] as const)("stored %j on %s %j: %i check(s)", async (stored, osType, trouble, checks) => {
    f.shell.os = { ...f.shell.os, osType };
    const data = storeService(stored, trouble);
    render(<App />);
    await settle();
    expect(f.count("check")).toBe(checks);
    if (checks === 0) expect(data.get("lastUpdateCheck")).toBe((stored as { lastUpdateCheck?: number }).lastUpdateCheck);
  });

  it("reads lastUpdateCheck only after the stored interval is known", async () => {
    const h = {
      openStore: async () => ({ path: ".settings.dat", get: async (k: string) => (f.log.push("get:" + k), undefined), set: async () => {}, save: async () => {} }),
      setStore: () => {},
      apply: () => {},
      applyDefaultTab: () => {},
      settingsLoaded: () => f.log.push("settingsLoaded"),
      intervalRead: () => f.log.push("intervalRead"),
      checkTokenExists: async () => false,
      setTokenExists: () => {},
      upgradeGoogleTokenFile: async () => {},
      localItem: () => null,
      registerDevice: async () => {},
      sendReminderSettings: async () => {},
      nowMs: () => 0,
    } satisfies LoadHooks;
    await loadPersistedSettings(h);
    const at = (e: string) => f.log.indexOf(e);
    expect(at("intervalRead")).toBe(at("get:autoUpdateInterval") + 1);
    expect(at("intervalRead")).toBeLessThan(at("settingsLoaded"));
    expect(f.log.filter((e) => e === "intervalRead")).toHaveLength(1);
  });
});
