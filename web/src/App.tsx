// The root component: the frame around every screen and the state the screens share.
import { useCallback, useEffect, useReducer, useRef, useState, type CSSProperties } from "react";
import { baseTheme as makeBaseTheme, themeStyleVariables } from "./shared/theme";
import { keepFocus } from "./shared/dialogFocus";
import { readLocal } from "./shared/localStore";
import { setAndSave } from "./shared/store";
import { formatDateKey, getToday } from "./shared/week";
import { useBackgroundUpdateCheck } from "./frame/updates/useBackgroundUpdateCheck";
import { DesktopSidebar, Header, MobileNav, TransferProgressCard, useBadgeCounts } from "./frame/Chrome";
import { diagnostics } from "./frame/diagnosticsSlot";
import type { TabKey } from "./frame/navigation";
import { useNavigationState, useTabPersistenceAndOfflineRule } from "./frame/rootState/navigationState";
import { useConnectionRetry, useNetworkStatus } from "./frame/rootState/networkStatus";
import { useSettingsScreenValues, useSettingsState, useSettingsStoreRead } from "./frame/rootState/settingsState";
import { useFolderDates, useWorkingFolders } from "./frame/rootState/workingFolders";
import { useTransferSnapshot } from "./frame/rootState/transferSnapshot";
import { useAppVersion, useRepaintOnResume, useResumeHeartbeat, useScreenWakeLockDuringBatch } from "./frame/rootState/windowLifecycle";
import { useCalendarState } from "./frame/rootState/calendarState";
import { useCalendarTriggers, useFoldersDateRefresh, useScrollToToday } from "./frame/rootState/calendarTriggers";
import { useCleanupNotice, useCleanupSweep } from "./frame/rootState/cleanupHosting";
import { useAppBadge, useDeviceRegistration, useLiveSocket } from "./frame/rootState/messagingHosting";
import { useAccountServices } from "./frame/rootState/accountHosting";
import { buildCalendarTheme, countCalendarColors, type CalendarColors } from "./calendar/calendarTheme";
import CustomCalendarDesigner, { type ShareTab } from "./calendar/CustomCalendarDesigner";
import type { LiveSocket } from "./sync/liveSocket";
import CalendarTab from "./calendar/CalendarTab";
import SorterTab from "./files/SorterTab";
import GeneratorTab from "./folders/GeneratorTab";
import UploadTab from "./upload/UploadTab";
import SyncTab from "./sync/SyncTab";
import SettingsTab from "./settings/SettingsTab";
import ReportWindow from "./sync/reports/ReportWindow";
import StatsTab from "./stats/StatsTab";
import { listCalendarRange } from "./frame/statsListing";
import { ReleaseNotes } from "./frame/diagnostics/ReleaseNotes";
import { openChangeLogs, type ChangeLog } from "./frame/diagnostics/changelog";

export { formatDateKey, getToday };

