// What a problem report says about this installation: the facts gathered once per report window
// (`collectDiagnostics`) and the diagnostic log sent with it (`buildDiagnosticBundle`), which
// leaves the machine only after every secret the application knows has been taken out.
import { errorText, invoke, osInfo, videoStreamToken } from "../../shared/bridge";
import {
  countConsoleLevels, countRestoredConsoleEntries, formatConsoleLog, getConsoleEntries, getConsoleHistoryPath,
  getDroppedConsoleCount, isConsoleHistoryPersisted,
} from "../../shared/consoleCapture";
import { CONNECTION_KEY, LOGS_KEY, readServerPassword, savedConnection } from "../../shared/deliveryLogin";
import { googleClientCredentials, readStoredGoogleTokens } from "../../shared/googleAuth";
import { readLocal, readLocalJson, readLocalObject } from "../../shared/localStore";
import { EMAIL_KEY, MACHINE_ID_KEY } from "../../shared/notifyService";
import { redactSecrets } from "../../shared/secretMask";

export interface LogStats {
  entries: number;
  dropped: number;
  fromEarlierRuns: number;
  errors: number;
  warnings: number;
  persistedTo: string;
}

export interface Diagnostics {
  appVersion: string;
  osName: string;
  osVersion: string;
  arch: string;
  deviceModel: string;
  machineId: string;
  signedInAs: string | null;
  googleConnected: boolean | null;
  locale: string;
  timezone: string;
  screen: string;
  viewport: string;
  userAgent: string;
  online: boolean;
  sessionUptime: string;
  outputFolder: string | null;
  mediaFolder: string | null;
  logStats: LogStats;
  crashLog: { present: boolean; chars: number };
  uploadLog: { entries: number; errors: number };
  storageKeys: string[];
  collectedAt: string;
}

export const CRASH_LOG_FILE = "frontend_crashes.log";
export const CRASH_TEXT_LIMIT = 60_000;
export const UPLOAD_LOG_LIMIT = 999;
const CONFIG_BASE = { baseDir: "AppConfig" };
const OS_NAMES: Record<string, string> = { macos: "macOS", windows: "Windows", ios: "iOS", android: "Android" };

export interface UploadLogLine {
  timestamp: string;
  message: string;
  type: string;
}

// ---- sources ----------------------------------------------------------------------------------
// The crash log as the bundle carries it: the newest 60,000 characters; "" when none is recorded.
export async function readCrashText(): Promise<string> {
  try {
    if (!(await invoke<boolean>("plugin:fs|exists", { path: CRASH_LOG_FILE, options: CONFIG_BASE }))) return "";
    const text = String(await invoke<string>("plugin:fs|read_text_file", { path: CRASH_LOG_FILE, options: CONFIG_BASE }));
    if (text.trim() === "") return "";
    return text.length > CRASH_TEXT_LIMIT ? "…[earlier crashes trimmed]\n" + text.slice(-CRASH_TEXT_LIMIT) : text;
  } catch {
    return "";
  }
}

export function readUploadLog(): UploadLogLine[] {
  const v = readLocalJson(LOGS_KEY);
  if (!Array.isArray(v)) return [];
  const out: UploadLogLine[] = [];
  for (const e of v) {
    if (!e || typeof e !== "object" || typeof (e as { message?: unknown }).message !== "string") continue;
    const r = e as Record<string, unknown>;
    out.push({ timestamp: String(r.timestamp ?? ""), message: r.message as string, type: String(r.type ?? "") });
  }
  return out.slice(-UPLOAD_LOG_LIMIT);
}

function storageKeys(): string[] {
  try {
    const keys: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const k = window.localStorage.key(i);
      if (k !== null) keys.push(k);
    }
    return keys.sort();
  } catch {
    return [];
  }
}

