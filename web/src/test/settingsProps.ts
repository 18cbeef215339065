// Every prop of the Settings screen with the values the root starts with, each setter a spy that
// also records the value, so a test overrides only what it exercises.
import { vi } from "vitest";
import { baseTheme } from "../shared/theme";
import type { SettingsTabProps, SettingsValues } from "../settings/SettingsTab";

export const SETTINGS_START: SettingsValues = {
  darkMode: false, defaultTab: "calendar", autoUpdateInterval: "daily", customCalendarEnabled: false,
  customCalendarColors: { light: {}, dark: {} }, autoScroll: true, defaultShowInstructions: true, defaultShowClientSpecific: true,
  defaultReviewed: "Yes", defaultFONotes: "No Notes", defaultProcessing: "", includeExtras: true, autoAerials: true, autoVideos: true,
  numberVideosInOrder: true, defaultExposure: "medium", maintainCurrentDate: true, outputCleanupAge: "1w", mediaCleanupAge: "1w",
  trashCleanupAge: "1w", conflictAction: "overwrite", uploadSpeedLimit: 0, downloadSpeedLimit: 0, simultaneousTransfers: 4, notificationsEnabled: true,
  remindersEnabled: true, reminderMinutes: 30, notesRemindersEnabled: true, notesReminderTime: "20:00", floorPlanRemindersEnabled: true,
  floorPlanReminderTime: "20:00", matterportRemindersEnabled: true, matterportReminderTime: "20:00", mediaUploadRemindersEnabled: true,
  mediaUploadReminderTime: "22:00", baseOutputFolder: "", rawMediaFolder: "", trashFolder: "",
};

export function settingsProps(over: Partial<SettingsTabProps> = {}): SettingsTabProps {
  const p: Record<string, unknown> = { theme: baseTheme(false), store: null };
  for (const [k, v] of Object.entries(SETTINGS_START)) {
    p[k] = v;
    p["set" + k.charAt(0).toUpperCase() + k.slice(1)] = vi.fn();
  }
  return { ...(p as unknown as SettingsTabProps), ...over };
}
