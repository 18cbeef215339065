// The one record of the running transfer, shared by the Upload tab and the frame's progress card.
// It follows the core's transfer events itself, so progress keeps flowing while the tab is closed.
import { errorText, invoke, listen } from "../shared/bridge";
import { LOGS_KEY, readServerPassword, savedConnection } from "../shared/deliveryLogin";
import { readLocal, readLocalJson, writeLocal } from "../shared/localStore";
import { startUploadTracker } from "../shared/uploadTracker";
import type { FileEntry, LandedFile } from "./entries";

export interface TransferProgress {
  percentage: number;
  speed: string;
  filename: string;
  // Set while several files are in flight: the percentage and speed are the whole batch's.
  batch?: boolean;
}

export interface BatchStatus {
  active: boolean;
  totalItems: number;
  currentItemIndex: number;
}

export type LogType = "info" | "success" | "error";

export interface LogEntry {
  timestamp: string;
  message: string;
  type: LogType;
}

type Listener = () => void;

// What the last batch could not send, until the next batch starts or the user dismisses it.
export interface BatchFailure {
  reason: string;
  notSent: number;
  total: number;
}

// The batch's own progress texts while it has lost the server and tries again.
const RECONNECTING_SPEED = "Reconnecting...";
const RETRYING_SPEED = "⚠️ Retrying in 5s";

export {
  CONNECTION_KEY, DEFAULT_PORT, DEFAULT_TLS_MODE, LOGS_KEY, readServerPassword, saveServerPassword, savedConnection,
  type SavedConnection,
} from "../shared/deliveryLogin";

export const LAST_REMOTE_PATH_KEY = "uploadTab_lastRemotePath";
// the server the remembered folder belongs to: another server starts at its own root
export const LAST_REMOTE_SERVER_KEY = "uploadTab_lastRemoteServer";
export const MAX_LOG_ENTRIES = 999;
export const RECONNECT_DELAY_MS = 500;

const LOG_TYPES: ReadonlySet<string> = new Set(["info", "success", "error"]);

function restoreLogs(): LogEntry[] {
  const v = readLocalJson(LOGS_KEY);
  if (!Array.isArray(v)) return [];
  const out: LogEntry[] = [];
  for (const e of v) {
    if (!e || typeof e !== "object") continue;
    const r = e as Record<string, unknown>;
    if (typeof r.message !== "string") continue;
    out.push({
      timestamp: typeof r.timestamp === "string" ? r.timestamp : "",
      message: r.message,
      type: typeof r.type === "string" && LOG_TYPES.has(r.type) ? (r.type as LogType) : "info",
    });
  }
  return out.slice(-MAX_LOG_ENTRIES);
}

// The remembered remote folder; "/" when none was saved or storage cannot be read.
export function lastRemotePath(): string {
  const p = readLocal(LAST_REMOTE_PATH_KEY);
  return p ? p : "/";
}

export function rememberRemotePath(path: string): void {
  writeLocal(LAST_REMOTE_PATH_KEY, path || "/");
  writeLocal(LAST_REMOTE_SERVER_KEY, serverIdentity(savedConnection()));
}

const serverIdentity = (c: { host: string; port: number | string; tlsMode: string; username: string }) =>
  `${c.tlsMode}://${c.username}@${c.host}:${Number(c.port)}`;

// Where a new connection opens: the folder remembered for that same server, else its root.
export function startFolderFor(c: { host: string; port: number | string; tlsMode: string; username: string }): string {
  const server = readLocal(LAST_REMOTE_SERVER_KEY);
  return server === null || server === serverIdentity(c) ? lastRemotePath() : "/";
}

const baseName = (p: string) => p.split(/[\\/]/).pop() ?? "";

const logTime = () => new Date().toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

export const uploadSession = {
  batchStatus: { active: false, totalItems: 0, currentItemIndex: 0 } as BatchStatus,
  cachedRemotePath: lastRemotePath(),
  cachedRemoteFiles: [] as FileEntry[],
  currentLogs: restoreLogs(),
  activeBatchSizes: new Map<string, number>(),
  processedFiles: new Set<string>(),
  totalBytes: 0,
  lastFilename: "",
  currentProgress: null as TransferProgress | null,
  // when the running transfer last moved a byte (or started its file), on the page's clock
  lastByteAt: 0,
  currentGlobalPercent: 0,
  isActive: false,
  // the running batch has lost the server and is reconnecting
  linkDown: false,
  // files the running batch has finished (sent or skipped as already there)
  filesSent: 0,
  lastFailure: null as BatchFailure | null,
  // The remote folder the running upload's relative paths start in, and the files it has put
  // there since the Upload tab last took them.
  sendingTo: null as string | null,
  landed: [] as LandedFile[],
  pendingReconnect: null as Promise<boolean> | null,
  listeners: new Set<Listener>(),

  subscribe(l: Listener): () => void {
    uploadSession.listeners.add(l);
    return () => {
      uploadSession.listeners.delete(l);
    };
  },

  emitChange(): void {
    for (const l of [...uploadSession.listeners]) l();
  },

  log(message: string, type: LogType = "info"): LogEntry {
    const entry: LogEntry = { timestamp: logTime(), message, type };
    const logs = uploadSession.currentLogs;
    logs.push(entry);
    if (logs.length > MAX_LOG_ENTRIES) logs.splice(0, logs.length - MAX_LOG_ENTRIES);
    writeLocal(LOGS_KEY, JSON.stringify(logs));
    uploadSession.emitChange();
    return entry;
  },

  clearLogs(): void {
    uploadSession.currentLogs = [];
    try {
      window.localStorage.removeItem(LOGS_KEY);
    } catch {
      // storage refused: the log is empty in memory all the same
    }
    uploadSession.emitChange();
  },

  reset(): void {
    uploadSession.batchStatus = { active: false, totalItems: 0, currentItemIndex: 0 };
    uploadSession.activeBatchSizes.clear();
    uploadSession.processedFiles.clear();
    uploadSession.totalBytes = 0;
    uploadSession.lastFilename = "";
    uploadSession.currentProgress = null;
    uploadSession.currentGlobalPercent = 0;
    uploadSession.isActive = false;
    uploadSession.linkDown = false;
    uploadSession.sendingTo = null;
    uploadSession.landed = [];
    uploadSession.emitChange();
  },

  // The files landed since the last call.
  takeLanded(): LandedFile[] {
    const landed = uploadSession.landed;
    uploadSession.landed = [];
    return landed;
  },

  dismissFailure(): void {
    uploadSession.lastFailure = null;
    uploadSession.emitChange();
  },
};

