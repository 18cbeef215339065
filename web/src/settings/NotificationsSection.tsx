// The six notification switches with their times; every change is mirrored to the notification
// service, and turning a switch on first needs the notification permission.
import { Fragment, useRef } from "react";
import type { AppTheme } from "../shared/theme";
import type { ReminderKey } from "../shared/notifyService";
import { hasNotificationPermission } from "../shared/notificationPermission";
import { Divider, FieldRow, SelectRow, ToggleRow, fieldStyle } from "./SettingsControls";
import {
  permissionDeniedText, showPermissionDenied, syncReminderSettings, type ReminderValues, type SwitchGroup,
} from "./reminders";

export interface NotificationsSectionProps {
  theme: AppTheme;
  darkMode: boolean;
  small: boolean;
  values: ReminderValues;
  // sets the value and writes it to the store
  change(key: ReminderKey, value: unknown): void;
}

interface SwitchSpec {
  key: ReminderKey;
  desktop: string;
  small: string;
  group: SwitchGroup;
  description?: { desktop: string; small: string };
  sub?: { key: ReminderKey; kind: "minutes" | "time" };
}

const SWITCHES: SwitchSpec[] = [
  {
    key: "notificationsEnabled", desktop: "Enable Schedule Notifications", small: "Enable Schedule Notifications", group: "schedule",
    description: { desktop: "Get desktop alerts when shoots are added, removed, or rescheduled.", small: "Get alerts when shoots are added, removed, or rescheduled." },
  },
  { key: "remindersEnabled", desktop: "Enable Upcoming Shoot Reminders", small: "Upcoming Shoot Reminders", group: "schedule", sub: { key: "reminderMinutes", kind: "minutes" } },
  { key: "notesRemindersEnabled", desktop: 'Enable Daily "Missing Notes" Reminder', small: 'Daily "Missing Notes" Reminder', group: "schedule", sub: { key: "notesReminderTime", kind: "time" } },
  {
    key: "mediaUploadRemindersEnabled", desktop: 'Enable Daily "Upload Media" Reminder', small: 'Daily "Upload Media" Reminder', group: "upload",
    description: {
      desktop: "Reminds you if a shoot's photos and videos haven't all reached the FTP server. Only applies to shoots with an image count on the calendar.",
      small: "Reminds you if a shoot's photos and videos haven't all reached the FTP server. Only applies to shoots with an image count on the calendar.",
    },
    sub: { key: "mediaUploadReminderTime", kind: "time" },
  },
  {
    key: "floorPlanRemindersEnabled", desktop: 'Enable Daily "Floor Plan" Reminder', small: 'Daily "Floor Plan" Reminder', group: "tagged",
    description: { desktop: "This will only send reminders for shoots that had a Floor Plan.", small: "This will only send reminders for shoots that had a Floor Plan." },
    sub: { key: "floorPlanReminderTime", kind: "time" },
  },
  {
    key: "matterportRemindersEnabled", desktop: 'Enable Daily "Matterport" Reminder', small: 'Daily "Matterport" Reminder', group: "tagged",
    description: { desktop: "This will only send reminders for shoots that had a Matterport.", small: "This will only send reminders for shoots that had a Matterport." },
    sub: { key: "matterportReminderTime", kind: "time" },
  },
];

export const REMINDER_MINUTES = [
  { value: 15, text: "15 mins before" },
  { value: 30, text: "30 mins before" },
  { value: 45, text: "45 mins before" },
  { value: 60, text: "1 hour before" },
  { value: 120, text: "2 hours before" },
] as const;

export default function NotificationsSection({ theme, darkMode, small, values, change }: NotificationsSectionProps) {
  // The values as they are when an answer arrives, not when the click was made.
  const latest = useRef(values);
  latest.current = values;

  const apply = (key: ReminderKey, value: unknown) => {
    change(key, value);
    void syncReminderSettings(latest.current, { [key]: value });
  };

  const flip = async (s: SwitchSpec, next: boolean) => {
    if (next && !(await hasNotificationPermission(small))) {
      await showPermissionDenied(permissionDeniedText(s.group, small));
      return;
    }
    apply(s.key, next);
  };

  return (
    <div className="settings-notifications">
      {SWITCHES.map((s, i) => {
        const on = values[s.key] === true;
        return (
          <Fragment key={s.key}>
            {small && i > 0 && <Divider theme={theme} />}
            <ToggleRow theme={theme} darkMode={darkMode} checked={on} onChange={(v) => void flip(s, v)} description={s.description ? (small ? s.description.small : s.description.desktop) : undefined}>
              {small ? s.small : s.desktop}
            </ToggleRow>
            {on && s.sub && (
              <div className="settings-reminder-sub" style={{ background: theme.footerBg, borderRadius: theme.radiusSm, padding: "0 0.85rem", marginBottom: 6 }}>
                {s.sub.kind === "minutes" ? (
                  <SelectRow
                    label="Remind me:" theme={theme} value={Number(values.reminderMinutes)} options={REMINDER_MINUTES}
                    onChange={(v) => apply("reminderMinutes", Math.round(Number(v)))}
                  />
                ) : (
                  <FieldRow label="Remind me at:" theme={theme}>
                    <input type="time" value={String(values[s.sub.key] ?? "")} style={fieldStyle(theme)} onChange={(e) => apply(s.sub!.key, e.target.value)} />
                  </FieldRow>
                )}
              </div>
            )}
          </Fragment>
        );
      })}
    </div>
  );
}
