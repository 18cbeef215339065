// The root component: the frame around every screen and the state the screens share.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { invoke, listen } from "./shared/bridge";
import type { SettingsStore } from "./shared/store";
import { loadStore } from "./shared/store";
import { baseTheme as makeBaseTheme, themeStyleVariables } from "./frame/theme";
import {
  getMachineId, isMobilePlatform, isNetworkOverridden, isOfflineModeFrom, isOnline, describeNetworkOverride,
  runConnectionRetry, subscribeNetworkOverride, type ConnectionRetry,
} from "./frame/connectivity";
import { initialTab as firstTab, readLocal, tabForOfflineMode, tabsAfterSettingsRead, writeLocal, type TabKey } from "./frame/navigation";
import { loadPersistedSettings } from "./frame/loadPersistedSettings";
import { useBackgroundUpdateCheck } from "./frame/updates/useBackgroundUpdateCheck";
import { REMINDER_KEYS, SETTINGS_REGISTRY, type SettingKey } from "./frame/settingsKeys";
import { DesktopSidebar, Header, MobileNav, TransferProgressCard, useBadgeCounts, type TransferSnapshot } from "./frame/Chrome";
import { diagnostics } from "./frame/diagnosticsSlot";
import { buildCalendarTheme, type CalendarColors } from "./calendar/calendarTheme";
import CalendarTab from "./calendar/CalendarTab";
import SorterTab from "./files/SorterTab";
import GeneratorTab from "./folders/GeneratorTab";
import UploadTab from "./upload/UploadTab";
import SyncTab from "./sync/SyncTab";
import SettingsTab from "./settings/SettingsTab";
import StatsTab from "./stats/StatsTab";
import { startUploadSession, uploadSession } from "./upload/uploadSession";
import { formatDateKey, getToday } from "./frame/rootState/week";
import { useCalendarState } from "./frame/rootState/calendarState";
import { useCalendarTriggers, useFoldersDateRefresh, useScrollToToday } from "./frame/rootState/calendarTriggers";
import { useCleanupNotice, useCleanupSweep } from "./frame/rootState/cleanupHosting";
import { useAppBadge, useDeviceRegistration, useLiveSocket } from "./frame/rootState/messagingHosting";
import type { LiveSocket } from "./sync/liveSocket";
import { useAccountServices } from "./frame/rootState/accountHosting";
import { isAuthError, upgradeGoogleTokenFile } from "./calendar/googleAccount";
import { registerDevice, sendReminderSettings } from "./sync/notifyService";
import { ensureDefaultFolders } from "./files/defaultFolders";

type Settings = { -readonly [K in SettingKey]: unknown };

function initialSettings(): Settings {
  const s = {} as Settings;
  for (const k of Object.keys(SETTINGS_REGISTRY) as SettingKey[]) s[k] = SETTINGS_REGISTRY[k].default;
  return s;
}

export { formatDateKey, getToday };

function snapshot(): TransferSnapshot {
  return {
    batchStatus: { ...uploadSession.batchStatus },
    percent: uploadSession.currentGlobalPercent,
    progress: uploadSession.currentProgress ? { ...uploadSession.currentProgress } : null,
    active: uploadSession.isActive,
    totalBytes: uploadSession.totalBytes,
  };
}

const upper = (k: string) => k.charAt(0).toUpperCase() + k.slice(1);

