// The Settings screen's sections, their search words and which of them a query shows and opens.

export const SECTION_KEYS = ["general", "appearance", "notifications", "calendar", "folders", "upload", "sync", "developer", "appInfo"] as const;
export type SectionKey = (typeof SECTION_KEYS)[number];
export type OpenSections = Record<SectionKey, boolean>;

export const settingsSearchKeywords: Record<SectionKey, string> = {
  general: "general startup tab boot autostart auto start appearance dark mode theme background color custom calendar colors",
  appearance: "appearance dark mode theme background color custom calendar colors customize palette accent tags",
  notifications: "notifications schedule alerts reminders upcoming shoot missing notes floor plan matterport upload media ftp daily time push",
  calendar:
    "calendar default reviewed notes processing instructions auto scroll photog notes defaults appointment instructions client specific instructions show hide expanded collapsed event details",
  folders:
    "folders files extras aerials videos maintain current date order sorted bracket exposure prefix numbering rename output destination media source location path directory sorter default automatic cleanup auto delete clear space free disk retention keep empty old shoots purge sweep untouched trash",
  upload: "upload ftp network speed limit mbps download conflict overwrite resume skip server remote action",
  sync: "sync channels messages direct messaging",
  developer: "developer dev stats statistics analytics debug console logs log errors inspector devtools terminal",
  appInfo: [
    "app", "info", "update", "version", "changelog", "change", "logs", "build", "interval", "auto-check", "report", "bug",
    "problem", "issue", "crash", "broken", "feedback", "feature", "request", "idea", "suggestion", "support", "help",
    "contact", "developer", "submit", "diagnostics",
  ].join(" "),
};

export const defaultOpenSections: OpenSections = {
  general: false, appearance: false, notifications: false, calendar: false, folders: false, upload: false, sync: false,
  developer: false, appInfo: true,
};

// The query is the text lower-cased with its blanks kept; a blank text is no query at all.
export function searchQuery(text: string): string | null {
  return text.trim() === "" ? null : text.toLowerCase();
}

export function sectionMatches(key: SectionKey, query: string | null): boolean {
  return query === null || settingsSearchKeywords[key].includes(query);
}

// What a change of the search text does to the open flags: the matches open, the rest close.
export function openSectionsFor(text: string): OpenSections {
  const q = searchQuery(text);
  if (q === null) return { ...defaultOpenSections };
  const open = {} as OpenSections;
  for (const k of SECTION_KEYS) open[k] = sectionMatches(k, q);
  return open;
}
