// The Settings screen: every preference in collapsible sections, the search over them, the folder
// and cleanup controls, the notification preferences and the application information.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { AppTheme } from "../shared/theme";
import type { SettingsStore } from "../shared/store";
import { setAndSave } from "../shared/store";
import { invoke, osInfo } from "../shared/bridge";
import { getDefaultFolders, type DefaultFolders } from "../shared/defaultFolders";
import { SETTINGS_UPDATE_KEYS, type ReminderKey } from "../shared/notifyService";
import UpdateSection from "./UpdateSection";
import CustomCalendarSection, { type DesignerShare } from "./CustomCalendarSection";
import NotificationsSection from "./NotificationsSection";
import UploadSection from "./UploadSection";
import FolderBlock from "./FolderBlock";
import { Divider, FieldRow, SelectRow, SettingsSection, ToggleRow, fieldStyle } from "./SettingsControls";
import { Icon, type IconName } from "./icons";
import { SECTION_KEYS, defaultOpenSections, openSectionsFor, searchQuery, sectionMatches, type OpenSections, type SectionKey } from "./settingsSearch";
import { layoutFor, type ScreenLayout } from "./layout";
import { scrollBlockIntoView } from "./focusScroll";
import * as autostart from "./autostart";
import type { ReminderValues } from "./reminders";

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
  simultaneousTransfers: number;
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

export interface SettingsTabProps extends SettingsWithSetters {
  theme: AppTheme;
  baseTheme?: AppTheme;
  store: SettingsStore | null;
  isOfflineMode?: boolean;
  // counts the requests to open the Files section (the cleanup notice's link)
  filesFocusRequest?: number;
  onOpenStats?(): void;
  onOpenConsole?(): void;
  // overridden calendar colours of the current mode, and the way into the designer the frame hosts
  customCalendarOverrideCount?: number;
  onOpenCalendarDesigner?(share: DesignerShare): void;
  // the release-notes viewer and the problem-report window, hosted by the frame
  onOpenChangeLogs?(): void;
  onReportProblem?(): void;
  // unread replies to the user's reports
  reportUnreadCount?: number;
}

export const APP_AUTHOR = "the Lumenfold team";
const OFFLINE_NOTICE = "You're offline — settings can't be changed until you reconnect.";

const TITLES: Record<SectionKey, [string, string]> = {
  general: ["General", "General"],
  appearance: ["Appearance", "Appearance"],
  notifications: ["Notifications", "Notifications"],
  calendar: ["Calendar", "Calendar"],
  folders: ["Files", "Folders"],
  upload: ["Upload", "Upload"],
  sync: ["Sync", "Sync"],
  developer: ["Developer", "Developer"],
  appInfo: ["App Info", "App Info"],
};

const START_TABS = [
  { value: "calendar", text: "Calendar" },
  { value: "sorter", text: "Files" },
  { value: "upload", text: "Upload" },
  { value: "sync", text: "Sync" },
  { value: "settings", text: "Settings" },
] as const;
const REVIEWED = [
  { value: "Yes", text: "Yes" },
  { value: "No", text: "No" },
  { value: "No, refused", text: "No, refused" },
] as const;
const EXPOSURES = [
  { value: "dark", text: "Dark" },
  { value: "medium", text: "Medium" },
  { value: "bright", text: "Bright" },
] as const;

export function unreadBadgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

function UnreadBadge({ count }: { count: number }) {
  if (!(count > 0)) return null;
  return (
    <span
      className="settings-unread-badge" aria-label={count + " unread " + (count === 1 ? "reply" : "replies")}
      style={{ background: "#ff4d4d", color: "#ffffff", fontWeight: 700, fontSize: 11, borderRadius: 9, padding: "1px 6px", marginLeft: 6 }}
    >
      {unreadBadgeText(count)}
    </span>
  );
}

