// Tabs, their buttons on each layout, and the rules that choose which one is shown.

export type TabKey = "calendar" | "sorter" | "generator" | "upload" | "sync" | "settings" | "stats" | "console";
export type IconName = "calendar" | "folder" | "cloudUp" | "chat" | "gear";

export interface NavTab {
  key: TabKey;
  label: string;
  icon: IconName;
}

export const sidebarTabs: readonly NavTab[] = [
  { key: "calendar", label: "Calendar", icon: "calendar" },
  { key: "sorter", label: "Files", icon: "folder" },
  { key: "upload", label: "Upload", icon: "cloudUp" },
  { key: "sync", label: "Sync", icon: "chat" },
  { key: "settings", label: "Settings", icon: "gear" },
];

export const mobileTabs: readonly NavTab[] = [
  { key: "calendar", label: "Calendar", icon: "calendar" },
  { key: "generator", label: "Folders", icon: "folder" },
  { key: "upload", label: "Upload", icon: "cloudUp" },
  { key: "sync", label: "Sync", icon: "chat" },
  { key: "settings", label: "Settings", icon: "gear" },
];

const OFFLINE_TABS: ReadonlySet<string> = new Set(["calendar", "sync", "settings", "console", "stats"]);

export function mapTabForPlatform(key: string, isMobile: boolean): string {
  if (isMobile && key === "sorter") return "generator";
  if (!isMobile && key === "generator") return "sorter";
  return key;
}

// In offline mode only the screens that work from cached data stay.
export function tabForOfflineMode(key: string, offline: boolean): string {
  return offline && !OFFLINE_TABS.has(key) ? "calendar" : key;
}

export function badgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? "99+" : String(count);
}

export interface StartStorage {
  lastActiveTab: string | null;
  defaultStartupTab: string | null;
}

// The tab of the first render, before the settings store has answered.
export function initialTab(isMobile: boolean, s: StartStorage): string {
  if (isMobile) return s.lastActiveTab ?? "calendar";
  return mapTabForPlatform(s.defaultStartupTab ?? "calendar", false);
}

// What the store's `defaultTab` changes once it has been read.
export function tabsAfterSettingsRead(
  isMobile: boolean,
  storedDefaultTab: unknown,
  current: { activeTab: string; initialTab: string; lastActiveTabStored: boolean; lastActiveTab: string | null },
): { defaultTab: string; activeTab: string } {
  const raw = typeof storedDefaultTab === "string" && storedDefaultTab !== "" ? storedDefaultTab : "calendar";
  const defaultTab = mapTabForPlatform(raw, isMobile);
  if (isMobile) {
    if (current.lastActiveTabStored) {
      return { defaultTab, activeTab: current.activeTab === "sorter" ? "generator" : current.activeTab };
    }
    return { defaultTab, activeTab: defaultTab };
  }
  return { defaultTab, activeTab: current.activeTab === current.initialTab ? defaultTab : current.activeTab };
}