function onProgress(p: TransferProgress): void {
  const s = uploadSession;
  s.currentProgress = p;
  s.isActive = true;
  const speed = String(p.speed ?? "");
  s.linkDown = speed === RECONNECTING_SPEED || speed.startsWith(RETRYING_SPEED);
  if (!s.linkDown) s.lastByteAt = Date.now();
  const name = baseName(String(p.filename ?? ""));
  const previous = baseName(s.lastFilename);
  // A new name means the previous file is finished, even when no event reached 100 % for it.
  if (previous && previous !== name && !p.batch) {
    s.processedFiles.add(previous);
    s.batchStatus = { ...s.batchStatus, currentItemIndex: s.processedFiles.size + 1 };
  }
  s.lastFilename = String(p.filename ?? "");
  const pct = Number(p.percentage) || 0;
  if (p.batch) {
    // Files finish by their own events; the figure is already the batch's.
    s.currentGlobalPercent = Math.min(100, Math.max(0, pct));
    s.batchStatus = { ...s.batchStatus, currentItemIndex: s.filesSent + 1 };
    s.emitChange();
    return;
  }
  if (pct >= 100) s.processedFiles.add(name);
  if (s.totalBytes > 0) {
    let done = 0;
    for (const n of s.processedFiles) done += s.activeBatchSizes.get(n) ?? 0;
    const part = s.processedFiles.has(name) ? 0 : (pct / 100) * (s.activeBatchSizes.get(name) ?? 0);
    s.currentGlobalPercent = Math.min(100, Math.max(0, ((done + part) / s.totalBytes) * 100));
  } else {
    s.currentGlobalPercent = pct;
  }
  s.emitChange();
}

let started = false;

// Called by the frame when it starts; later calls do nothing.
export function startUploadSession(): void {
  if (started) return;
  started = true;
  startUploadTracker();
  listen<TransferProgress>("upload-progress", onProgress).catch(() => {});
  listen<{ relative_path?: string; size?: number }>("upload-file-done", (p) => {
    const to = uploadSession.sendingTo;
    if (to !== null && typeof p?.relative_path === "string" && p.relative_path)
      uploadSession.landed.push({ path: `${to === "/" ? "" : to}/${p.relative_path}`, size: Number(p.size) || 0 });
    uploadSession.filesSent++;
    uploadSession.linkDown = false;
    uploadSession.emitChange();
  }).catch(() => {});
  listen<{ message: string; log_type: string }>("upload-log", (p) => {
    const type = LOG_TYPES.has(p.log_type) ? (p.log_type as LogType) : "info";
    uploadSession.log(String(p.message), type);
  }).catch(() => {});
}

// The Upload tab's badge: what is left of the running batch, at least 1 while anything runs.
export function getRemainingUploadCount(): number {
  if (!uploadSession.isActive) return 0;
  const { totalItems, currentItemIndex } = uploadSession.batchStatus;
  if (totalItems <= 0) return 1;
  return Math.max(1, totalItems - currentItemIndex + 1);
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

async function stopAndReconnect(): Promise<boolean> {
  try {
    await invoke("cancel_upload");
  } catch {
    // the transfer may have ended meanwhile; the reconnect still runs
  }
  uploadSession.reset();
  uploadSession.log("Cancelled. Reconnecting...", "info");
  await wait(RECONNECT_DELAY_MS);
  try {
    const c = savedConnection();
    let password = "";
    try {
      password = (await readServerPassword(c.host, c.username)) ?? "";
    } catch {
      // no credential store: connect without a password
    }
    await invoke("connect_ftp", { host: c.host, port: c.port, username: c.username, password, tlsMode: c.tlsMode });
    uploadSession.log("Session restored.", "success");
    return true;
  } catch {
    uploadSession.log("Could not auto-reconnect.", "error");
    return false;
  }
}

// Stops the running transfer and reconnects; a second call while one runs joins it.
export function cancelAndReconnect(): Promise<boolean> {
  const running = uploadSession.pendingReconnect;
  if (running) return running;
  const run = stopAndReconnect().finally(() => {
    uploadSession.pendingReconnect = null;
    uploadSession.emitChange();
  });
  uploadSession.pendingReconnect = run;
  uploadSession.emitChange();
  return run;
}

// Lists a remote folder, or "/" when that folder cannot be listed; a failing root goes to the caller.
export async function listRemoteFolderOrRoot(path: string): Promise<{ path: string; files: FileEntry[] }> {
  if (path && path !== "/") {
    try {
      return { path, files: await invoke<FileEntry[]>("list_ftp_files", { path }) };
    } catch (e) {
      // said, then the root below
      uploadSession.log(`Remote Error: ${errorText(e)}`, "error");
    }
  }
  return { path: "/", files: await invoke<FileEntry[]>("list_ftp_files", { path: "/" }) };
}
