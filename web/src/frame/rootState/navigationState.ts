// Which tab shows: the tab of the first render, the start tab setting, the requests screens make
// of each other, and the rules that follow a change of tab.
import { useCallback, useEffect, useRef, useState } from "react";
import { readLocal, writeLocal } from "../../shared/localStore";
import { isMobilePlatform } from "../../shared/connectivity";
import { initialTab, tabForOfflineMode, type TabKey } from "../navigation";

export interface StartTabs {
  initial: TabKey;
  lastActiveTab: string | null;
}

export function useNavigationState() {
  const startRef = useRef<StartTabs | null>(null);
  if (startRef.current === null) {
    const lastActiveTab = readLocal("last_active_tab");
    startRef.current = {
      // a stored name outside TabKey is taken as it is and draws no screen
      initial: initialTab(isMobilePlatform(), { lastActiveTab, defaultStartupTab: readLocal("default_startup_tab") }) as TabKey,
      lastActiveTab,
    };
  }
  const start = startRef.current;
  const [isFreshInstall] = useState(
    () => readLocal("last_seen_changelog_version") === null && readLocal("last_active_tab") === null && readLocal("user_email_cache") === null,
  );
  const [activeTab, setActiveTab] = useState<TabKey>(start.initial);
  const activeTabRef = useRef(activeTab);
  activeTabRef.current = activeTab;
  const [defaultTab, setDefaultTab] = useState<string>(() => readLocal("default_startup_tab") ?? "calendar");
  const [composerFocus, setComposerFocus] = useState(false);
  const [filesFocusRequest, setFilesFocusRequest] = useState(0);

  const select = useCallback((k: TabKey) => setActiveTab(k), []);
  const handlers = {
    onNavigateToUpload: () => setActiveTab("upload"),
    onOpenStats: () => setActiveTab("stats"),
    onOpenConsole: () => setActiveTab("console"),
    onOpenCleanupSettings: () => {
      setActiveTab("settings");
      setFilesFocusRequest((n) => n + 1);
    },
    onComposerFocusChange: (v: boolean) => setComposerFocus(v),
  };

  return {
    start, isFreshInstall, activeTab, activeTabRef, setActiveTab, select, defaultTab, setDefaultTab,
    composerFocus, setComposerFocus, filesFocusRequest, setFilesFocusRequest, ...handlers,
  };
}

export interface TabRuleInputs {
  activeTab: TabKey;
  defaultTab: string;
  isOfflineMode: boolean;
  setActiveTab(k: TabKey): void;
  setComposerFocus(v: boolean): void;
  setFilesFocusRequest(n: number): void;
}

// Both tab choices follow local storage; leaving a tab drops what it asked for; offline mode keeps
// only the screens that work from cached data.
export function useTabPersistenceAndOfflineRule(p: TabRuleInputs): void {
  const { activeTab, defaultTab, isOfflineMode, setActiveTab, setComposerFocus, setFilesFocusRequest } = p;
  useEffect(() => {
    writeLocal("default_startup_tab", defaultTab);
  }, [defaultTab]);
  useEffect(() => {
    writeLocal("last_active_tab", activeTab);
    if (activeTab !== "sync") setComposerFocus(false);
    if (activeTab !== "settings") setFilesFocusRequest(0);
  }, [activeTab]);
  useEffect(() => {
    const allowed = tabForOfflineMode(activeTab, isOfflineMode) as TabKey;
    if (allowed !== activeTab) setActiveTab(allowed);
  }, [activeTab, isOfflineMode]);
}
