// The page's own record of what it writes to the console: a bounded in-memory buffer with folding
// of immediate repeats, mirrored into console-history.jsonl inside the window shell so that the next
// start (and a problem report) can see what happened before.
import { invoke } from "./bridge";

export type ConsoleLevel = "log" | "info" | "warn" | "error" | "debug" | "system";

export interface ConsoleEntry {
  id: number;
  ts: number;
  level: ConsoleLevel;
  text: string;
  detail?: string;
  repeat: number;
  restored: boolean;
}

export const CONSOLE_BUFFER_CAPACITY = 1500;
export const CONSOLE_TEXT_LIMIT = 4000;
export const CONSOLE_HISTORY_KEEP = 1200;
export const CONSOLE_COMPACT_BYTES = 2 * 1024 * 1024;
export const CONSOLE_FLUSH_DELAY_MS = 2000;
const LIST_ITEMS = 100;
const OBJECT_KEYS = 50;
const MAX_DEPTH = 4;

export const CONSOLE_HISTORY_FILE = "console-history.jsonl";
const HISTORY_TMP = CONSOLE_HISTORY_FILE + ".tmp";
const BASE = { baseDir: "AppConfig" };
const NOT_IN_SHELL_NOTE = "(not saved: the page is not running inside the Lumenfold window)";

const LEVELS: ConsoleLevel[] = ["log", "info", "warn", "error", "debug", "system"];

// ---- module state -------------------------------------------------------------------------------
let buffer: ConsoleEntry[] = [];
let dropped = 0;
let nextLiveId = 1;
let nextRestoredId = -1;
const listeners = new Set<() => void>();
let notifyPending = false;
let persisting = false;
let lastWrittenId = 0;
let historyBytes = 0;
let flushTimer: ReturnType<typeof setTimeout> | null = null;
let flushing = false;

const encoder = new TextEncoder();
const byteLength = (s: string) => encoder.encode(s).length;

// ---- value formatting ---------------------------------------------------------------------------
function isElement(v: unknown): v is Element {
  return typeof Element !== "undefined" && v instanceof Element;
}

function thrownText(e: unknown): string {
  if (e && typeof e === "object" && "message" in e && (e as { message?: unknown }).message)
    return String((e as { message: unknown }).message);
  return String(e);
}

export function formatConsoleValue(value: unknown, depth = 0, path: Set<object> = new Set()): string {
  if (value === null) return "null";
  if (value === undefined) return "undefined";
  switch (typeof value) {
    case "string":
      return depth === 0 ? value : JSON.stringify(value);
    case "number":
    case "boolean":
    case "bigint":
      return String(value);
    case "symbol":
      return value.toString();
    case "function":
      return `ƒ ${value.name || "anonymous"}()`;
  }
  const obj = value as object;
  if (obj instanceof Error) return `${obj.name}: ${obj.message}`;
  if (isElement(obj)) {
    let s = "<" + obj.tagName.toLowerCase();
    if (obj.id) s += "#" + obj.id;
    const cls = obj.getAttribute("class");
    if (typeof cls === "string" && cls.trim() !== "") s += "." + cls.trim().split(/\s+/).join(".");
    return s + ">";
  }
  if (obj instanceof Date) return isNaN(obj.getTime()) ? "Invalid Date" : obj.toISOString();
  // A container on the current path prints as a marker; without this a Map holding itself never ends.
  if (path.has(obj)) return "[Circular]";
  path.add(obj);
  try {
    if (obj instanceof Map) {
      const entries: Record<string, unknown> = {};
      obj.forEach((v, k) => {
        entries[typeof k === "string" ? k : formatConsoleValue(k, depth + 1, path)] = v;
      });
      return `Map(${obj.size}) ` + formatConsoleValue(entries, depth + 1, path);
    }
    if (obj instanceof Set) return `Set(${obj.size}) ` + formatConsoleValue(Array.from(obj), depth + 1, path);
    if (depth > MAX_DEPTH) return Array.isArray(obj) ? "[Array]" : "[Object]";
    if (Array.isArray(obj)) {
      const parts: string[] = [];
      const n = Math.min(obj.length, LIST_ITEMS);
      for (let i = 0; i < n; i++) parts.push(formatConsoleValue(obj[i], depth + 1, path));
      if (obj.length > LIST_ITEMS) parts.push(`…${obj.length - LIST_ITEMS} more`);
      return "[" + parts.join(", ") + "]";
    }
    const keys = Object.keys(obj);
    const parts: string[] = [];
    for (const k of keys.slice(0, OBJECT_KEYS))
      parts.push(`${k}: ${formatConsoleValue((obj as Record<string, unknown>)[k], depth + 1, path)}`);
    if (keys.length > OBJECT_KEYS) parts.push(`…${keys.length - OBJECT_KEYS} more`);
    const ctor = (obj as { constructor?: { name?: unknown } }).constructor;
    const prefix = ctor && typeof ctor.name === "string" && ctor.name && ctor.name !== "Object" ? ctor.name + " " : "";
    return prefix + "{ " + parts.join(", ") + " }";
  } catch (e) {
    return `[Unserializable: ${thrownText(e)}]`;
  } finally {
    path.delete(obj);
  }
}

