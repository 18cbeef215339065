// Release notes: reading the change-log text convention and deciding when What's New shows.
import { invoke } from "../../shared/bridge";

export interface ChangeLog {
  version: string;
  content: string;
}

export interface ChangelogSection {
  emoji: string;
  title: string;
  items: string[];
}

// The theme tokens the release-note screens read; the frame's theme carries all of them.
export interface NotesTheme {
  bg: string;
  text: string;
  cardBg: string;
  cardHover: string;
  borderColor: string;
  footerBg: string;
  modalOverlay: string;
  radiusLg: string;
  shadowCard: string;
  accent: string;
  highlight: string;
  statusSafe: string;
}

export const LAST_SEEN_KEY = "last_seen_changelog_version";

export function parseChangelog(text: string): ChangelogSection[] {
  const sections: ChangelogSection[] = [];
  let current: ChangelogSection | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "") continue;
    const first = line.codePointAt(0)!;
    if (!line.startsWith("-") && first > 0x7f) {
      const m = /^(\S+)\s*(.*)$/.exec(line)!;
      current = { emoji: m[1], title: m[2], items: [] };
      sections.push(current);
      continue;
    }
    if (!current) {
      current = { emoji: "", title: "", items: [] };
      sections.push(current);
    }
    current.items.push(line.replace(/^-\s*/, ""));
  }
  return sections;
}

export function changelogSectionColor(title: string, theme: Pick<NotesTheme, "accent" | "highlight" | "statusSafe">): string {
  const t = title.toLowerCase();
  if (t.includes("major")) return theme.accent;
  if (t.includes("feature")) return "#8b5cf6";
  if (t.includes("improve")) return theme.highlight;
  if (t.includes("fix") || t.includes("bug")) return theme.statusSafe;
  return theme.accent;
}

// Pieces of `text` with every occurrence of `query` (taken literally, any case) marked.
export function markMatches(text: string, query: string): { text: string; hit: boolean }[] {
  if (query.trim() === "") return [{ text, hit: false }];
  const hay = text.toLowerCase();
  const needle = query.toLowerCase();
  const out: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (;;) {
    const i = hay.indexOf(needle, at);
    if (i < 0) break;
    if (i > at) out.push({ text: text.slice(at, i), hit: false });
    out.push({ text: text.slice(i, i + needle.length), hit: true });
    at = i + needle.length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}

export function filterChangeLogs(logs: ChangeLog[], query: string): ChangeLog[] {
  const q = query.toLowerCase();
  return logs.filter((l) => l.version.toLowerCase().includes(q) || l.content.toLowerCase().includes(q));
}

// The versions open after the list or the search text changed.
export function defaultOpenVersions(logs: ChangeLog[], shown: ChangeLog[], query: string): Set<string> {
  if (query.trim() === "") return new Set(logs.length ? [logs[0].version] : []);
  return new Set(shown.map((l) => l.version));
}

// ---- What's New ---------------------------------------------------------------------------------
export type WhatsNewDecision =
  | { kind: "none" }
  | { kind: "show"; version: string; content: string }
  | { kind: "markSeen"; version: string };

export function decideWhatsNew(version: string | null, lastSeen: string | null, logs: ChangeLog[]): WhatsNewDecision {
  if (version === null || version === lastSeen) return { kind: "none" };
  const log = logs.find((l) => l.version === version);
  if (log && log.content.trim() !== "") return { kind: "show", version, content: log.content };
  return { kind: "markSeen", version };
}

export function readFreshInstall(storage: Storage = localStorage): boolean {
  return ["last_seen_changelog_version", "last_active_tab", "user_email_cache"].every((k) => storage.getItem(k) === null);
}

export interface WhatsNewEnv {
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  storage: Storage;
}

const defaultEnv = (): WhatsNewEnv => ({ invoke: (n, a) => invoke(n, a ?? {}), storage: localStorage });

// The start-up step: answers what to show, or null. `alive` tells whether the root is still there.
export async function whatsNewCheck(
  alive: () => boolean = () => true,
  env: WhatsNewEnv = defaultEnv(),
  knownVersion?: string,
): Promise<{ version: string; content: string } | null> {
  let version: string | null = knownVersion ?? null;
  if (version === null) {
    try {
      version = (await env.invoke("plugin:app|version")) as string;
    } catch (e) {
      console.error("Failed to get version", e);
      return null;
    }
  }
  if (version === env.storage.getItem(LAST_SEEN_KEY)) return null;
  let logs: ChangeLog[];
  try {
    logs = (await env.invoke("get_changelogs")) as ChangeLog[];
  } catch (e) {
    if (alive()) console.error("Failed to load release notes for this version:", e);
    return null;
  }
  if (!alive()) return null;
  const d = decideWhatsNew(version, env.storage.getItem(LAST_SEEN_KEY), logs);
  if (d.kind === "markSeen") env.storage.setItem(LAST_SEEN_KEY, d.version);
  return d.kind === "show" ? { version: d.version, content: d.content } : null;
}

export function markWhatsNewSeen(version: string, storage: Storage = localStorage): void {
  storage.setItem(LAST_SEEN_KEY, version);
}

// The Settings screen's "Change Logs" action: the viewer opens at once, the list follows.
export function openChangeLogs(setOpen: (open: boolean) => void, setLogs: (logs: ChangeLog[]) => void): void {
  setOpen(true);
  invoke<ChangeLog[]>("get_changelogs").then(setLogs, (e) => console.error("Failed to load changelogs:", e));
}