export function uptimeText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s % 60}s`;
  return `${s}s`;
}

function deviceModel(osName: string): string {
  const nav = navigator as Navigator & { deviceMemory?: number };
  const parts = [osName];
  if ((nav.maxTouchPoints ?? 0) > 1) parts.push("touch");
  if (nav.hardwareConcurrency) parts.push(`${nav.hardwareConcurrency} cores`);
  if (nav.deviceMemory) parts.push(`${nav.deviceMemory}GB`);
  if (osName === "iPadOS" && /Macintosh/.test(nav.userAgent)) parts.push("desktop-class Safari UA");
  return parts.join(" · ");
}

const known = (v: string | null | undefined) => (v ? v : "unknown");

export async function collectDiagnostics(
  appVersionProp: string,
  osNameProp: string,
  outputFolder: string | null | undefined,
  mediaFolder: string | null | undefined,
): Promise<Diagnostics> {
  let appVersion = appVersionProp;
  if (appVersion === "" || appVersion === "Loading...") {
    try {
      appVersion = known(String((await invoke<string>("get_app_version")) ?? ""));
    } catch {
      appVersion = "unknown";
    }
  }
  const os = osInfo();
  const osName = osNameProp !== "" && osNameProp !== "your computer" ? osNameProp : os?.osType ? (OS_NAMES[os.osType] ?? os.osType) : "unknown";
  let googleConnected: boolean | null = null;
  try {
    googleConnected = (await invoke<boolean>("check_token_exists")) === true;
  } catch {
    googleConnected = null;
  }
  let timezone = "";
  try {
    timezone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    // left unknown
  }
  const w = window.screen?.width;
  const h = window.screen?.height;
  const levels = countConsoleLevels();
  const persisting = isConsoleHistoryPersisted();
  let persistedTo = "memory only (not saved)";
  if (persisting) {
    try {
      persistedTo = await getConsoleHistoryPath();
    } catch (e) {
      persistedTo = "console-history.jsonl (" + errorText(e) + ")";
    }
  }
  const crash = await readCrashText();
  const upload = readUploadLog();
  return {
    appVersion,
    osName,
    osVersion: known(os?.version),
    arch: known(os?.arch),
    deviceModel: deviceModel(osName),
    machineId: known(readLocal(MACHINE_ID_KEY)),
    signedInAs: readLocal(EMAIL_KEY) || null,
    googleConnected,
    locale: known(navigator.language),
    timezone: known(timezone),
    screen: `${w || "?"}×${h || "?"} @${window.devicePixelRatio || 1}x`,
    viewport: `${window.innerWidth}×${window.innerHeight}`,
    userAgent: navigator.userAgent,
    online: navigator.onLine,
    sessionUptime: uptimeText(performance.now()),
    outputFolder: outputFolder ?? readLocal("sorter_base_output"),
    mediaFolder: mediaFolder ?? readLocal("sorter_raw_media"),
    logStats: {
      entries: getConsoleEntries().length,
      dropped: getDroppedConsoleCount(),
      fromEarlierRuns: countRestoredConsoleEntries(),
      errors: levels.error,
      warnings: levels.warn,
      persistedTo,
    },
    crashLog: { present: crash !== "", chars: crash.length },
    uploadLog: { entries: upload.length, errors: upload.filter((e) => e.type === "error").length },
    storageKeys: storageKeys(),
    collectedAt: new Date().toISOString(),
  };
}

// ---- the bundle -------------------------------------------------------------------------------
const RULE = "=".repeat(72);
const line = (label: string, value: string) => label.padEnd(16) + value;
export const googleLinkedText = (v: boolean | null) => (v === null ? "unknown" : v ? "yes" : "no");

export interface BundleSources {
  crashText: string;
  uploadLog: readonly UploadLogLine[];
  consoleText: string;
}

// The bundle's text before secrets are taken out.
export function formatDiagnosticBundle(d: Diagnostics, src: BundleSources): string {
  const s = d.logStats;
  const out = [
    RULE,
    "LUMENFOLD DIAGNOSTIC BUNDLE",
    RULE,
    line("Collected:", d.collectedAt),
    line("Build:", `${d.appVersion} (${d.osName} ${d.osVersion}, ${d.arch})`),
    line("Device:", d.deviceModel),
    line("Machine ID:", d.machineId),
    line("Signed in as:", d.signedInAs || "(not signed in)"),
    line("Google linked:", googleLinkedText(d.googleConnected)),
    line("Locale / TZ:", `${d.locale} / ${d.timezone}`),
    line("Screen:", `${d.screen}  ·  viewport ${d.viewport}`),
    line("Online:", `${d.online}  ·  session up ${d.sessionUptime}`),
    line("Output folder:", d.outputFolder || "(not set)"),
    line("Media folder:", d.mediaFolder || "(not set)"),
    line("Log history:", s.persistedTo),
    line(
      "Console:",
      `${s.entries} entries · ${s.errors} errors · ${s.warnings} warnings · ${s.fromEarlierRuns} from earlier runs` +
        (s.dropped > 0 ? ` · ${s.dropped} dropped` : ""),
    ),
    line("Upload tab:", `${d.uploadLog.entries} log entries · ${d.uploadLog.errors} errors`),
    line("localStorage:", d.storageKeys.length ? d.storageKeys.join(", ") : "(empty)"),
    "",
  ];
  if (src.crashText !== "") out.push(RULE, "FRONTEND CRASH LOG (frontend_crashes.log)", RULE, src.crashText, "");
  else out.push(RULE, "FRONTEND CRASH LOG — none recorded", RULE, "");
  if (src.uploadLog.length) {
    out.push(RULE, `UPLOAD TAB LOG (${src.uploadLog.length} entries)`, RULE);
    for (const e of src.uploadLog) out.push(`[${e.timestamp}] ${e.type.toUpperCase()}: ${e.message}`);
    out.push("");
  } else {
    out.push(RULE, "UPLOAD TAB LOG — empty (the Upload tab has not been used)", RULE, "");
  }
  out.push(RULE, "CONSOLE LOG", RULE, src.consoleText);
  return out.join("\n");
}

async function attempt<T>(f: () => Promise<T>): Promise<T | null> {
  try {
    return await f();
  } catch {
    return null;
  }
}

// Every secret value the page can know: the saved delivery password, the Google tokens and the
// OAuth client secret, and the stream server's token.
export async function knownSecretValues(): Promise<string[]> {
  const values: (string | null | undefined)[] = [videoStreamToken()];
  if (readLocalObject(CONNECTION_KEY)) {
    const c = savedConnection();
    values.push(await attempt(() => readServerPassword(c.host, c.username)));
  }
  const tokens = await attempt(readStoredGoogleTokens);
  values.push(tokens?.refreshToken, tokens?.accessToken);
  values.push((await attempt(googleClientCredentials))?.clientSecret);
  return values.filter((v): v is string => typeof v === "string" && v !== "");
}

// The bundle, with the known values and every credential-shaped text replaced. The core then
// takes out the build's own secrets (the census key), which never reach the page.
export async function buildDiagnosticBundle(d: Diagnostics): Promise<string> {
  const text = formatDiagnosticBundle(d, { crashText: await readCrashText(), uploadLog: readUploadLog(), consoleText: formatConsoleLog() });
  const redacted = redactSecrets(text, await knownSecretValues());
  const stripped = await attempt(() => invoke<string>("redact_build_secrets", { text: redacted }));
  return typeof stripped === "string" ? stripped : redacted;
}