export default function SettingsTab(props: SettingsTabProps) {
  const { theme, store } = props;
  const darkMode = props.darkMode === true;
  const [search, setSearch] = useState("");
  const [searchFocus, setSearchFocus] = useState(false);
  const [openSections, setOpenSections] = useState<OpenSections>(defaultOpenSections);
  // The shell hands the page the platform's OS type at load; without it the platform is asked.
  const [layout, setLayout] = useState<ScreenLayout>(() => {
    const t = osInfo()?.osType;
    return t ? layoutFor(t, "", 0) : { small: false, osName: "your computer" };
  });
  const [appVersion, setAppVersion] = useState("Loading...");
  const [launchAtLogin, setLaunchAtLogin] = useState(false);
  const [defaults, setDefaults] = useState<DefaultFolders | null>(null);
  const [highlight, setHighlight] = useState(false);
  const blockRef = useRef<HTMLDivElement>(null);
  const small = layout.small;

  useEffect(() => {
    let alive = true;
    const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
    const touch = typeof navigator === "undefined" ? 0 : navigator.maxTouchPoints ?? 0;
    const known = osInfo()?.osType;
    if (known) setLayout(layoutFor(known, ua, touch));
    else {
      invoke<string>("plugin:os|os_type").then(
        (t) => alive && setLayout(layoutFor(String(t), ua, touch)),
        () => alive && setLayout(layoutFor(null, ua, touch)),
      );
    }
    invoke<string>("get_app_version").then(
      (v) => alive && setAppVersion(String(v)),
      (e) => console.error("Failed to fetch version:", e),
    );
    getDefaultFolders().then(
      (d) => alive && setDefaults(d),
      (e) => console.error("Failed to resolve default folder paths:", e),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (small) return;
    let alive = true;
    autostart.isEnabled().then(
      (v) => alive && setLaunchAtLogin(v === true),
      (e) => console.error("Failed to fetch autostart status:", e),
    );
    return () => {
      alive = false;
    };
  }, [small]);

  // The cleanup notice's "Review the setting": the Files section opens, outlined and in view.
  const focusRequest = props.filesFocusRequest ?? 0;
  useEffect(() => {
    if (focusRequest === 0) return;
    setSearch("");
    setOpenSections((s) => ({ ...s, folders: true }));
    setHighlight(true);
    const timer = setTimeout(() => setHighlight(false), 2800);
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        if (blockRef.current) scrollBlockIntoView(blockRef.current);
      });
    });
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [focusRequest]);

  const persistSetting = useCallback(
    (key: string, value: unknown) => {
      if (store) setAndSave(store, key, value).catch((e) => console.error(`Failed to save ${key}:`, e));
    },
    [store],
  );

  // setter, then the store write
  const change = <K extends keyof SettingsValues>(key: K, value: SettingsValues[K]) => {
    const setter = props[("set" + key.charAt(0).toUpperCase() + key.slice(1)) as keyof SettingsTabProps] as ((v: SettingsValues[K]) => void) | undefined;
    setter?.(value);
    persistSetting(key, value);
  };

  const onSearch = (text: string) => {
    setSearch(text);
    setOpenSections(openSectionsFor(text));
  };
  const toggleSection = (key: SectionKey) => setOpenSections((s) => ({ ...s, [key]: !s[key] }));

  const toggleLaunchAtLogin = async () => {
    const was = launchAtLogin;
    try {
      if (was) await autostart.disable();
      else await autostart.enable();
      setLaunchAtLogin(!was);
    } catch (e) {
      console.error("Failed to toggle autostart:", e);
    }
  };

  const reminderValues = {} as ReminderValues;
  for (const k of SETTINGS_UPDATE_KEYS) reminderValues[k] = props[k];

  const toggle = (key: keyof SettingsValues, label: ReactNode, description?: ReactNode) => (
    <ToggleRow theme={theme} darkMode={darkMode} checked={props[key] === true} onChange={(v) => change(key, v as never)} description={description}>
      {label}
    </ToggleRow>
  );

  const sectionIcons: Record<SectionKey, IconName> = {
    general: "gear", appearance: darkMode ? "moon" : "sun", notifications: "bell", calendar: "calendar", folders: "folder",
    upload: "cloudUp", sync: "bubble", developer: "terminal", appInfo: "info",
  };

  const infoButton: CSSProperties = {
    background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm,
    padding: "0.5rem 0.9rem", display: "inline-flex", alignItems: "center", gap: "0.5rem", font: "inherit", fontSize: 14, cursor: "pointer",
  };
  const bigButton: CSSProperties = { ...infoButton, width: "100%", justifyContent: "center", padding: "0.85rem 1rem", fontSize: 16, fontWeight: 600 };
  const reportButton = (style: CSSProperties) => (
    <button type="button" className="settings-report-problem" style={style} onClick={() => props.onReportProblem?.()}>
      <Icon name="bug" />
      <span>Report a Problem or Idea</span>
      <UnreadBadge count={props.reportUnreadCount ?? 0} />
    </button>
  );
  const changeLogsButton = (style: CSSProperties) => (
    <button type="button" className="settings-changelogs" style={style} onClick={() => props.onOpenChangeLogs?.()}>
      <Icon name="scroll" />
      <span>Change Logs</span>
    </button>
  );
  const createdBy = <div className="settings-created-by" style={{ fontSize: 13, color: theme.tabInactive }}>Created by: {APP_AUTHOR}</div>;

  const bodies: Record<SectionKey, ReactNode> = {
    general: small ? null : (
      <>
        <SelectRow label="Default Startup Tab:" theme={theme} value={props.defaultTab} options={START_TABS} onChange={(v) => change("defaultTab", v)} />
        <ToggleRow theme={theme} darkMode={darkMode} checked={launchAtLogin} onChange={() => void toggleLaunchAtLogin()} description={"Automatically launch the app when " + layout.osName + " starts."}>
          Start App on System Boot
        </ToggleRow>
      </>
    ),
    appearance: (
      <>
        {toggle("darkMode", "Enable Dark Mode")}
        <CustomCalendarSection
          theme={theme} darkMode={darkMode} enabled={props.customCalendarEnabled === true} setEnabled={(v) => change("customCalendarEnabled", v)}
          overrideCount={props.customCalendarOverrideCount ?? 0} onOpenDesigner={(share) => props.onOpenCalendarDesigner?.(share)}
        />
      </>
    ),
    notifications: (
      <NotificationsSection theme={theme} darkMode={darkMode} small={small} values={reminderValues} change={(k: ReminderKey, v) => change(k, v as never)} />
    ),
    calendar: (
      <>
        {toggle("autoScroll", "Calendar Auto Scroll", "Automatically scroll to today's date when opening the calendar.")}
        {toggle("defaultShowInstructions", "Show Appointment Instructions", "Start the Appointment Instructions section expanded when you open an event. You can still hide it per event.")}
        {toggle("defaultShowClientSpecific", "Show Client Specific Instructions", "Start the Client Specific Instructions section expanded when you open an event. You can still hide it per event.")}
        {small && <Divider theme={theme} />}
        <h4 style={{ margin: "0.9rem 0 0.2rem", color: theme.text }}>Photog Notes Defaults</h4>
        <SelectRow label="Auto Reviewed Status:" theme={theme} value={props.defaultReviewed} options={REVIEWED} onChange={(v) => change("defaultReviewed", v)} />
        <FieldRow label="Auto FO Notes:" theme={theme}>
          <input type="text" value={props.defaultFONotes} style={{ ...fieldStyle(theme), minWidth: 220 }} onChange={(e) => change("defaultFONotes", e.target.value)} />
        </FieldRow>
        <FieldRow label="Auto Processing Instructions:" theme={theme}>
          <input type="text" value={props.defaultProcessing} style={{ ...fieldStyle(theme), minWidth: 220 }} onChange={(e) => change("defaultProcessing", e.target.value)} />
        </FieldRow>
      </>
    ),
    folders: (
      <>
        {!small && (
          <>
            <FolderBlock
              ref={blockRef} theme={theme} highlight={highlight} defaults={defaults} setDefaults={setDefaults}
              baseOutputFolder={props.baseOutputFolder} rawMediaFolder={props.rawMediaFolder} trashFolder={props.trashFolder}
              setBaseOutputFolder={props.setBaseOutputFolder} setRawMediaFolder={props.setRawMediaFolder} setTrashFolder={props.setTrashFolder}
              outputCleanupAge={props.outputCleanupAge} mediaCleanupAge={props.mediaCleanupAge} trashCleanupAge={props.trashCleanupAge}
              setAge={(k, v) => change(k, v)}
              tell={(message) => void invoke("plugin:dialog|message", { message, title: "Lumenfold" }).catch(() => {})}
            />
            <Divider theme={theme} />
          </>
        )}
        {toggle("includeExtras", 'Create "Extras" folder(s)')}
        {toggle("autoAerials", 'Create "Aerials" folder(s)', "This will only create a folder if the shoot had aerials.")}
        {toggle("autoVideos", 'Create "Videos" folder(s)', "This will only create a folder if the shoot had video.")}
        {small && <Divider theme={theme} />}
        {toggle("maintainCurrentDate", "Maintain Current Date", "If selected, the dates will auto-update to the current date.")}
        {!small && (
          <>
            {toggle("numberVideosInOrder", "Number Videos in Sorted Order", "Automatically renames videos with a numbered prefix (1_, 2_) based on the order they are sorted.")}
            <SelectRow
              label="Default Bracket Exposure:" theme={theme} value={props.defaultExposure} options={EXPOSURES} onChange={(v) => change("defaultExposure", v)}
              hint="Select which exposure to show first when viewing bracketed sets in the enlarged previewer."
            />
          </>
        )}
      </>
    ),
    upload: (
      <UploadSection
        theme={theme} store={store} conflictAction={props.conflictAction} setConflictAction={props.setConflictAction}
        uploadSpeedLimit={props.uploadSpeedLimit} setUploadSpeedLimit={props.setUploadSpeedLimit}
        downloadSpeedLimit={props.downloadSpeedLimit} setDownloadSpeedLimit={props.setDownloadSpeedLimit}
        simultaneousTransfers={props.simultaneousTransfers} setSimultaneousTransfers={props.setSimultaneousTransfers}
      />
    ),
    sync: null,
    developer: (
      <div style={{ display: "flex", gap: 10, flexDirection: small ? "column" : "row" }}>
        <button type="button" className="settings-open-stats" style={small ? bigButton : infoButton} onClick={() => props.onOpenStats?.()}>
          <Icon name="bars" />
          <span>Stats</span>
        </button>
        <button type="button" className="settings-open-console" style={small ? bigButton : infoButton} onClick={() => props.onOpenConsole?.()}>
          <Icon name="terminal" />
          <span>Console</span>
        </button>
      </div>
    ),
    appInfo: small ? (
      <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
        {reportButton(bigButton)}
        {changeLogsButton(bigButton)}
        <div className="settings-build" style={{ color: theme.text }}>
          <b>{layout.osName} Build:</b> {appVersion}
        </div>
        {createdBy}
      </div>
    ) : (
      <div style={{ display: "flex", flexDirection: "column", gap: "0.75rem" }}>
        <UpdateSection
          theme={theme} autoUpdateInterval={props.autoUpdateInterval} setAutoUpdateInterval={props.setAutoUpdateInterval} store={store}
          buttons={
            <>
              {changeLogsButton(infoButton)}
              {reportButton(infoButton)}
            </>
          }
          note={
            <div style={{ fontSize: 13, color: theme.tabInactive, lineHeight: 1.4 }}>
              Found a bug or have an idea? The report window collects your build, device and logs automatically — you only have to describe what happened.
            </div>
          }
        />
        <div className="settings-build" style={{ fontSize: 13, color: theme.text }}>{layout.osName + " Build: " + appVersion}</div>
        {createdBy}
      </div>
    ),
  };

  const query = searchQuery(search);
  const offline = props.isOfflineMode === true;
  const page: CSSProperties = small
    ? { padding: "1rem", background: darkMode ? "transparent" : "#f4f5f7", minHeight: "100%", boxSizing: "border-box" }
    : { padding: "2rem", boxSizing: "border-box" };
  const column: CSSProperties = small
    ? { display: "flex", flexDirection: "column", gap: "1.2rem", maxWidth: 800, margin: "0 auto" }
    : { display: "flex", flexDirection: "column", gap: "1rem" };

  return (
    <div className="settings-tab" data-layout={small ? "small" : "desktop"} style={page}>
      <div style={column}>
        {offline && (
          <div className="settings-offline-notice" style={{ display: "flex", alignItems: "center", gap: 8, color: theme.text, fontSize: 14 }}>
            <span style={{ color: theme.statusWarning, display: "inline-flex" }}>
              <Icon name="lock" />
            </span>
            <span>{OFFLINE_NOTICE + " Developer is still available."}</span>
          </div>
        )}
        <div
          className="settings-search"
          style={{
            display: "flex", alignItems: "center", gap: 8, background: theme.inputBg, color: theme.text, borderRadius: theme.radiusMd,
            border: `1px solid ${searchFocus ? theme.accent : theme.inputBorder}`, transition: "border-color 0.15s", padding: "0.5rem 0.75rem",
          }}
        >
          <span style={{ color: theme.tabInactive, display: "inline-flex" }}>
            <Icon name="search" />
          </span>
          <input
            type="text" placeholder="Search settings..." value={search} aria-label="Search settings"
            onChange={(e) => onSearch(e.target.value)} onFocus={() => setSearchFocus(true)} onBlur={() => setSearchFocus(false)}
            style={{ flex: 1, background: "transparent", border: "none", outline: "none", color: theme.text, font: "inherit", fontSize: 15 }}
          />
          {search !== "" && (
            <button type="button" aria-label="Clear search" className="settings-search-clear" onClick={() => onSearch("")} style={{ background: "none", border: "none", color: theme.tabInactive, cursor: "pointer", display: "inline-flex", padding: 0 }}>
              <Icon name="x" size={16} />
            </button>
          )}
        </div>
        {SECTION_KEYS.filter((k) => sectionMatches(k, query)).map((k) => (
          <SettingsSection
            key={k} sectionKey={k} title={TITLES[k][small ? 1 : 0]} theme={theme} isMobile={small} openSections={openSections}
            toggleSection={toggleSection} sectionIcons={sectionIcons} locked={offline && k !== "developer"}
          >
            {bodies[k]}
          </SettingsSection>
        ))}
        {small && <div style={{ height: 40 }} />}
      </div>
    </div>
  );
}