export function clipConsoleText(text: string): string {
  if (text.length <= CONSOLE_TEXT_LIMIT) return text;
  return text.slice(0, CONSOLE_TEXT_LIMIT) + `… (${text.length - CONSOLE_TEXT_LIMIT} chars clipped)`;
}

export function errorStackDetail(err: Error): string | undefined {
  const stack = err.stack;
  if (!stack) return undefined;
  if (stack.startsWith(err.name) || stack.includes(err.message)) return stack;
  return `${err.name}: ${err.message}\n${stack}`;
}

function firstErrorStack(values: unknown[]): string | undefined {
  for (const v of values) if (v instanceof Error && v.stack) return errorStackDetail(v);
  return undefined;
}

// ---- recording ----------------------------------------------------------------------------------
export function recordConsoleEntry(level: ConsoleLevel, values: unknown[], detail?: string): void {
  const text = clipConsoleText(values.map((v) => formatConsoleValue(v)).join(" "));
  const d = detail ?? firstErrorStack(values);
  const last = buffer[buffer.length - 1];
  if (last && last.level === level && last.text === text && last.detail === d) {
    last.repeat += 1;
    last.ts = Date.now();
    scheduleConsoleNotify();
    return;
  }
  const entry: ConsoleEntry = { id: nextLiveId++, ts: Date.now(), level, text, repeat: 1, restored: false };
  if (d !== undefined) entry.detail = d;
  buffer.push(entry);
  while (buffer.length > CONSOLE_BUFFER_CAPACITY) {
    buffer.shift();
    dropped += 1;
  }
  scheduleConsoleFlush();
  scheduleConsoleNotify();
}

export function getConsoleEntries(): readonly ConsoleEntry[] {
  return buffer;
}

export function getDroppedConsoleCount(): number {
  return dropped;
}

export function countRestoredConsoleEntries(): number {
  return buffer.reduce((n, e) => n + (e.restored ? 1 : 0), 0);
}

export function countConsoleLevels(): Record<ConsoleLevel, number> {
  const counts = Object.fromEntries(LEVELS.map((l) => [l, 0])) as Record<ConsoleLevel, number>;
  for (const e of buffer) if (e.level in counts) counts[e.level] += e.repeat;
  return counts;
}

