// The root's one read of every setting at start, in a fixed order, each read waiting for the last.
import type { SettingsStore } from "../shared/store";
import { SETTINGS_FILE, REMINDER_KEYS, acceptSetting, settingDefault, type SettingKey } from "./settingsKeys";
import { clampCleanupSnooze, normalizeCleanupAge } from "../shared/cleanupAges";
import { sanitizeCalendarColors } from "../calendar/calendarTheme";

export interface LoadHooks {
  openStore(path: string): Promise<SettingsStore>;
  // Publishes the handle before any read, so screens can write while the read goes on.
  setStore(store: SettingsStore): void;
  // Applies one value the registry accepted (after the rule of its step).
  apply(key: SettingKey | "selectedPath", value: unknown): void;
  // The start-tab rule with the stored `defaultTab` (raw; the rule checks its type).
  applyDefaultTab(stored: unknown): void;
  settingsLoaded(): void;
  // Called once the stored `autoUpdateInterval` has been read (and applied when it is text).
  intervalRead?(): void;
  checkTokenExists(): Promise<boolean>;
  setTokenExists(v: boolean): void;
  upgradeGoogleTokenFile(): Promise<void>;
  localItem(key: string): string | null;
  registerDevice(email: string, pushToken: string): Promise<unknown>;
  sendReminderSettings(email: string, reminders: Record<string, unknown>): Promise<unknown>;
  nowMs(): number;
}

const AGE_KEYS = ["outputCleanupAge", "mediaCleanupAge", "trashCleanupAge"] as const;

const LATE_KEYS = [
  ...REMINDER_KEYS,
  "defaultReviewed",
  "defaultFONotes",
  "defaultProcessing",
  "conflictAction",
  "uploadSpeedLimit",
  "downloadSpeedLimit",
  "simultaneousTransfers",
] as const satisfies readonly SettingKey[];

export async function loadPersistedSettings(h: LoadHooks): Promise<void> {
  try {
    const store = await h.openStore(SETTINGS_FILE);
    h.setStore(store);
    const read = async (key: SettingKey) => acceptSetting(key, await store.get(key));
    const applyIfTyped = async (key: SettingKey) => {
      const v = await read(key);
      if (v !== undefined) h.apply(key, v);
    };

    const lastFolder = await read("lastFolder");
    if (typeof lastFolder === "string" && lastFolder !== "") h.apply("selectedPath", lastFolder);

    for (const k of ["includeExtras", "autoAerials", "autoVideos"] as const) await applyIfTyped(k);

    const numbering = await read("numberVideosInOrder");
    if (numbering !== undefined) h.apply("numberVideosInOrder", numbering);
    else {
      h.apply("numberVideosInOrder", true);
      await store.set("numberVideosInOrder", true);
    }

    await applyIfTyped("darkMode");
    await applyIfTyped("customCalendarEnabled");
    const colors = await read("customCalendarColors");
    if (colors !== undefined && Object.keys(colors as object).length > 0) {
      h.apply("customCalendarColors", sanitizeCalendarColors(colors));
    }

    h.applyDefaultTab(await store.get("defaultTab"));

    for (const k of [
      "maintainCurrentDate",
      "autoScroll",
      "defaultShowInstructions",
      "defaultShowClientSpecific",
      "defaultExposure",
      "autoUpdateInterval",
    ] as const) {
      await applyIfTyped(k);
    }
    h.intervalRead?.();

    for (const k of AGE_KEYS) {
      const v = await read(k);
      if (typeof v === "string") h.apply(k, normalizeCleanupAge(v));
      else {
        h.apply(k, "1w");
        await store.set(k, "1w");
      }
    }

    const armed = await read("cleanupArmedAt");
    if (typeof armed === "number" && armed > 0) h.apply("cleanupArmedAt", armed);
    else {
      const now = Math.floor(h.nowMs() / 1000);
      h.apply("cleanupArmedAt", now);
      await store.set("cleanupArmedAt", now);
    }

    h.apply("cleanupNoticeSeen", (await store.get("cleanupNoticeSeen")) === true);
    h.apply("cleanupNoticeSnoozedUntil", clampCleanupSnooze(await store.get("cleanupNoticeSnoozedUntil"), h.nowMs()));
    h.settingsLoaded();

    const late: Record<string, unknown> = {};
    for (const k of LATE_KEYS) {
      const v = await read(k);
      late[k] = v;
      if (v !== undefined) h.apply(k, v);
    }

    const token = await h.checkTokenExists();
    h.setTokenExists(token);
    if (token) {
      await h.upgradeGoogleTokenFile();
      const email = h.localItem("user_email_cache");
      if (email) {
        const push = h.localItem("APNS_TOKEN");
        if (push) h.registerDevice(email, push).catch(() => {});
        const reminders: Record<string, unknown> = {};
        for (const k of REMINDER_KEYS) reminders[k] = late[k] !== undefined ? late[k] : settingDefault(k);
        h.sendReminderSettings(email, reminders).catch(() => {});
      }
    }
  } catch (e) {
    console.error("Error loading settings:", e);
  }
}
