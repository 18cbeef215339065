// The settings of `.settings.dat` as the root keeps them, their one read at start, and the values
// with setters the Settings screen receives.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, startDarkMode } from "../../shared/bridge";
import { loadStore, type SettingsStore } from "../../shared/store";
import { readLocal } from "../../shared/localStore";
import { isMobilePlatform } from "../../shared/connectivity";
import { getMachineId, registerDevice, sendReminderSettings } from "../../shared/notifyService";
import { upgradeGoogleTokenFile } from "../../shared/googleAuth";
import type { SettingsWithSetters } from "../../settings/SettingsTab";
import { loadPersistedSettings } from "../loadPersistedSettings";
import { tabsAfterSettingsRead, type TabKey } from "../navigation";
import { REMINDER_KEYS, SETTINGS_REGISTRY, type SettingKey, type SettingValues } from "../settingsKeys";
import type { StartTabs } from "./navigationState";

function initialSettings(): SettingValues {
  const s = {} as Record<SettingKey, unknown>;
  for (const k of Object.keys(SETTINGS_REGISTRY) as SettingKey[]) s[k] = SETTINGS_REGISTRY[k].default;
  // The shell read the stored choice before the page loaded: the first render has its colours.
  s.darkMode = startDarkMode();
  return s as SettingValues;
}

export type SetSetting = <K extends SettingKey>(k: K, v: SettingValues[K]) => void;

export function useSettingsState() {
  const [settings, setSettings] = useState<SettingValues>(initialSettings);
  const [store, setStore] = useState<SettingsStore | null>(null);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [updateIntervalRead, setUpdateIntervalRead] = useState(false);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const setSetting: SetSetting = useCallback((k, v) => setSettings((s) => (s[k] === v ? s : { ...s, [k]: v })), []);
  // The reminder values as they are now, for a sign-in that finishes later.
  const reminders = useCallback(() => Object.fromEntries(REMINDER_KEYS.map((k) => [k, settingsRef.current[k]])), []);

  return {
    settings, setSetting, reminders, store, setStore, settingsLoaded, setSettingsLoaded, updateIntervalRead, setUpdateIntervalRead,
    selectedPath, setSelectedPath,
  };
}

export interface StoreReadInputs {
  setSetting: SetSetting;
  setStore(s: SettingsStore): void;
  setSelectedPath(p: string): void;
  setSettingsLoaded(v: boolean): void;
  setUpdateIntervalRead(v: boolean): void;
  setTokenExists(v: boolean): void;
  // the start-tab rule needs the tabs of the first render and the tab shown when the read ends
  start: StartTabs;
  activeTabRef: { current: TabKey };
  setDefaultTab(k: string): void;
  setActiveTab(k: TabKey): void;
}

// One read of the settings store at start; it also finds the saved sign-in.
export function useSettingsStoreRead(p: StoreReadInputs): void {
  const { setSetting, setStore, setSelectedPath, setSettingsLoaded, setUpdateIntervalRead, setTokenExists, start, activeTabRef } = p;
  const { setDefaultTab, setActiveTab } = p;
  useEffect(() => {
    const mobile = isMobilePlatform();
    void loadPersistedSettings({
      openStore: loadStore,
      setStore,
      // the registry accepted the value, so it has the key's type
      apply: (k, v) => (k === "selectedPath" ? setSelectedPath(v as string) : setSetting(k, v as never)),
      applyDefaultTab: (stored) => {
        const r = tabsAfterSettingsRead(mobile, stored, {
          activeTab: activeTabRef.current,
          initialTab: start.initial,
          lastActiveTabStored: start.lastActiveTab !== null,
          lastActiveTab: start.lastActiveTab,
        });
        setDefaultTab(r.defaultTab);
        setActiveTab(r.activeTab as TabKey);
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
}

// Settings the root keeps for itself: the screen neither shows nor sets them.
const NOT_ON_SCREEN: ReadonlySet<SettingKey> = new Set(["lastFolder", "lastUpdateCheck", "cleanupArmedAt", "cleanupNoticeSeen", "cleanupNoticeSnoozedUntil"]);

type FolderProps = "baseOutputFolder" | "rawMediaFolder" | "trashFolder";
export type ScreenSettings = Omit<SettingsWithSetters, FolderProps | `set${Capitalize<FolderProps>}`>;

const upper = (k: string) => k.charAt(0).toUpperCase() + k.slice(1);

export function useSettingsScreenValues(settings: SettingValues, setSetting: SetSetting): ScreenSettings {
  return useMemo(() => {
    const p: Record<string, unknown> = {};
    for (const k of Object.keys(SETTINGS_REGISTRY) as SettingKey[]) {
      if (NOT_ON_SCREEN.has(k)) continue;
      p[k] = settings[k];
      p["set" + upper(k)] = (v: SettingValues[typeof k]) => setSetting(k, v);
    }
    return p as unknown as ScreenSettings;
  }, [settings, setSetting]);
}