export function subscribeConsole(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function scheduleConsoleNotify(): void {
  if (notifyPending) return;
  notifyPending = true;
  const run = () => {
    notifyPending = false;
    for (const l of Array.from(listeners)) {
      try {
        l();
      } catch {
        // one failing listener must not keep the others from hearing about the change
      }
    }
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
  else setTimeout(run, 16);
}

// ---- export -------------------------------------------------------------------------------------
const iso = (ms: number) => new Date(ms).toISOString();

export function formatConsoleLog(entries: readonly ConsoleEntry[] = buffer): string {
  let count = `${entries.length} entries`;
  if (dropped !== 0) count += ` (${dropped} older entries dropped)`;
  const ua = typeof navigator !== "undefined" && navigator.userAgent ? navigator.userAgent : "n/a";
  const head = [`Lumenfold console log — ${iso(Date.now())}`, count, `UA: ${ua}`, "-".repeat(60)]
    .map((l) => l + "\n")
    .join("");
  const lines = entries.map((e) => {
    let line = `[${iso(e.ts)}] ${e.level.toUpperCase()}${e.repeat > 1 ? ` (x${e.repeat})` : ""}: ${e.text}`;
    if (e.detail !== undefined && e.detail !== e.text) line += "\n" + e.detail;
    return line;
  });
  return head + lines.join("\n");
}

// ---- persistence --------------------------------------------------------------------------------
export function isInWindowShell(): boolean {
  return typeof window !== "undefined" && !!window.__LUMENFOLD__;
}

export function consoleEntryToLine(e: ConsoleEntry): string {
  const line: Record<string, unknown> = { t: e.ts, l: e.level, m: e.text };
  if (e.detail !== undefined) line.d = e.detail;
  line.r = e.repeat;
  return JSON.stringify(line);
}

export function parseConsoleLine(line: string): ConsoleEntry | null {
  let v: unknown;
  try {
    v = JSON.parse(line);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.m !== "string") return null;
  const e: ConsoleEntry = {
    id: nextRestoredId--,
    ts: typeof o.t === "number" ? o.t : Date.now(),
    level: typeof o.l === "string" ? (o.l as ConsoleLevel) : "log",
    text: o.m,
    repeat: typeof o.r === "number" ? o.r : 1,
    restored: true,
  };
  if (typeof o.d === "string") e.detail = o.d;
  return e;
}

async function configFolder(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppConfig" });
}

async function ensureConfigFolder(): Promise<void> {
  const dir = await configFolder();
  if (!(await invoke<boolean>("plugin:fs|exists", { path: dir })))
    await invoke("plugin:fs|mkdir", { path: dir, options: { recursive: true } });
}

const exists = (name: string) => invoke<boolean>("plugin:fs|exists", { path: name, options: BASE });

function writeHistory(name: string, data: string, append: boolean): Promise<unknown> {
  return invoke("plugin:fs|write_file", { path: name, data, options: { ...BASE, append, create: true } });
}

// The file is replaced whole through a temporary file, so that a failure half-way never leaves a
// truncated history behind. The platform's rename never replaces, hence the removal first.
async function replaceHistory(data: string): Promise<void> {
  await writeHistory(HISTORY_TMP, data, false);
  if (await exists(CONSOLE_HISTORY_FILE)) await invoke("plugin:fs|remove", { path: CONSOLE_HISTORY_FILE, options: BASE });
  await invoke("plugin:fs|rename", {
    oldPath: HISTORY_TMP,
    newPath: CONSOLE_HISTORY_FILE,
    options: { oldPathBaseDir: "AppConfig", newPathBaseDir: "AppConfig" },
  });
}

function scheduleConsoleFlush(): void {
  if (!persisting || flushTimer !== null) return;
  flushTimer = setTimeout(() => {
    flushTimer = null;
    void flushConsoleHistory();
  }, CONSOLE_FLUSH_DELAY_MS);
}

export async function flushConsoleHistory(): Promise<void> {
  if (!persisting || flushing) return;
  const fresh = buffer.filter((e) => e.id > 0 && e.id > lastWrittenId);
  if (fresh.length === 0) return;
  flushing = true;
  try {
    const data = fresh.map((e) => consoleEntryToLine(e) + "\n").join("");
    await writeHistory(CONSOLE_HISTORY_FILE, data, true);
    lastWrittenId = fresh[fresh.length - 1].id;
    historyBytes += byteLength(data);
    if (historyBytes > CONSOLE_COMPACT_BYTES) await compactConsoleHistory();
  } catch {
    persisting = false;
  } finally {
    flushing = false;
  }
}

async function compactConsoleHistory(): Promise<void> {
  const kept = buffer.slice(-CONSOLE_HISTORY_KEEP);
  const data = kept.map((e) => consoleEntryToLine(e) + "\n").join("");
  await replaceHistory(data);
  historyBytes = byteLength(data);
  for (let i = kept.length - 1; i >= 0; i--) {
    if (kept[i].id > 0) {
      lastWrittenId = Math.max(lastWrittenId, kept[i].id);
      break;
    }
  }
}

function enableConsolePersistence(): void {
  persisting = true;
  scheduleConsoleFlush();
}

export async function restoreConsoleHistory(): Promise<void> {
  if (!isInWindowShell()) return;
  let lineCount = 0;
  try {
    await ensureConfigFolder();
    if (!(await exists(CONSOLE_HISTORY_FILE))) {
      // A compaction cut short between its removal and its rename leaves only the new file.
      if (await exists(HISTORY_TMP)) {
        await invoke("plugin:fs|rename", {
          oldPath: HISTORY_TMP,
          newPath: CONSOLE_HISTORY_FILE,
          options: { oldPathBaseDir: "AppConfig", newPathBaseDir: "AppConfig" },
        });
      } else {
        enableConsolePersistence();
        return;
      }
    }
    const text = await invoke<string>("plugin:fs|read_text_file", { path: CONSOLE_HISTORY_FILE, options: BASE });
    historyBytes = byteLength(text);
    const lines = text.split("\n").filter((l) => l.trim() !== "");
    lineCount = lines.length;
    const restored: ConsoleEntry[] = [];
    for (const line of lines.slice(-CONSOLE_HISTORY_KEEP)) {
      const e = parseConsoleLine(line);
      if (e) restored.push(e);
    }
    buffer = restored.concat(buffer);
    while (buffer.length > CONSOLE_BUFFER_CAPACITY) {
      buffer.shift();
      dropped += 1;
    }
  } catch (e) {
    recordConsoleEntry("system", ["Console history unavailable: " + thrownText(e)]);
    return;
  }
  enableConsolePersistence();
  if (lineCount > CONSOLE_HISTORY_KEEP || historyBytes > CONSOLE_COMPACT_BYTES) {
    flushing = true;
    try {
      await compactConsoleHistory();
    } catch {
      persisting = false;
    } finally {
      flushing = false;
    }
  }
  scheduleConsoleNotify();
}

export function clearConsoleHistory(): void {
  buffer = [];
  dropped = 0;
  lastWrittenId = 0;
  historyBytes = 0;
  if (persisting) writeHistory(CONSOLE_HISTORY_FILE, "", false).catch(() => (persisting = false));
  scheduleConsoleNotify();
}

export function isConsoleHistoryPersisted(): boolean {
  return persisting;
}

export async function getConsoleHistoryPath(): Promise<string> {
  if (!isInWindowShell()) return NOT_IN_SHELL_NOTE;
  return invoke<string>("plugin:path|join", { paths: [await configFolder(), CONSOLE_HISTORY_FILE] });
}

// ---- installation -------------------------------------------------------------------------------
declare global {
  interface Window {
    __pvwConsoleInstalled?: boolean;
  }
}

export function installConsoleCapture(): void {
  if (typeof window === "undefined" || window.__pvwConsoleInstalled) return;
  window.__pvwConsoleInstalled = true;
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    const original = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      try {
        recordConsoleEntry(level, args);
      } catch {
        // the page's own logging must never fail because of the capture
      }
      original(...args);
    };
  }
  window.addEventListener("error", (ev: ErrorEvent) => {
    let text = "Uncaught: " + ev.message;
    if (ev.filename) text += ` (${ev.filename}:${ev.lineno}:${ev.colno})`;
    recordConsoleEntry("error", [text], ev.error instanceof Error ? errorStackDetail(ev.error) : undefined);
  });
  window.addEventListener("unhandledrejection", (ev: PromiseRejectionEvent) => {
    const reason = ev.reason;
    recordConsoleEntry(
      "error",
      ["Unhandled promise rejection: " + formatConsoleValue(reason)],
      reason instanceof Error ? errorStackDetail(reason) : undefined,
    );
  });
  recordConsoleEntry("system", ["Console capture started — " + new Date().toLocaleString()]);
  if (isInWindowShell()) {
    void restoreConsoleHistory();
    const flushNow = () => void flushConsoleHistory();
    window.addEventListener("pagehide", flushNow);
    window.addEventListener("beforeunload", flushNow);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") flushNow();
    });
  }
}
