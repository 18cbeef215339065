// The notification section's service side: the permission check before a switch turns on, and the
// settings update that mirrors all eleven reminder values to the notification service.
import { invoke } from "../shared/bridge";
import { readLocal } from "../shared/localStore";
import { EMAIL_KEY, MACHINE_ID_KEY, NotifyError, SETTINGS_UPDATE_KEYS, sendReminderSettings, type ReminderKey } from "../shared/notifyService";

export type ReminderValues = Record<ReminderKey, unknown>;

// The full body: each value from `changed` when it holds one (not null), else the current one.
export function reminderBody(current: ReminderValues, changed: Partial<ReminderValues>): ReminderValues {
  const body = {} as ReminderValues;
  for (const k of SETTINGS_UPDATE_KEYS) {
    const v = changed[k];
    body[k] = v !== undefined && v !== null ? v : current[k];
  }
  return body;
}

export async function syncReminderSettings(current: ReminderValues, changed: Partial<ReminderValues>): Promise<void> {
  const email = readLocal(EMAIL_KEY);
  const machineId = readLocal(MACHINE_ID_KEY);
  if (!email || !machineId) {
    console.warn("⚠️ Missing email or machine ID in cache. Cannot sync settings.");
    return;
  }
  try {
    await sendReminderSettings(email, machineId, reminderBody(current, changed));
  } catch (e) {
    if (e instanceof NotifyError) console.warn("⚠️ Failed to sync settings to Ubuntu");
    else console.error("❌ Error syncing settings:", e);
  }
}

export type SwitchGroup = "schedule" | "upload" | "tagged";

export function permissionDeniedText(group: SwitchGroup, small: boolean): string {
  if (group === "tagged") return "Notification permission is required.";
  if (small) return "Notification permission is required. Please enable it in your iOS Settings.";
  return group === "schedule" ? "Notification permission is required. Please enable it in your system settings." : "Notification permission is required.";
}

export function showPermissionDenied(text: string): Promise<unknown> {
  return invoke("plugin:dialog|message", { message: text, title: "Permission Denied", kind: "error" }).catch((e) =>
    console.error("Failed to show the permission message:", e),
  );
}