export default function App() {
  // Navigation
  const startRef = useRef<{ initial: string; lastActiveTab: string | null } | null>(null);
  if (startRef.current === null) {
    const lastActiveTab = readLocal("last_active_tab");
    startRef.current = {
      initial: firstTab(isMobilePlatform(), { lastActiveTab, defaultStartupTab: readLocal("default_startup_tab") }),
      lastActiveTab,
    };
  }
  const [isFreshInstall] = useState(
    () => readLocal("last_seen_changelog_version") === null && readLocal("last_active_tab") === null && readLocal("user_email_cache") === null,
  );
  const [activeTab, setActiveTab] = useState<string>(startRef.current.initial);
  const activeTabRef = useRef(activeTab);
  activeTabRef.current = activeTab;
  const [defaultTab, setDefaultTab] = useState<string>(() => readLocal("default_startup_tab") ?? "calendar");
  const [composerFocus, setComposerFocus] = useState(false);
  const [filesFocusRequest, setFilesFocusRequest] = useState(0);
  const [version, setVersion] = useState("");

  // Connectivity
  const [isMobile, setIsMobile] = useState(false);
  const [online, setOnline] = useState(isOnline);
  const [slowNetwork, setSlowNetwork] = useState(false);
  const [overridden, setOverridden] = useState(isNetworkOverridden);
  const [connectionRetry, setConnectionRetry] = useState<ConnectionRetry>("idle");
  const retryRef = useRef<ConnectionRetry>("idle");
  retryRef.current = connectionRetry;
  const isOfflineMode = isOfflineModeFrom({ overridden, isMobile, online, slowNetwork });

  // Settings and shared state
  const [settings, setSettings] = useState<Settings>(initialSettings);
  const [store, setStore] = useState<SettingsStore | null>(null);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [updateIntervalRead, setUpdateIntervalRead] = useState(false);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [tokenExists, setTokenExists] = useState(false);
  const cal = useCalendarState();
  const { authenticating, userName } = cal;
  const [startDate, setStartDate] = useState(getToday);
  const [endDate, setEndDate] = useState(getToday);
  const [liveRefresh, setLiveRefresh] = useState(0);
  const [transfer, setTransfer] = useState<TransferSnapshot>(snapshot);
  const [baseOutputFolder, setBaseOutputFolder] = useState(() => readLocal("sorter_base_output") ?? "");
  const [rawMediaFolder, setRawMediaFolder] = useState(() => readLocal("sorter_raw_media") ?? "");
  const [trashFolder, setTrashFolder] = useState(() => readLocal("sorter_trash") ?? "");
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const setSetting = useCallback((k: SettingKey, v: unknown) => setSettings((s) => (s[k] === v ? s : { ...s, [k]: v })), []);

  const darkMode = settings.darkMode === true;
  const theme = makeBaseTheme(darkMode);
  const calendarTheme = buildCalendarTheme(theme, darkMode, settings.customCalendarEnabled === true, settings.customCalendarColors as CalendarColors);

  // 1. Platform test and the window's network events.
  useEffect(() => {
    setIsMobile(isMobilePlatform());
    const follow = () => setOnline(isOnline());
    window.addEventListener("online", follow);
    window.addEventListener("offline", follow);
    return () => {
      window.removeEventListener("online", follow);
      window.removeEventListener("offline", follow);
    };
  }, []);

  // 2. Network override.
  useEffect(() => {
    if (isNetworkOverridden()) {
      console.warn("🚧 Network override active: " + describeNetworkOverride() + " — run ", '"offline off"', " in the Dev Console to clear it.");
    }
    return subscribeNetworkOverride(() => {
      setOverridden(isNetworkOverridden());
      setOnline(isOnline());
    });
  }, []);

  const liveSocketRef = useRef<LiveSocket | null>(null);

  // 3. Resume heartbeat from hosts that send it.
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    listen("native-resume-ping", () => {
      invoke("plugin:event|emit", { event: "js-heartbeat" }).catch(() => {});
      liveSocketRef.current?.checkSilence();
    }).then((u) => (gone ? u() : (off = u)), () => {});
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  // 4. Transfer store.
  useEffect(() => {
    startUploadSession();
    return uploadSession.subscribe(() => setTransfer(snapshot()));
  }, []);

  const wakeRef = useRef<{ lock: { release(): Promise<void> } | null; pending: boolean }>({ lock: null, pending: false });

  // 5. Screen wake lock while a batch transfers; the web view may offer none.
  const batchActive = transfer.batchStatus.active;
  useEffect(() => {
    const wl = (navigator as Navigator & { wakeLock?: { request(t: "screen"): Promise<{ release(): Promise<void> }> } }).wakeLock;
    const state = wakeRef.current;
    const acquire = async () => {
      if (!wl || state.lock || state.pending) return;
      state.pending = true;
      try {
        state.lock = await wl.request("screen");
        uploadSession.log("Screen wake lock enabled.", "info");
      } catch {
        // refused or hidden window: tried again when the window shows
      } finally {
        state.pending = false;
      }
    };
    const release = () => {
      const l = state.lock;
      if (!l) return;
      state.lock = null;
      l.release().then(() => uploadSession.log("Screen wake lock released.", "info"), () => {});
    };
    if (!batchActive) {
      release();
      return;
    }
    void acquire();
    const onVisible = () => {
      if (document.visibilityState === "visible") void acquire();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      release();
    };
  }, [batchActive]);

  // 6. Version.
  useEffect(() => {
    invoke<string>("plugin:app|version").then(
      (v) => setVersion(String(v)),
      (e) => {
        console.error("Failed to get version", e);
        setVersion("?.?.?");
      },
    );
  }, []);

  // 8. Default folders fill only the folders still empty, so a stored folder always wins.
  useEffect(() => {
    ensureDefaultFolders().then(
      (f) => {
        setBaseOutputFolder((cur) => cur || f.output);
        setRawMediaFolder((cur) => cur || f.media);
        setTrashFolder((cur) => cur || f.trash);
      },
      (e) => console.error("Failed to provision default folders:", e),
    );
  }, []);
  // The three working folders follow local storage whenever they are set.
  useEffect(() => {
    if (baseOutputFolder) writeLocal("sorter_base_output", baseOutputFolder);
    if (rawMediaFolder) writeLocal("sorter_raw_media", rawMediaFolder);
    if (trashFolder) writeLocal("sorter_trash", trashFolder);
  }, [baseOutputFolder, rawMediaFolder, trashFolder]);

  // 9. Background update check.
  useBackgroundUpdateCheck({ isMobile, interval: String(settings.autoUpdateInterval), store, intervalRead: updateIntervalRead });
  // 10. Automatic cleanup and the cleanup notice.
  useCleanupSweep(
    {
      outputFolder: baseOutputFolder, outputAge: String(settings.outputCleanupAge), mediaFolder: rawMediaFolder,
      mediaAge: String(settings.mediaCleanupAge), trashFolder, trashAge: String(settings.trashCleanupAge),
      armedAt: Number(settings.cleanupArmedAt) || 0,
    },
    { isMobile, settingsLoaded },
  );
  const setNoticeSeen = useCallback((v: boolean) => setSetting("cleanupNoticeSeen", v), [setSetting]);
  const setNoticeSnoozedUntil = useCallback((v: number) => setSetting("cleanupNoticeSnoozedUntil", v), [setSetting]);
  const notice = useCleanupNotice({
    seen: settingsLoaded ? settings.cleanupNoticeSeen === true : undefined,
    snoozedUntil: Number(settings.cleanupNoticeSnoozedUntil) || 0,
    setSeen: setNoticeSeen,
    setSnoozedUntil: setNoticeSnoozedUntil,
    store,
    isMobile,
  });

  // 11. Tab persistence and the offline rule.
  useEffect(() => {
    writeLocal("default_startup_tab", defaultTab);
  }, [defaultTab]);
  useEffect(() => {
    writeLocal("last_active_tab", activeTab);
    if (activeTab !== "sync") setComposerFocus(false);
    if (activeTab !== "settings") setFilesFocusRequest(0);
  }, [activeTab]);
  useEffect(() => {
    const allowed = tabForOfflineMode(activeTab, isOfflineMode);
    if (allowed !== activeTab) setActiveTab(allowed);
  }, [activeTab, isOfflineMode]);

  // 13. The settings store, read once.
  useEffect(() => {
    const mobile = isMobilePlatform();
    void loadPersistedSettings({
      openStore: loadStore,
      setStore,
      apply: (k, v) => (k === "selectedPath" ? setSelectedPath(v as string) : setSetting(k, v)),
      applyDefaultTab: (stored) => {
        const start = startRef.current!;
        const r = tabsAfterSettingsRead(mobile, stored, {
          activeTab: activeTabRef.current,
          initialTab: start.initial,
          lastActiveTabStored: start.lastActiveTab !== null,
          lastActiveTab: start.lastActiveTab,
        });
        setDefaultTab(r.defaultTab);
        setActiveTab(r.activeTab);
      },
      settingsLoaded: () => setSettingsLoaded(true),
      intervalRead: () => setUpdateIntervalRead(true),
      checkTokenExists: () => invoke<boolean>("check_token_exists").then((v) => v === true),
      setTokenExists,
      upgradeGoogleTokenFile,
      localItem: readLocal,
      registerDevice: (email, pushToken) => registerDevice(email, getMachineId(), pushToken),
      sendReminderSettings: (email, reminders) => sendReminderSettings(email, getMachineId(), reminders),
      nowMs: () => Date.now(),
    });
  }, [setSetting]);

  // 14. Folders date refresh and scroll to today.
  useFoldersDateRefresh({ activeTab, maintainCurrentDate: settings.maintainCurrentDate !== false, setStartDate, setEndDate });
  useScrollToToday({
    activeTab, calLoading: cal.calLoading, autoScroll: settings.autoScroll !== false, selectedEvent: cal.selectedEvent, calEvents: cal.calEvents,
  });

  // 15. Connection retry resets when offline mode ends.
  useEffect(() => {
    if (!isOfflineMode) setConnectionRetry("idle");
  }, [isOfflineMode]);

  const account = useAccountServices({
    cal, isMobile, setTokenExists, setSlowNetwork,
    reminders: () => Object.fromEntries(REMINDER_KEYS.map((k) => [k, settingsRef.current[k]])),
  });
  const { fetchCalendar, uploadStatusService, loginToGoogle, logoutEverywhere, saveUploadStatus } = account;

  // 16. Calendar listing on the Calendar tab, its periodic refresh, and (19) the live refresh.
  useCalendarTriggers({
    activeTab, tokenExists, currentWeekStart: cal.currentWeekStart, calendarView: cal.calendarView, liveRefresh, fetchCalendar,
  });

  // 17. Live socket.
  useLiveSocket(
    {
      tokenExists,
      onCalendarRefresh: () => setLiveRefresh((n) => n + 1),
      onUploadStatusChanged: (id, a) => uploadStatusService.applyLive(id, a),
    },
    liveSocketRef,
  );

  // 18. Application badge.
  const badges = useBadgeCounts();
  useAppBadge(badges.sync + badges.upload + badges.settings);
  const onRetryConnection = useCallback(
    () =>
      runConnectionRetry({
        getState: () => retryRef.current,
        setState: (s) => {
          retryRef.current = s;
          setConnectionRetry(s);
        },
        setOnline,
        clearSlowNetwork: () => setSlowNetwork(false),
        todayKey: getToday,
        isAuthError,
        fetchCalendar: () => fetchCalendar(false),
      }),
    [fetchCalendar],
  );

  // 20. Repaint on resume: WebKit can come back from the background with a stale surface.
  useEffect(() => {
    const repaint = () => {
      const root = document.documentElement;
      root.style.transform = "translateZ(0)";
      requestAnimationFrame(() => {
        root.style.transform = "";
        const body = document.body;
        const display = body.style.display;
        body.style.display = "none";
        void body.offsetHeight;
        body.style.display = display;
      });
      setTimeout(() => {
        if (tokenExists && activeTabRef.current === "calendar") fetchCalendar(true);
      }, 1500);
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") repaint();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", repaint);
    window.addEventListener("pageshow", repaint);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", repaint);
      window.removeEventListener("pageshow", repaint);
    };
  }, [tokenExists, activeTab, cal.currentWeekStart, fetchCalendar]);

  // 21. Device registration on mobile.
  useDeviceRegistration({ isMobile, tokenExists, online });

  const select = useCallback((k: string) => setActiveTab(k), []);
  const nav = {
    onNavigateToUpload: () => setActiveTab("upload"),
    onOpenStats: () => setActiveTab("stats"),
    onOpenConsole: () => setActiveTab("console"),
    onOpenCleanupSettings: () => {
      setActiveTab("settings");
      setFilesFocusRequest((n) => n + 1);
    },
    onComposerFocusChange: (v: boolean) => setComposerFocus(v),
  };
  const settingsProps = useMemo(() => {
    const p: Record<string, unknown> = {};
    for (const k of Object.keys(SETTINGS_REGISTRY) as SettingKey[]) {
      if (k === "lastFolder" || k === "lastUpdateCheck" || k === "cleanupArmedAt" || k === "cleanupNoticeSeen" || k === "cleanupNoticeSnoozedUntil") continue;
      p[k] = settings[k];
      p["set" + upper(k)] = (v: unknown) => setSetting(k, v);
    }
    return p;
  }, [settings, setSetting]);

  const { DevConsole, WhatsNew } = diagnostics();
  const s = settings;

  function screen() {
    switch (activeTab) {
      case "calendar":
        return (
          <CalendarTab
            theme={calendarTheme} isOfflineMode={isOfflineMode} connectionRetry={connectionRetry} onRetryConnection={onRetryConnection}
            calEvents={cal.calEvents} calLoading={cal.calLoading} currentWeekStart={cal.currentWeekStart} selectedEvent={cal.selectedEvent}
            setSelectedEvent={cal.setSelectedEvent} tokenExists={tokenExists} sessionExpired={cal.sessionExpired} fetchCalendar={fetchCalendar}
            changeWeek={cal.changeWeek} goToday={cal.goToday} handleJumpToDate={cal.handleJumpToDate}
            loginToGoogle={loginToGoogle} authenticating={authenticating}
            getToday={getToday} formatDateKey={formatDateKey} darkMode={darkMode} defaultReviewed={s.defaultReviewed}
            defaultFONotes={s.defaultFONotes} defaultProcessing={s.defaultProcessing} defaultShowInstructions={s.defaultShowInstructions}
            defaultShowClientSpecific={s.defaultShowClientSpecific} autoScroll={s.autoScroll} calendarView={cal.calendarView}
            setCalendarView={cal.setCalendarView} userName={userName} uploadStatuses={cal.uploadStatuses} saveUploadStatus={saveUploadStatus}
            onNavigateToUpload={nav.onNavigateToUpload}
          />
        );
      case "sorter":
        return (
          <SorterTab
            theme={theme} isMobile={isMobile} includeExtras={s.includeExtras} autoAerials={s.autoAerials} autoVideos={s.autoVideos}
            numberVideosInOrder={s.numberVideosInOrder} defaultExposure={s.defaultExposure} calendarTheme={calendarTheme}
            baseOutputFolder={baseOutputFolder} rawMediaFolder={rawMediaFolder} showCleanupNotice={notice.showCleanupNotice}
            outputCleanupAge={s.outputCleanupAge} mediaCleanupAge={s.mediaCleanupAge} trashCleanupAge={s.trashCleanupAge}
            onDismissCleanupNotice={notice.onDismissCleanupNotice} onSnoozeCleanupNotice={notice.onSnoozeCleanupNotice}
            onOpenCleanupSettings={nav.onOpenCleanupSettings}
          />
        );
      case "generator":
        return (
          <GeneratorTab
            theme={theme} startDate={startDate} setStartDate={setStartDate} endDate={endDate} setEndDate={setEndDate} selectedPath={selectedPath} setSelectedPath={setSelectedPath} includeExtras={s.includeExtras}
            autoAerials={s.autoAerials} autoVideos={s.autoVideos} store={store} tokenExists={tokenExists}
          />
        );
      case "upload":
        return <UploadTab theme={theme} conflictAction={s.conflictAction} uploadSpeedLimit={s.uploadSpeedLimit} downloadSpeedLimit={s.downloadSpeedLimit} />;
      case "sync":
        return (
          <SyncTab
            theme={theme} isMobile={isMobile} isOfflineMode={isOfflineMode} tokenExists={tokenExists} authenticating={authenticating}
            loginToGoogle={loginToGoogle} userEmail={readLocal("user_email_cache") ?? ""} userName={userName}
            onComposerFocusChange={nav.onComposerFocusChange}
          />
        );
      case "settings":
        return (
          <SettingsTab
            {...settingsProps} defaultTab={defaultTab} setDefaultTab={setDefaultTab}
            baseOutputFolder={baseOutputFolder} setBaseOutputFolder={setBaseOutputFolder} rawMediaFolder={rawMediaFolder}
            setRawMediaFolder={setRawMediaFolder} trashFolder={trashFolder} setTrashFolder={setTrashFolder} baseTheme={theme} theme={theme}
            filesFocusRequest={filesFocusRequest} store={store} isOfflineMode={isOfflineMode}
            onOpenStats={nav.onOpenStats} onOpenConsole={nav.onOpenConsole}
          />
        );
      case "stats":
        return <StatsTab theme={theme} isMobile={isMobile} fetchCalendar={fetchCalendar} tokenExists={tokenExists} />;
      case "console":
        return <DevConsole theme={theme} isMobile={isMobile} />;
      default:
        return null;
    }
  }

  const frameStyle = {
    display: "flex", flexDirection: "column", minHeight: "100vh", height: "100dvh", width: "100%", margin: 0,
    fontFamily: "sans-serif", background: theme.bg, color: theme.text, overflow: "hidden",
    ...themeStyleVariables(theme, darkMode),
  } as CSSProperties;
  const header = (
    <Header
      isMobile={isMobile} version={version} theme={theme} tokenExists={tokenExists} authenticating={authenticating}
      userName={userName} onLogin={loginToGoogle} onLogout={logoutEverywhere}
    />
  );
  const card = (
    <main
      className="app-card"
      data-active-tab={activeTab}
      style={{
        flex: 1, minHeight: 0, overflowY: "auto", background: theme.cardBg, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard,
        ...(isMobile ? { margin: "0 12px", overflowX: "hidden" } : {}),
      }}
    >
      {screen()}
    </main>
  );
  const progress = activeTab !== "upload" && !(isMobile && composerFocus) ? <TransferProgressCard snap={transfer} isMobile={isMobile} theme={theme} /> : null;

  return (
    <div className="app-frame" data-layout={isMobile ? "mobile" : "desktop"} data-offline={isOfflineMode ? "true" : "false"} data-settings-loaded={settingsLoaded ? "true" : "false"} style={frameStyle}>
      {isMobile ? (
        <>
          {header}
          {card}
          {progress}
          {!composerFocus && <MobileNav activeTab={activeTab} onSelect={select as (k: TabKey) => void} theme={theme} offline={isOfflineMode} />}
        </>
      ) : (
        <div style={{ display: "flex", flex: 1, minHeight: 0 }}>
          <DesktopSidebar activeTab={activeTab} onSelect={select as (k: TabKey) => void} theme={theme} />
          <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", padding: "1rem 1.5rem" }}>
            {header}
            {progress}
            {card}
          </div>
        </div>
      )}
      {WhatsNew && version !== "" && <WhatsNew version={version} isFreshInstall={isFreshInstall} isMobile={isMobile} theme={theme} />}
    </div>
  );
}
