// Finding, offering and installing a new version: the background run and the button's check.
import { errorText, invoke, listen, updatesConfigured } from "./bridge";
import { setAndSave, type SettingsStore } from "./store";

// The stored `autoUpdateInterval`; any text may be stored, only the table's values have a period.
export type UpdateInterval = string;

export interface IntervalTiming {
  // How long after the last background check the next one is due.
  periodMs: number;
  // How often the schedule looks whether a check is due.
  timerMs: number;
}

const HOUR_MS = 3_600_000;

export const INTERVAL_TIMINGS: Readonly<Record<string, IntervalTiming>> = {
  "30s": { periodMs: 30_000, timerMs: 10_000 },
  daily: { periodMs: 86_400_000, timerMs: HOUR_MS },
  weekly: { periodMs: 604_800_000, timerMs: HOUR_MS },
  monthly: { periodMs: 2_592_000_000, timerMs: HOUR_MS },
};

// The entries of the Settings list, in order ("30s" is a stored value only).
export const INTERVAL_OPTIONS: readonly { value: UpdateInterval; label: string }[] = [
  { value: "daily", label: "Every 1 Day" },
  { value: "weekly", label: "Every 1 Week" },
  { value: "monthly", label: "Every 1 Month" },
  { value: "never", label: "Never" },
];

// Null for "never" and any other text, "toString" and friends included.
export function intervalTiming(interval: unknown): IntervalTiming | null {
  if (typeof interval !== "string" || !Object.hasOwn(INTERVAL_TIMINGS, interval)) return null;
  return INTERVAL_TIMINGS[interval];
}

// What the updater's check answers when a newer version is offered (other fields unused here).
export interface UpdateRecord {
  version: string;
  body?: string | null;
  [field: string]: unknown;
}

export function updateQuestion(update: UpdateRecord): string {
  const notes = typeof update.body === "string" && update.body !== "" ? update.body : "No release notes provided.";
  return "A new version (" + update.version + ") is available! \n\nNotes: " + notes + " \n\nWould you like to install it now?";
}

export const UPDATE_EVENT = "updater-download";

// Shown when a check finds another one already asking or installing.
export const UPDATE_BUSY_TEXT = "An update is already being handled.";
export const UPDATE_BUSY_TITLE = "Update in Progress";

// The manual check of a build without an update address and key.
export const UPDATES_NOT_CONFIGURED_TEXT = "Updates are not configured in this build.";
export const UPDATES_NOT_CONFIGURED_TITLE = "Updates Not Configured";

function message(text: string, title: string, kind?: "error"): Promise<unknown> {
  return invoke("plugin:dialog|message", kind ? { message: text, title, kind } : { message: text, title });
}

// One question or install at a time in the whole page: a background tick and the button
// could otherwise both ask, and both answers would install.
let pending = false;

export function updateFlowBusy(): boolean {
  return pending;
}

// Downloads and installs the update the last check offered, reporting whole percentages.
export async function installUpdate(onPercent?: (percent: number) => void): Promise<void> {
  let total = 0;
  let received = 0;
  const unlisten = await listen<{ event?: string; data?: { contentLength?: number | null; chunkLength?: number } }>(UPDATE_EVENT, (e) => {
    if (e?.event === "Started") {
      const size = Number(e.data?.contentLength ?? 0);
      total = Number.isFinite(size) && size > 0 ? size : 0;
    } else if (e?.event === "Progress") {
      received += Number(e.data?.chunkLength ?? 0) || 0;
      // A server that under-states the size must not push the button past 100 %.
      if (total > 0) onPercent?.(Math.min(100, Math.round((received * 100) / total)));
    }
  });
  try {
    await invoke("plugin:updater|download_and_install", { channel: UPDATE_EVENT });
  } finally {
    unlisten();
  }
}

export type OfferOutcome = "busy" | "declined" | "installed";

function showFailure(e: unknown): Promise<unknown> {
  return message("Update failed: " + errorText(e), "Error", "error").catch(() => {});
}

// Asks about `update`; after a yes installs it, confirms and restarts. With `showFailure`, a
// failure after the yes (a refused install folder, a bad download) is also shown: the user
// asked for the update and must not be left waiting for a restart that never comes.
export async function offerUpdate(
  update: UpdateRecord,
  progress?: { onDownloading(): void; onPercent(percent: number): void },
  options?: { showFailure?: boolean },
): Promise<OfferOutcome> {
  if (pending) return "busy";
  pending = true;
  try {
    const yes = await invoke<boolean>("plugin:dialog|ask", { message: updateQuestion(update), title: "Update Available", kind: "info" });
    if (yes !== true) return "declined";
    try {
      progress?.onDownloading();
      await installUpdate(progress?.onPercent);
      await message("Update installed successfully! The app will now restart.", "Success");
      await invoke("plugin:process|restart");
    } catch (e) {
      if (options?.showFailure) await showFailure(e);
      throw e;
    }
    return "installed";
  } finally {
    pending = false;
  }
}

async function checkForUpdate(): Promise<UpdateRecord | null> {
  const answer = await invoke<UpdateRecord | null>("plugin:updater|check");
  return answer && typeof answer === "object" ? answer : null;
}

export interface BackgroundInputs {
  isMobile: boolean;
  interval: UpdateInterval;
  store: SettingsStore | null;
}

// One run of the schedule: checks when a whole period has passed since the last check began.
export async function backgroundUpdateCheck({ isMobile, interval, store }: BackgroundInputs): Promise<void> {
  const timing = intervalTiming(interval);
  if (isMobile || !store || !timing || !updatesConfigured()) return;
  try {
    const stored = await store.get("lastUpdateCheck");
    const last = typeof stored === "number" && Number.isFinite(stored) ? stored : 0;
    const now = Date.now();
    // A time ahead of the clock (the clock was set back) would otherwise stop checks until then.
    if (last <= now && now - last < timing.periodMs) return;
    // Written first, so that a failing check is not retried before the next period.
    await setAndSave(store, "lastUpdateCheck", now);
    const update = await checkForUpdate();
    if (update) await offerUpdate(update, undefined, { showFailure: true });
  } catch (e) {
    console.error("Background update check failed:", e);
  }
}

export type UpdateStatus = "idle" | "checking" | "downloading" | "error";

export interface ManualReport {
  setStatus(status: UpdateStatus): void;
  setPercent(percent: number): void;
}

// The "Check for Updates" button: every outcome is shown to the user.
export async function manualUpdateCheck(report: ManualReport): Promise<void> {
  report.setStatus("checking");
  try {
    if (pending) {
      await message(UPDATE_BUSY_TEXT, UPDATE_BUSY_TITLE);
      return;
    }
    if (!updatesConfigured()) {
      await message(UPDATES_NOT_CONFIGURED_TEXT, UPDATES_NOT_CONFIGURED_TITLE);
      return;
    }
    const update = await checkForUpdate();
    if (!update) {
      await message("You are already running the latest version.", "No Updates");
      return;
    }
    const outcome = await offerUpdate(update, {
      onDownloading: () => {
        report.setPercent(0);
        report.setStatus("downloading");
      },
      onPercent: report.setPercent,
    });
    if (outcome === "busy") await message(UPDATE_BUSY_TEXT, UPDATE_BUSY_TITLE);
  } catch (e) {
    console.error("Update failed:", e);
    report.setStatus("error");
    await showFailure(e);
  } finally {
    report.setStatus("idle");
    report.setPercent(0);
  }
}
