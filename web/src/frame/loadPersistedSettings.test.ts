import { describe, expect, it, vi } from "vitest";
import { loadPersistedSettings, type LoadHooks } from "./loadPersistedSettings";
import type { SettingsStore } from "../shared/store";

function memoryStore(initial: Record<string, unknown>) {
  const data = new Map(Object.entries(initial));
  const sets: [string, unknown][] = [];
  const store: SettingsStore = {
    path: ".settings.dat",
    get: async (k) => data.get(k),
    set: async (k, v) => {
      sets.push([k, v]);
      data.set(k, v);
    },
    save: async () => {},
  };
  return { store, sets, data };
}

const NOW = 1_765_000_000_123;

function hooks(store: SettingsStore, over: Partial<LoadHooks> = {}, local: Record<string, string> = {}) {
  const applied: Record<string, unknown> = {};
  const h: LoadHooks = {
    openStore: async () => store,
    setStore: vi.fn(),
    apply: (k, v) => {
      applied[k] = v;
    },
    applyDefaultTab: vi.fn(),
    settingsLoaded: vi.fn(),
    checkTokenExists: async () => false,
    setTokenExists: vi.fn(),
    upgradeGoogleTokenFile: vi.fn(async () => {}),
    localItem: (k) => local[k] ?? null,
    registerDevice: vi.fn(async () => {}),
    sendReminderSettings: vi.fn(async () => {}),
    nowMs: () => NOW,
    ...over,
  };
  return { h, applied };
}

describe("loadPersistedSettings", () => {
  it("writes exactly the five first-start keys into an empty store", async () => {
    const { store, sets } = memoryStore({});
    const { h, applied } = hooks(store);
    await loadPersistedSettings(h);
    expect(sets).toEqual([
      ["numberVideosInOrder", true],
      ["outputCleanupAge", "1w"],
      ["mediaCleanupAge", "1w"],
      ["trashCleanupAge", "1w"],
      ["cleanupArmedAt", Math.floor(NOW / 1000)],
    ]);
    expect(applied.darkMode).toBeUndefined();
    expect(applied.cleanupNoticeSeen).toBe(false);
    expect(h.settingsLoaded).toHaveBeenCalledOnce();
    expect(h.setTokenExists).toHaveBeenCalledWith(false);
  });

  it.each([
    // stored values, what is applied, what is written
    [{ darkMode: "true" }, { darkMode: undefined }, []],
    [{ darkMode: true }, { darkMode: true }, []],
    [{ numberVideosInOrder: "yes" }, { numberVideosInOrder: true }, [["numberVideosInOrder", true]]],
    [{ outputCleanupAge: "9d" }, { outputCleanupAge: "1w" }, []],
    [{ outputCleanupAge: 7 }, { outputCleanupAge: "1w" }, [["outputCleanupAge", "1w"]]],
    [{ cleanupArmedAt: -1 }, { cleanupArmedAt: Math.floor(NOW / 1000) }, [["cleanupArmedAt", Math.floor(NOW / 1000)]]],
    [{ cleanupArmedAt: 1000 }, { cleanupArmedAt: 1000 }, []],
    [{ cleanupNoticeSeen: "true" }, { cleanupNoticeSeen: false }, []],
    [{ cleanupNoticeSnoozedUntil: NOW + 7 * 86_400_000 }, { cleanupNoticeSnoozedUntil: NOW + 259_200_000 }, []],
    [{ reminderMinutes: 90, conflictAction: 3 }, { reminderMinutes: 90, conflictAction: undefined }, []],
    [{ lastFolder: "" }, { selectedPath: undefined }, []],
    [{ lastFolder: "/data/shoots" }, { selectedPath: "/data/shoots" }, []],
  ] as const)("stored %j", async (stored, want, writes) => {
    const full = { numberVideosInOrder: true, outputCleanupAge: "1w", mediaCleanupAge: "1w", trashCleanupAge: "1w", cleanupArmedAt: 5, ...stored };
    const { store, sets } = memoryStore(full);
    const { h, applied } = hooks(store);
    await loadPersistedSettings(h);
    for (const [k, v] of Object.entries(want)) expect(applied[k]).toEqual(v);
    expect(sets).toEqual(writes);
  });

  it("sends the reminders with defaults only when signed in with a cached e-mail", async () => {
    const { store } = memoryStore({ reminderMinutes: 45, notesReminderTime: 2000 });
    const signedIn = hooks(store, { checkTokenExists: async () => true }, { user_email_cache: "a@b.c" });
    await loadPersistedSettings(signedIn.h);
    expect(signedIn.h.upgradeGoogleTokenFile).toHaveBeenCalledOnce();
    expect(signedIn.h.registerDevice).not.toHaveBeenCalled();
    const [email, r] = (signedIn.h.sendReminderSettings as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(email).toBe("a@b.c");
    expect(r).toMatchObject({ reminderMinutes: 45, notesReminderTime: "20:00", mediaUploadReminderTime: "22:00", notificationsEnabled: true });
    expect(Object.keys(r)).toHaveLength(11);

    const noMail = hooks(store, { checkTokenExists: async () => true });
    await loadPersistedSettings(noMail.h);
    expect(noMail.h.setTokenExists).toHaveBeenCalledWith(true);
    expect(noMail.h.sendReminderSettings).not.toHaveBeenCalled();
  });

  it("a reminderMinutes stored as text keeps the default and sends 30", async () => {
    const { store } = memoryStore({ reminderMinutes: "45" });
    const signedIn = hooks(store, { checkTokenExists: async () => true }, { user_email_cache: "a@b.c" });
    await loadPersistedSettings(signedIn.h);
    expect(signedIn.applied.reminderMinutes).toBeUndefined();
    expect((signedIn.h.sendReminderSettings as ReturnType<typeof vi.fn>).mock.calls[0][1].reminderMinutes).toBe(30);
  });

  it("stops at a failed read, keeps what was applied and logs it", async () => {
    const { store } = memoryStore({ includeExtras: false });
    const broken: SettingsStore = { ...store, get: async (k) => { if (k === "darkMode") throw "store gone"; return store.get(k); } };
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { h, applied } = hooks(broken);
    await loadPersistedSettings(h);
    expect(applied.includeExtras).toBe(false);
    expect(h.applyDefaultTab).not.toHaveBeenCalled();
    expect(h.settingsLoaded).not.toHaveBeenCalled();
    expect(err).toHaveBeenCalledWith("Error loading settings:", "store gone");
    err.mockRestore();
  });

  it("a failed open publishes no handle", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { h } = hooks(memoryStore({}).store, { openStore: async () => { throw "no store"; } });
    await loadPersistedSettings(h);
    expect(h.setStore).not.toHaveBeenCalled();
    err.mockRestore();
  });
});
