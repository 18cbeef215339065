// Every key of `.settings.dat`, with its value type and the default the UI holds when it is absent.
import { emptyCalendarColors, type CalendarColors } from "../calendar/calendarTheme";
import { SETTINGS_UPDATE_KEYS } from "../shared/notifyService";

export type SettingKind = "boolean" | "number" | "text" | "object";

export interface SettingSpec {
  kind: SettingKind;
  default: unknown;
}

export const SETTINGS_FILE = ".settings.dat";

export const SETTINGS_REGISTRY = {
  darkMode: { kind: "boolean", default: false },
  defaultTab: { kind: "text", default: "calendar" },
  autoUpdateInterval: { kind: "text", default: "daily" },
  lastUpdateCheck: { kind: "number", default: 0 },
  customCalendarEnabled: { kind: "boolean", default: false },
  customCalendarColors: { kind: "object", default: emptyCalendarColors },
  autoScroll: { kind: "boolean", default: true },
  defaultShowInstructions: { kind: "boolean", default: true },
  defaultShowClientSpecific: { kind: "boolean", default: true },
  defaultReviewed: { kind: "text", default: "Yes" },
  defaultFONotes: { kind: "text", default: "No Notes" },
  defaultProcessing: { kind: "text", default: "" },
  lastFolder: { kind: "text", default: null },
  includeExtras: { kind: "boolean", default: true },
  autoAerials: { kind: "boolean", default: true },
  autoVideos: { kind: "boolean", default: true },
  numberVideosInOrder: { kind: "boolean", default: true },
  defaultExposure: { kind: "text", default: "medium" },
  maintainCurrentDate: { kind: "boolean", default: true },
  outputCleanupAge: { kind: "text", default: "1w" },
  mediaCleanupAge: { kind: "text", default: "1w" },
  trashCleanupAge: { kind: "text", default: "1w" },
  cleanupArmedAt: { kind: "number", default: 0 },
  cleanupNoticeSeen: { kind: "boolean", default: false },
  cleanupNoticeSnoozedUntil: { kind: "number", default: 0 },
  conflictAction: { kind: "text", default: "overwrite" },
  uploadSpeedLimit: { kind: "number", default: 0 },
  downloadSpeedLimit: { kind: "number", default: 0 },
  simultaneousTransfers: { kind: "number", default: 4 },
  notificationsEnabled: { kind: "boolean", default: true },
  remindersEnabled: { kind: "boolean", default: true },
  reminderMinutes: { kind: "number", default: 30 },
  notesRemindersEnabled: { kind: "boolean", default: true },
  notesReminderTime: { kind: "text", default: "20:00" },
  floorPlanRemindersEnabled: { kind: "boolean", default: true },
  floorPlanReminderTime: { kind: "text", default: "20:00" },
  matterportRemindersEnabled: { kind: "boolean", default: true },
  matterportReminderTime: { kind: "text", default: "20:00" },
  mediaUploadRemindersEnabled: { kind: "boolean", default: true },
  mediaUploadReminderTime: { kind: "text", default: "22:00" },
} as const satisfies Record<string, SettingSpec>;

export type SettingKey = keyof typeof SETTINGS_REGISTRY;

interface KindValue {
  boolean: boolean;
  number: number;
  text: string;
  object: Record<string, unknown>;
}

// What each key holds in the root's state: a value of its kind (only accepted values are applied);
// the last folder starts as null.
export type SettingValues = {
  -readonly [K in SettingKey]: K extends "lastFolder"
    ? string | null
    : K extends "customCalendarColors"
      ? CalendarColors
      : KindValue[(typeof SETTINGS_REGISTRY)[K]["kind"]];
};

// The reminder values sent to the notification service, in the order of its request body; each
// is a key of this file.
export const REMINDER_KEYS = SETTINGS_UPDATE_KEYS satisfies readonly SettingKey[];

export function hasKind(value: unknown, kind: SettingKind): boolean {
  switch (kind) {
    case "boolean":
      return typeof value === "boolean";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "text":
      return typeof value === "string";
    case "object":
      return typeof value === "object" && value !== null && !Array.isArray(value);
  }
}

// A stored value is taken only when it has the registry's type; anything else reads as absent.
export function acceptSetting(key: SettingKey, value: unknown): unknown {
  return hasKind(value, SETTINGS_REGISTRY[key].kind) ? value : undefined;
}

export function settingDefault(key: SettingKey): unknown {
  return SETTINGS_REGISTRY[key].default;
}
