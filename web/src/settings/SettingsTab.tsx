// The Settings screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";
import type { SettingsStore } from "../shared/store";
import { isMobilePlatform } from "../shared/connectivity";
import UpdateSection from "./UpdateSection";
import CustomCalendarSection, { type DesignerShare } from "./CustomCalendarSection";
import UploadSection from "./UploadSection";

// The settings the screen shows; each comes with its setter (`darkMode`, `setDarkMode`).
export interface SettingsValues {
  darkMode: boolean;
  defaultTab: string;
  autoUpdateInterval: string;
  customCalendarEnabled: boolean;
  customCalendarColors: { light: Record<string, string>; dark: Record<string, string> };
  autoScroll: boolean;
  defaultShowInstructions: boolean;
  defaultShowClientSpecific: boolean;
  defaultReviewed: string;
  defaultFONotes: string;
  defaultProcessing: string;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  numberVideosInOrder: boolean;
  defaultExposure: string;
  maintainCurrentDate: boolean;
  outputCleanupAge: string;
  mediaCleanupAge: string;
  trashCleanupAge: string;
  conflictAction: string;
  uploadSpeedLimit: number;
  downloadSpeedLimit: number;
  notificationsEnabled: boolean;
  remindersEnabled: boolean;
  reminderMinutes: number;
  notesRemindersEnabled: boolean;
  notesReminderTime: string;
  floorPlanRemindersEnabled: boolean;
  floorPlanReminderTime: string;
  matterportRemindersEnabled: boolean;
  matterportReminderTime: string;
  mediaUploadRemindersEnabled: boolean;
  mediaUploadReminderTime: string;
  // the three working folders
  baseOutputFolder: string;
  rawMediaFolder: string;
  trashFolder: string;
}

export type SettingsWithSetters = SettingsValues & {
  [K in keyof SettingsValues as `set${Capitalize<K>}`]: (value: SettingsValues[K]) => void;
};

// What the screen draws today is required; the rest stays optional until its section lands, so a
// test mounts the screen with only what it exercises.
export interface SettingsTabProps extends Partial<SettingsWithSetters> {
  theme: AppTheme;
  baseTheme?: AppTheme;
  store: SettingsStore | null;
  autoUpdateInterval: string;
  setAutoUpdateInterval(value: string): void;
  isOfflineMode?: boolean;
  // counts the requests to open the Files section (the cleanup notice's link)
  filesFocusRequest?: number;
  onOpenStats?(): void;
  onOpenConsole?(): void;
  // overridden calendar colours of the current mode, and the way into the designer the frame hosts
  customCalendarOverrideCount?: number;
  onOpenCalendarDesigner?(share: DesignerShare): void;
  // opens the frame's problem-report window
  onReportProblem?: () => void;
}

export default function SettingsTab(props: SettingsTabProps) {
  return (
    <>
      <ScreenPanel title="Settings" theme={props.theme} />
      {props.onOpenCalendarDesigner && props.setCustomCalendarEnabled && (
        <section style={{ padding: "0 1.5rem 1.5rem" }}>
          <CustomCalendarSection
            theme={props.theme} darkMode={props.darkMode === true} enabled={props.customCalendarEnabled === true}
            setEnabled={props.setCustomCalendarEnabled} overrideCount={props.customCalendarOverrideCount ?? 0} onOpenDesigner={props.onOpenCalendarDesigner}
          />
        </section>
      )}
      {props.setConflictAction && props.setUploadSpeedLimit && props.setDownloadSpeedLimit && (
        <section style={{ padding: "0 1.5rem 1.5rem" }}>
          <UploadSection
            theme={props.theme} store={props.store} conflictAction={props.conflictAction ?? "overwrite"} setConflictAction={props.setConflictAction}
            uploadSpeedLimit={props.uploadSpeedLimit ?? 0} setUploadSpeedLimit={props.setUploadSpeedLimit}
            downloadSpeedLimit={props.downloadSpeedLimit ?? 0} setDownloadSpeedLimit={props.setDownloadSpeedLimit}
          />
        </section>
      )}
      {props.onReportProblem && (
        <section className="settings-report" style={{ padding: "0 1.5rem 1.5rem" }}>
          <button type="button" className="settings-report-problem" onClick={props.onReportProblem}>
            Report a Problem or Idea
          </button>
        </section>
      )}
      {!isMobilePlatform() && (
        <section className="settings-app-info" style={{ padding: "0 1.5rem 1.5rem" }}>
          <UpdateSection
            theme={props.theme}
            autoUpdateInterval={props.autoUpdateInterval}
            setAutoUpdateInterval={props.setAutoUpdateInterval}
            store={props.store}
          />
        </section>
      )}
    </>
  );
}