export default function App() {
  // The hooks run in this order, and so do their effects.
  const nav = useNavigationState();
  const { activeTab } = nav;
  // A focused control that goes away (Sign in, a screen left from inside it) hands the focus on.
  useEffect(() => keepFocus(() => document.querySelector<HTMLElement>("main.app-card")), []);
  const cal = useCalendarState();
  const { authenticating, userName, tokenExists, setTokenExists } = cal;
  const net = useNetworkStatus();
  const { isMobile, isOfflineMode } = net;
  const liveSocketRef = useRef<LiveSocket | null>(null);
  useResumeHeartbeat(liveSocketRef);
  const transfer = useTransferSnapshot();
  useScreenWakeLockDuringBatch(transfer.batchStatus.active);
  const version = useAppVersion();
  const folders = useWorkingFolders();
  const st = useSettingsState();
  const { settings: s, setSetting, store, settingsLoaded } = st;

  useBackgroundUpdateCheck({ isMobile, interval: s.autoUpdateInterval, store, intervalRead: st.updateIntervalRead });
  useCleanupSweep(
    {
      outputFolder: folders.baseOutputFolder, outputAge: s.outputCleanupAge, mediaFolder: folders.rawMediaFolder,
      mediaAge: s.mediaCleanupAge, trashFolder: folders.trashFolder, trashAge: s.trashCleanupAge,
      armedAt: s.cleanupArmedAt || 0,
    },
    { isMobile, settingsLoaded },
  );
  const setNoticeSeen = useCallback((v: boolean) => setSetting("cleanupNoticeSeen", v), [setSetting]);
  const setNoticeSnoozedUntil = useCallback((v: number) => setSetting("cleanupNoticeSnoozedUntil", v), [setSetting]);
  const notice = useCleanupNotice({
    seen: settingsLoaded ? s.cleanupNoticeSeen === true : undefined,
    snoozedUntil: s.cleanupNoticeSnoozedUntil || 0,
    setSeen: setNoticeSeen,
    setSnoozedUntil: setNoticeSnoozedUntil,
    store,
    isMobile,
  });

  useTabPersistenceAndOfflineRule({ ...nav, isOfflineMode });
  useSettingsStoreRead({ ...st, ...nav, setTokenExists });

  const dates = useFolderDates();
  useFoldersDateRefresh({ activeTab, maintainCurrentDate: s.maintainCurrentDate !== false, setStartDate: dates.setStartDate, setEndDate: dates.setEndDate });
  useScrollToToday({
    activeTab, calLoading: cal.calLoading, autoScroll: s.autoScroll !== false, selectedEvent: cal.selectedEvent, calEvents: cal.calEvents,
  });

  const account = useAccountServices({ cal, isMobile, setTokenExists, setSlowNetwork: net.setSlowNetwork, reminders: st.reminders });
  const { fetchCalendar, uploadStatusService, loginToGoogle, logoutEverywhere, saveUploadStatus } = account;
  const retry = useConnectionRetry({ isOfflineMode, listingFailed: cal.listing.failed, setOnline: net.setOnline, setSlowNetwork: net.setSlowNetwork, fetchCalendar });

  const [liveRefresh, bumpLiveRefresh] = useReducer((n: number) => n + 1, 0);
  useCalendarTriggers({
    activeTab, tokenExists, currentWeekStart: cal.currentWeekStart, calendarView: cal.calendarView, liveRefresh, fetchCalendar,
  });
  useLiveSocket(
    {
      tokenExists,
      onCalendarRefresh: bumpLiveRefresh,
      onUploadStatusChanged: (id, a) => uploadStatusService.applyLive(id, a),
    },
    liveSocketRef,
  );

  const badges = useBadgeCounts();
  useAppBadge(badges.sync + badges.upload + badges.settings);
  useRepaintOnResume({ tokenExists, activeTab, activeTabRef: nav.activeTabRef, currentWeekStart: cal.currentWeekStart, fetchCalendar });
  useDeviceRegistration({ isMobile, tokenExists, online: net.online });

  const screenSettings = useSettingsScreenValues(s, setSetting);
  const { DevConsole, WhatsNew } = diagnostics();
  const darkMode = s.darkMode === true;
  const theme = makeBaseTheme(darkMode);
  const calendarTheme = buildCalendarTheme(theme, darkMode, s.customCalendarEnabled === true, s.customCalendarColors);
  const [reportOpen, setReportOpen] = useState(false);
  const openReport = useCallback(() => setReportOpen(true), []);
  const closeReport = useCallback(() => setReportOpen(false), []);
  const [designer, setDesigner] = useState<{ open: boolean; share: ShareTab | null }>({ open: false, share: null });
  const openDesigner = useCallback((share: ShareTab | null) => setDesigner({ open: true, share }), []);
  const closeDesigner = useCallback(() => setDesigner({ open: false, share: null }), []);
  // The designer's changes reach the disk at once: set, then save.
  const persist = useCallback(
    (key: "customCalendarColors" | "customCalendarEnabled" | "darkMode", value: unknown) => {
      setSetting(key, value as never);
      if (store) setAndSave(store, key, value).catch((e) => console.error(`Failed to save ${key}:`, e));
    },
    [setSetting, store],
  );
  const setCalendarColors = useCallback((c: CalendarColors) => persist("customCalendarColors", c), [persist]);
  const toggleDarkMode = useCallback(() => persist("darkMode", !darkMode), [persist, darkMode]);

  // The Settings screen's release notes and problem report close when the screen goes.
  const [notesOpen, setNotesOpen] = useState(false);
  const [notesLogs, setNotesLogs] = useState<ChangeLog[]>([]);
  const onOpenChangeLogs = useCallback(() => openChangeLogs(setNotesOpen, setNotesLogs), []);
  const settingsShown = activeTab === "settings";
  useEffect(() => {
    if (settingsShown) return;
    setNotesOpen(false);
    setReportOpen(false);
  }, [settingsShown]);

  function screen(tab: TabKey) {
    switch (tab) {
      case "calendar":
        return (
          <CalendarTab
            theme={calendarTheme} isMobile={isMobile} isOfflineMode={isOfflineMode} connectionRetry={retry.connectionRetry} onRetryConnection={retry.onRetryConnection}
            calEvents={cal.calEvents} listing={cal.listing} calLoading={cal.calLoading} currentWeekStart={cal.currentWeekStart} selectedEvent={cal.selectedEvent}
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
            baseOutputFolder={folders.baseOutputFolder} rawMediaFolder={folders.rawMediaFolder} showCleanupNotice={notice.showCleanupNotice}
            outputCleanupAge={s.outputCleanupAge} mediaCleanupAge={s.mediaCleanupAge} trashCleanupAge={s.trashCleanupAge}
            onDismissCleanupNotice={notice.onDismissCleanupNotice} onSnoozeCleanupNotice={notice.onSnoozeCleanupNotice}
            onOpenCleanupSettings={nav.onOpenCleanupSettings} fetchCalendarJson={account.fetchCalendarJson} store={store}
          />
        );
      case "generator":
        return (
          <GeneratorTab
            theme={theme} startDate={dates.startDate} setStartDate={dates.setStartDate} endDate={dates.endDate} setEndDate={dates.setEndDate}
            selectedPath={st.selectedPath} setSelectedPath={st.setSelectedPath} includeExtras={s.includeExtras}
            autoAerials={s.autoAerials} autoVideos={s.autoVideos} store={store} tokenExists={tokenExists}
            fetchCalendarJson={account.fetchCalendarJson}
          />
        );
      case "upload":
        return <UploadTab theme={theme} conflictAction={s.conflictAction} uploadSpeedLimit={s.uploadSpeedLimit} downloadSpeedLimit={s.downloadSpeedLimit} simultaneousTransfers={s.simultaneousTransfers} />;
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
            {...screenSettings} defaultTab={nav.defaultTab} setDefaultTab={nav.setDefaultTab}
            baseOutputFolder={folders.baseOutputFolder} setBaseOutputFolder={folders.setBaseOutputFolder} rawMediaFolder={folders.rawMediaFolder}
            setRawMediaFolder={folders.setRawMediaFolder} trashFolder={folders.trashFolder} setTrashFolder={folders.setTrashFolder} baseTheme={theme} theme={theme}
            filesFocusRequest={nav.filesFocusRequest} store={store} isOfflineMode={isOfflineMode}
            onOpenStats={nav.onOpenStats} onOpenConsole={nav.onOpenConsole}
            customCalendarOverrideCount={countCalendarColors(s.customCalendarColors, darkMode ? "dark" : "light")} onOpenCalendarDesigner={openDesigner}
            onOpenChangeLogs={onOpenChangeLogs} onReportProblem={openReport} reportUnreadCount={badges.settings}
          />
        );
      case "stats":
        return <StatsTab theme={theme} isMobile={isMobile} fetchCalendar={fetchCalendar} tokenExists={tokenExists} listEvents={listCalendarRange} />;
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
        // The Files tab scrolls inside its panes: a card clipping them to its rounded corners cost
        // every scrolled frame a rounded clip of the whole card, and it has nothing to scroll.
        flex: 1, minHeight: 0, overflowY: activeTab === "sorter" ? "visible" : "auto", background: theme.cardBg, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard,
        ...(isMobile ? { margin: "0 12px", overflowX: "hidden" } : {}),
      }}
    >
      {screen(activeTab)}
    </main>
  );
  const progress = activeTab !== "upload" && !(isMobile && nav.composerFocus) ? <TransferProgressCard snap={transfer} isMobile={isMobile} theme={theme} /> : null;

  return (
    <div className="app-frame" data-layout={isMobile ? "mobile" : "desktop"} data-offline={isOfflineMode ? "true" : "false"} data-settings-loaded={settingsLoaded ? "true" : "false"} style={frameStyle}>
      {isMobile ? (
        <>
          {header}
          {card}
          {progress}
          {!nav.composerFocus && <MobileNav activeTab={activeTab} onSelect={nav.select} theme={theme} offline={isOfflineMode} />}
        </>
      ) : (
        <div style={{ display: "flex", flex: 1, minHeight: 0 }}>
          <DesktopSidebar activeTab={activeTab} onSelect={nav.select} theme={theme} />
          <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", padding: "1rem 1.5rem" }}>
            {header}
            {progress}
            {card}
          </div>
        </div>
      )}
      <CustomCalendarDesigner
        open={designer.open} initialShare={designer.share} onClose={closeDesigner} baseTheme={theme} darkMode={darkMode} isMobile={isMobile}
        colors={s.customCalendarColors} onChange={setCalendarColors} onToggleMode={toggleDarkMode}
      />
      {settingsShown && notesOpen && <ReleaseNotes logs={notesLogs} onClose={() => setNotesOpen(false)} theme={theme} />}
      {reportOpen && (
        <ReportWindow
          theme={theme} isMobile={isMobile} onClose={closeReport} appVersion={version === "" ? "Loading..." : version} osName="your computer"
          outputFolder={folders.baseOutputFolder || null} mediaFolder={folders.rawMediaFolder || null}
        />
      )}
      {WhatsNew && version !== "" && <WhatsNew version={version} isFreshInstall={nav.isFreshInstall} isMobile={isMobile} theme={theme} />}
    </div>
  );
}
