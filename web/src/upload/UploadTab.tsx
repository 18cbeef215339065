// The delivery client: the local disk beside the delivery server, the transfers between them,
// today's shoots and the transfer log. Transfers and the log live in the session store, so they
// go on while another tab is shown.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invoke, listen, osInfo } from "../shared/bridge";
import { getDefaultFolders } from "../shared/defaultFolders";
import { readLocal, readLocalObject, writeLocal } from "../shared/localStore";
import { classifyMediaFile } from "../shared/mediaKinds";
import { dateFolderToDateKey, parseShootFolderPath, todayKey } from "../shared/uploadTracker";
import type { AppTheme } from "../shared/theme";
import DeleteConfirm from "./DeleteConfirm";
import {
  LOCAL_SORT_KEY, REMOTE_SORT_KEY, listedSelection, loadSortConfig, pruneSelection, renameInSelection, saveSortConfig, sortEntries, todayFolderFor,
  type FileEntry, type SortConfig,
} from "./entries";
import FilePane from "./FilePane";
import NameDialog from "./NameDialog";
import PreviewViewer, { type PreviewSibling } from "./PreviewViewer";
import { TRACKER_REFRESH_MS, TRACKER_TICK_MS, buildChecklist, showUnassignedBanner, uploadTracker, type ShootPickerOption } from "./tracker";
import { joinPath, listLocal, remoteChild, remoteParent, runBatch, uploadPicked, type BatchItem, type ConnectionForm } from "./transfers";
import FailureNotice, { useLinkDown } from "./FailureNotice";
import {
  CONNECTION_KEY,
  LOGS_KEY,
  cancelAndReconnect,
  lastRemotePath,
  listRemoteFolderOrRoot,
  readServerPassword,
  rememberRemotePath,
  saveServerPassword,
  savedConnection,
  uploadSession,
  type LogEntry,
} from "./uploadSession";

export interface UploadTabProps {
  theme: AppTheme;
  conflictAction: string;
  uploadSpeedLimit: number;
  downloadSpeedLimit: number;
}

export const LAST_LOCAL_PATH_KEY = "uploadTab_lastLocalPath";
export const KEEP_ALIVE_MS = 5000;

const RED = "#ef4444";
const GREEN = "#22c55e";
const AMBER = "#f59e0b";

type Side = "local" | "remote";

interface Clipboard {
  files: string[];
  sourceDir: string;
  type: Side;
}

interface NameDialogState {
  mode: "rename" | "newfolder";
  file: FileEntry | null;
  type: Side;
}

interface QuickEntry {
  name: string;
  path: string;
}

// Pings the core while `active`, so its idle timeout leaves the connection open.
export function useKeepAlive(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const ping = () => {
      invoke("keep_alive").catch(() => {});
    };
    ping();
    const id = setInterval(ping, KEEP_ALIVE_MS);
    return () => clearInterval(id);
  }, [active]);
}

const isSmallOs = () => {
  const t = osInfo()?.osType;
  return t === "ios" || t === "android";
};

// The quick-access list shrinks with the window: half its width less the toolbar's other buttons.
export function quickAccessWidth(windowWidth: number): { width: number; narrow: boolean } {
  const width = Math.min(130, Math.max(44, Math.round(windowWidth / 2 - 330)));
  return { width, narrow: width < 80 };
}

const inProgress = () => uploadSession.isActive || uploadSession.currentProgress !== null || uploadSession.batchStatus.active;

// The day of the shoot folder shown (by its date folder); today when the path shows none.
export function pickerDayOfPath(path: string): string {
  const shoot = parseShootFolderPath(path);
  return (shoot && dateFolderToDateKey(shoot.dateFolder)) || todayKey();
}

function readForm(): ConnectionForm {
  const c = savedConnection();
  return { host: c.host, port: c.port, username: c.username, password: "", tlsMode: c.tlsMode };
}

export default function UploadTab({ theme, conflictAction, uploadSpeedLimit, downloadSpeedLimit }: UploadTabProps) {
  const small = isSmallOs();
  const [connected, setConnected] = useState(false);
  const [opBusy, setBusy] = useState(false);
  const [reconnecting, setReconnecting] = useState(uploadSession.pendingReconnect !== null);
  // the running batch lost the server: the header says so until bytes flow again
  const linkDown = useLinkDown();
  const [panelOpen, setPanelOpen] = useState(true);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [form, setForm] = useState<ConnectionForm>(readForm);
  const [localPath, setLocalPath] = useState("");
  const [localFiles, setLocalFiles] = useState<FileEntry[]>([]);
  const [remotePath, setRemotePath] = useState(uploadSession.cachedRemotePath);
  const [remoteFiles, setRemoteFiles] = useState<FileEntry[]>(uploadSession.cachedRemoteFiles);
  const [localSel, setLocalSel] = useState<Set<string>>(new Set());
  const [remoteSel, setRemoteSel] = useState<Set<string>>(new Set());
  // What the buttons count and act on: the ticked names the panes list now.
  const localChosen = useMemo(() => listedSelection(localSel, localFiles), [localSel, localFiles]);
  const remoteChosen = useMemo(() => listedSelection(remoteSel, remoteFiles), [remoteSel, remoteFiles]);
  const localTicked = useMemo(() => new Set(localChosen), [localChosen]);
  const remoteTicked = useMemo(() => new Set(remoteChosen), [remoteChosen]);
  const [localSort, setLocalSort] = useState<SortConfig>(() => loadSortConfig(LOCAL_SORT_KEY));
  const [remoteSort, setRemoteSort] = useState<SortConfig>(() => loadSortConfig(REMOTE_SORT_KEY));
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [nameDialog, setNameDialog] = useState<NameDialogState | null>(null);
  const [deleteAsk, setDeleteAsk] = useState<{ count: number; type: Side } | null>(null);
  const [preview, setPreview] = useState<{ siblings: PreviewSibling[]; index: number } | null>(null);
  const [videoPort, setVideoPort] = useState<number | null>(null);
  const [quick, setQuick] = useState<QuickEntry[]>([]);
  // Phones and tablets keep the local pane inside the documents folder.
  const [documentsDir, setDocumentsDir] = useState<string | null>(null);
  const [picker, setPicker] = useState<{ options: ShootPickerOption[]; loading: boolean } | null>(null);
  const [checklistOpen, setChecklistOpen] = useState(false);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [logsOpen, setLogsOpen] = useState(false);
  const [shownPane, setShownPane] = useState<Side>("local");
  const [winWidth, setWinWidth] = useState(() => window.innerWidth);
  const [, redraw] = useState(0);
  const [snap, setSnap] = useState(() => ({
    logs: [...uploadSession.currentLogs] as LogEntry[],
    batch: uploadSession.batchStatus,
    percent: uploadSession.currentGlobalPercent,
    progress: uploadSession.currentProgress,
    transferring: inProgress(),
    active: uploadSession.isActive,
  }));

  const connectedRef = useRef(false);
  connectedRef.current = connected;
  const remoteSortRef = useRef(remoteSort);
  remoteSortRef.current = remoteSort;
  const localSortRef = useRef(localSort);
  localSortRef.current = localSort;
  const formRef = useRef(form);
  formRef.current = form;
  const mounted = useRef(true);

  const log = (m: string, t: LogEntry["type"] = "info") => uploadSession.log(m, t);

  // A listing clears the local selection; after a rename it keeps the ticked names still listed.
  const listLocalAt = useCallback(async (path: string, keepSelection = false) => {
    try {
      const files = await listLocal(path);
      if (!mounted.current) return;
      const sorted = sortEntries(files, localSortRef.current);
      setLocalPath(path);
      setLocalFiles(sorted);
      setLocalSel((old) => (keepSelection ? pruneSelection(old, sorted) : new Set()));
    } catch (e) {
      log(`Local Error: ${errorText(e)}`, "error");
    }
  }, []);

  const showRemote = (path: string, files: FileEntry[]) => {
    const sorted = sortEntries(files, remoteSortRef.current);
    const samePath = uploadSession.cachedRemotePath === path;
    uploadSession.cachedRemoteFiles = sorted;
    uploadSession.cachedRemotePath = path;
    if (!mounted.current) return;
    setRemotePath(path);
    setRemoteFiles(sorted);
    // Another folder starts unticked; the same folder again keeps what is still there.
    setRemoteSel((old) => (samePath ? pruneSelection(old, sorted) : old.size ? new Set() : old));
  };

  const listRemoteAt = useCallback(async (path: string, force = false) => {
    if (!connectedRef.current && !force) return;
    if (uploadSession.pendingReconnect) await uploadSession.pendingReconnect;
    if (inProgress()) return;
    setBusy(true);
    try {
      showRemote(path, await invoke<FileEntry[]>("list_ftp_files", { path }));
    } catch (e) {
      log(`Remote Error: ${errorText(e)}`, "error");
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);

  // Lists the remembered folder, or "/" when it is gone, and remembers what answered.
  const openRemembered = async (path: string) => {
    const r = await listRemoteFolderOrRoot(path);
    showRemote(r.path, r.files);
    rememberRemotePath(r.path);
  };

  const markDisconnected = () => {
    setConnected(false);
    connectedRef.current = false;
    setRemoteFiles([]);
    setRemotePath("/");
  };

  // The session store drives the log and the progress footer.
  useEffect(() => {
    // Watched in the store's own callback: renders may fold a whole quick batch into one.
    let wasBatch = uploadSession.batchStatus.active;
    let wasTransferring = inProgress();
    const copy = () => {
      const batch = uploadSession.batchStatus.active;
      const transferring = inProgress();
      if (wasBatch && !batch) onBatchEnd.current();
      if (wasTransferring && !transferring) uploadTracker().refreshTodaysUploadReports().catch(() => {});
      wasBatch = batch;
      wasTransferring = transferring;
      setSnap({
        logs: [...uploadSession.currentLogs],
        batch: uploadSession.batchStatus,
        percent: uploadSession.currentGlobalPercent,
        progress: uploadSession.currentProgress,
        transferring: inProgress(),
        active: uploadSession.isActive,
      });
      setReconnecting(uploadSession.pendingReconnect !== null);
    };
    return uploadSession.subscribe(copy);
  }, []);

  // Opening: quick access, the local folder, the saved connection, then the server.
  useEffect(() => {
    mounted.current = true;
    let unlisten: (() => void) | null = null;
    let gone = false;
    (async () => {
      if (!small) {
        try {
          const dirs: [string, string][] = [
            ["Home", "Home"],
            ["Desktop", "Desktop"],
            ["Documents", "Document"],
            ["Downloads", "Download"],
          ];
          const entries: QuickEntry[] = [];
          for (const [name, directory] of dirs) {
            try {
              entries.push({ name, path: await invoke<string>("plugin:path|resolve_directory", { directory }) });
            } catch (e) {
              console.warn("Quick access error:", e);
            }
          }
          try {
            entries.push(...(await invoke<QuickEntry[]>("get_local_drives")));
          } catch (e) {
            console.warn("Could not fetch local drives:", e);
          }
          if (!gone) setQuick(entries);
        } catch (e) {
          console.warn("Quick access error:", e);
        }
      }
      if (small) {
        try {
          const docs = await invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
          if (!gone) setDocumentsDir(docs);
        } catch (e) {
          console.warn("Failed to get base path:", e);
        }
      }
      let start = small ? "" : (readLocal(LAST_LOCAL_PATH_KEY) ?? "");
      if (!start) {
        try {
          const saved = readLocal("sorter_base_output");
          if (saved && (await invoke<boolean>("plugin:fs|exists", { path: saved })) === true) start = saved;
          else {
            const { output } = await getDefaultFolders();
            if ((await invoke<boolean>("plugin:fs|exists", { path: output })) !== true)
              await invoke("plugin:fs|mkdir", { path: output, options: { recursive: true } });
            start = output;
          }
        } catch (e) {
          console.warn("Output folder unavailable:", e);
        }
      }
      if (!start) {
        try {
          start = await invoke<string>("plugin:path|resolve_directory", { directory: "Home" });
        } catch (e) {
          console.warn("Failed to get base path:", e);
        }
      }
      if (start && !gone) await listLocalAt(start);

      const saved = readLocalObject(CONNECTION_KEY);
      const conn = savedConnection();
      let password = "";
      if (conn.username) {
        try {
          password = (await readServerPassword(conn.host, conn.username)) ?? "";
        } catch {
          // no credential store: the form asks for the password
        }
      }
      const filled: ConnectionForm = { host: conn.host, port: conn.port, username: conn.username, password, tlsMode: conn.tlsMode };
      if (gone) return;
      setForm(filled);
      formRef.current = filled;

      if (uploadSession.pendingReconnect) await uploadSession.pendingReconnect;
      let isUp = false;
      try {
        isUp = (await invoke<boolean>("is_connected")) === true;
      } catch {
        isUp = false;
      }
      if (gone) return;
      if (isUp) {
        setConnected(true);
        connectedRef.current = true;
        setPanelOpen(false);
        if (!inProgress()) {
          try {
            await openRemembered(uploadSession.cachedRemotePath);
          } catch (e) {
            log(`Remote Error: ${errorText(e)}`, "error");
          }
        }
      } else if (saved && conn.username && password) {
        log("Auto-connecting...", "info");
        setBusy(true);
        try {
          await invoke("connect_ftp", { ...filled, port: Number(filled.port) });
          if (gone) return;
          setConnected(true);
          connectedRef.current = true;
          setPanelOpen(false);
          setLogsOpen(false);
          await openRemembered(lastRemotePath());
          log("Auto-connected successfully.", "success");
        } catch (e) {
          log(`Auto-connect failed: ${errorText(e)}`, "error");
        } finally {
          if (mounted.current) setBusy(false);
        }
      }
    })();

    listen("logged-out", () => {
      markDisconnected();
      log("Disconnected due to inactivity.", "error");
      setPanelOpen(true);
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});

    invoke<number>("get_video_server_port")
      .then((p) => {
        if (!gone && typeof p === "number") setVideoPort(p);
      })
      .catch(() => {});

    const t = uploadTracker();
    t.refreshTodaysShoots().catch(() => {});
    t.sendPendingUploadReports().catch(() => {});
    const refresh = setInterval(() => t.refreshTodaysShoots().catch(() => {}), TRACKER_REFRESH_MS);
    const tick = setInterval(() => {
      if (t.isTodaysListStale()) t.refreshTodaysShoots().catch(() => {});
      else redraw((n) => n + 1);
    }, TRACKER_TICK_MS);
    const offTracker = t.subscribe(() => redraw((n) => n + 1));
    const onResize = () => setWinWidth(window.innerWidth);
    window.addEventListener("resize", onResize);

    return () => {
      gone = true;
      mounted.current = false;
      unlisten?.();
      clearInterval(refresh);
      clearInterval(tick);
      offTracker();
      window.removeEventListener("resize", onResize);
    };
    // Runs once per opening of the tab.
  }, []);

  useEffect(() => {
    if (localPath && !small) writeLocal(LAST_LOCAL_PATH_KEY, localPath);
  }, [localPath, small]);

  // A batch that ends reloads both sides; a transfer that stops refreshes the shoots' reports.
  const onBatchEnd = useRef(() => {});
  onBatchEnd.current = () => {
    if (localPath) void listLocalAt(localPath);
    if (connectedRef.current) void listRemoteAt(remotePath);
    setLocalSel(new Set());
    setRemoteSel(new Set());
  };

  useKeepAlive(connected && (nameDialog !== null || deleteAsk !== null));

  const logsBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (logsOpen && logsBox.current) logsBox.current.scrollTop = logsBox.current.scrollHeight;
  }, [logsOpen, snap.logs.length]);

  // ---- connection ----

  const connectOrDisconnect = async () => {
    if (connected) {
      try {
        await invoke("disconnect_ftp");
      } catch {
        // the connection is dropped all the same
      }
      markDisconnected();
      uploadSession.cachedRemoteFiles = [];
      uploadSession.cachedRemotePath = "/";
      return;
    }
    setBusy(true);
    const f = formRef.current;
    writeLocal(CONNECTION_KEY, JSON.stringify({ host: f.host, port: Number(f.port), tlsMode: f.tlsMode, username: f.username }));
    try {
      await saveServerPassword(f.host, f.username, f.password);
    } catch (e) {
      log(`Could not save the password: ${errorText(e)}`, "error");
    }
    try {
      await invoke("connect_ftp", { host: f.host, port: Number(f.port), username: f.username, password: f.password, tlsMode: f.tlsMode });
      setConnected(true);
      connectedRef.current = true;
      setPanelOpen(false);
      setLogsOpen(false);
      try {
        await openRemembered(lastRemotePath());
      } catch (e) {
        log(`Remote Error: ${errorText(e)}`, "error");
      }
    } catch (e) {
      log(errorText(e), "error");
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  // ---- navigation ----

  const localNav = async (entry: FileEntry) => listLocalAt(await joinPath(localPath, entry.name));
  const atLocalTop = small && documentsDir !== null && localPath === documentsDir;
  const localUp = async () => {
    if (atLocalTop) return;
    const up = await joinPath(localPath, "..");
    let target = up;
    try {
      target = await invoke<string>("plugin:path|normalize", { path: up });
    } catch {
      // an unnormalised path still lists
    }
    if (target !== localPath) await listLocalAt(target);
  };
  const remoteNav = (entry: FileEntry) => {
    const p = remoteChild(remotePath, entry.name);
    setRemoteSel(new Set());
    rememberRemotePath(p);
    void listRemoteAt(p);
  };
  const remoteUp = () => {
    const p = remoteParent(remotePath);
    rememberRemotePath(p);
    void listRemoteAt(p);
  };

  const reload = (side: Side) => (side === "local" ? listLocalAt(localPath) : listRemoteAt(remotePath));

  // ---- selection ----

  const toggle = (setter: typeof setLocalSel) => (entry: FileEntry) =>
    setter((old) => {
      const next = new Set(old);
      if (next.has(entry.name)) next.delete(entry.name);
      else next.add(entry.name);
      return next;
    });
  const range = (setter: typeof setLocalSel) => (names: string[], on: boolean) =>
    setter((old) => {
      const next = new Set(old);
      for (const n of names) {
        if (on) next.add(n);
        else next.delete(n);
      }
      return next;
    });

  // ---- transfers ----

  const clearUnassigned = () => {
    uploadTracker().clearUnassignedUploads();
    setBannerDismissed(false);
  };

  const uploadSelection = async () => {
    clearUnassigned();
    const items: BatchItem[] = [];
    for (const name of localChosen) {
      const e = localFiles.find((f) => f.name === name);
      if (e) items.push({ name, isDir: e.is_dir, path: await joinPath(localPath, name), size: e.size });
    }
    await runBatch({
      direction: "upload",
      items,
      target: remotePath,
      conflictAction,
      speedLimitMbps: uploadSpeedLimit,
      connection: formRef.current,
      stillConnected: () => connectedRef.current,
    });
  };

  const downloadSelection = async () => {
    const items: BatchItem[] = [];
    for (const name of remoteChosen) {
      const e = remoteFiles.find((f) => f.name === name);
      if (e) items.push({ name, isDir: e.is_dir, path: remoteChild(remotePath, name), size: Number(e.size) || 0 });
    }
    await runBatch({
      direction: "download",
      items,
      target: localPath,
      conflictAction,
      speedLimitMbps: downloadSpeedLimit,
      connection: formRef.current,
      stillConnected: () => connectedRef.current,
    });
  };

  const pickAndUpload = async (directory: boolean) => {
    let picked: unknown;
    try {
      picked = await invoke("plugin:dialog|open", { options: { title: "Select Item to Upload", directory, multiple: false } });
    } catch (e) {
      log(`Selection Error: ${errorText(e)}`, "error");
      return;
    }
    if (typeof picked !== "string" || !picked) return;
    clearUnassigned();
    await uploadPicked(picked, directory, { target: remotePath, conflictAction, speedLimitMbps: uploadSpeedLimit, connection: formRef.current });
  };

  const stop = async () => {
    if (await cancelAndReconnect()) {
      setConnected(true);
      connectedRef.current = true;
      setLogsOpen(false);
    } else {
      // The reconnect failed: the connection is down, the server side shows its root.
      markDisconnected();
    }
  };

  // ---- file operations ----

  const doDelete = async (side: Side) => {
    const names = side === "local" ? localChosen : remoteChosen;
    setBusy(true);
    for (const name of names) {
      try {
        if (side === "local") {
          await invoke("plugin:fs|remove", { path: await joinPath(localPath, name), options: { recursive: true } });
          log(`Deleted local: ${name}`, "success");
        } else {
          if (!connectedRef.current) break;
          const e = remoteFiles.find((f) => f.name === name);
          if (!e) continue;
          await invoke("ftp_delete", { path: remoteChild(remotePath, name), isDir: e.is_dir });
          log(`Deleted remote: ${name}`, "success");
        }
      } catch (err) {
        log(`Failed to delete ${name}: ${errorText(err)}`, "error");
      }
    }
    setBusy(false);
    if (side === "local") setLocalSel(new Set());
    else setRemoteSel(new Set());
    await reload(side);
  };

  const confirmName = async (name: string) => {
    const d = nameDialog;
    if (!d || !name) return;
    try {
      if (d.mode === "rename" && d.file) {
        if (name === d.file.name) return;
        const old = d.file.name;
        if (d.type === "local") {
          await invoke("plugin:fs|rename", { oldPath: await joinPath(localPath, old), newPath: await joinPath(localPath, name), options: {} });
          setLocalSel((s) => renameInSelection(s, old, name));
          await listLocalAt(localPath, true);
        } else {
          await invoke("ftp_rename", { oldPath: remoteChild(remotePath, old), newPath: remoteChild(remotePath, name) });
          setRemoteSel((s) => renameInSelection(s, old, name));
          await listRemoteAt(remotePath);
        }
        log(`Renamed to ${name}`, "success");
      } else if (d.mode === "newfolder") {
        if (d.type === "local") await invoke("plugin:fs|mkdir", { path: await joinPath(localPath, name), options: {} });
        else await invoke("ftp_make_directory", { path: remoteChild(remotePath, name) });
        await reload(d.type);
        log(`Created folder: ${name}`, "success");
      }
    } catch (e) {
      log(`Action Failed: ${errorText(e)}`, "error");
    }
  };

  const cut = (side: Side, names: string[]) => {
    if (names.length === 0) return;
    setClipboard({ files: names, sourceDir: side === "local" ? localPath : remotePath, type: side });
    const what = names.length === 1 ? `"${names[0]}"` : `${names.length} items`;
    log(`Cut ${what}. Navigate to destination and paste.`, "info");
  };

  const paste = async (side: Side) => {
    const c = clipboard;
    if (!c || c.type !== side) return;
    setBusy(true);
    const here = side === "local" ? localPath : remotePath;
    try {
      let moved = 0;
      for (const name of c.files) {
        if (side === "local") {
          const from = await joinPath(c.sourceDir, name);
          const to = await joinPath(here, name);
          if (from === to) continue;
          await invoke("plugin:fs|rename", { oldPath: from, newPath: to, options: {} });
        } else {
          const from = remoteChild(c.sourceDir, name);
          const to = remoteChild(here, name);
          if (from === to) continue;
          await invoke("ftp_rename", { oldPath: from, newPath: to });
        }
        moved++;
      }
      if (moved > 0) log(`Moved ${moved} item(s) to ${here}`, "success");
      setClipboard(null);
    } catch (e) {
      log(`Move Failed: ${errorText(e)}`, "error");
    } finally {
      setBusy(false);
    }
    await reload(side);
  };

  // ---- shoot picker ----

  const openPicker = async () => {
    setPicker({ options: [], loading: true });
    let options: ShootPickerOption[] = [];
    try {
      options = await uploadTracker().fetchShootEventsOfDay(pickerDayOfPath(localPath));
    } catch {
      options = [];
    }
    if (mounted.current) setPicker((p) => (p ? { options, loading: false } : p));
  };

  const choose = (o: ShootPickerOption) => {
    if (uploadTracker().assignUnassignedUploads(o, localPath)) setBannerDismissed(true);
    setPicker(null);
  };

  // ---- drawing ----

  // An operation of the tab or a running transfer disables the buttons.
  const busy = opBusy || snap.active;
  const tracker = uploadTracker();
  const unassigned = tracker.countUnassignedImages();
  const transferring = snap.transferring;
  const disabled = busy;
  const qa = quickAccessWidth(winWidth);

  const btn = (label: string, onClick: () => void, opts: { title?: string; disabled?: boolean; primary?: boolean } = {}) => (
    <button type="button" className={opts.primary ? "btn-action btn-primary" : undefined} title={opts.title} disabled={disabled || opts.disabled} onClick={onClick}>
      {label}
    </button>
  );

  const localActions: ReactNode[] = [];
  if (!small && quick.length > 0) {
    const folders = quick.filter((q) => !q.path.startsWith("/Volumes") && q.path !== "/" && !/^Root|^Volume/.test(q.name));
    const drives = quick.filter((q) => !folders.includes(q));
    localActions.push(
      <select
        key="quick"
        aria-label="Quick Access"
        value=""
        disabled={disabled}
        style={{ width: qa.width }}
        onChange={(e) => {
          if (e.target.value) void listLocalAt(e.target.value);
        }}
      >
        <option value="">{qa.narrow ? "Quick…" : "Quick Access..."}</option>
        <optgroup label="Quick Folders">
          {folders.map((q) => (
            <option key={q.name + q.path} value={q.path}>
              {q.name}
            </option>
          ))}
        </optgroup>
        <optgroup label="Drives & Volumes">
          {drives.map((q) => (
            <option key={q.name + q.path} value={q.path}>
              {q.name}
            </option>
          ))}
        </optgroup>
      </select>,
    );
  }
  if (clipboard?.type === "local") localActions.push(<span key="paste">{btn("Paste", () => void paste("local"), { title: `Paste ${clipboard.files.length} item(s)` })}</span>);
  if (localChosen.length > 0 && connected) localActions.push(<span key="up">{btn(`Upload (${localChosen.length})`, () => void uploadSelection(), { primary: true })}</span>);
  else if (!small)
    localActions.push(
      <select
        key="upmenu"
        aria-label="Upload..."
        title="Pick External Item"
        value=""
        disabled={disabled || !connected}
        onChange={(e) => {
          const v = e.target.value;
          if (v) void pickAndUpload(v === "folder");
        }}
      >
        <option value="">Upload...</option>
        <option value="file">File</option>
        <option value="folder">Folder</option>
      </select>,
    );
  if (localChosen.length > 1) localActions.push(<span key="cut">{btn(`Cut ${localChosen.length} Items`, () => cut("local", localChosen))}</span>);
  if (localChosen.length === 0) localActions.push(<span key="nf">{btn("New Folder", () => setNameDialog({ mode: "newfolder", file: null, type: "local" }))}</span>);
  localActions.push(<span key="del">{btn("Delete", () => setDeleteAsk({ count: localChosen.length, type: "local" }), { disabled: localChosen.length === 0 })}</span>);

  const remoteActions: ReactNode[] = [];
  if (clipboard?.type === "remote" && connected) remoteActions.push(<span key="paste">{btn("Paste", () => void paste("remote"), { title: `Paste ${clipboard.files.length} item(s)` })}</span>);
  if (remoteChosen.length > 0 && connected) remoteActions.push(<span key="down">{btn(`Download (${remoteChosen.length})`, () => void downloadSelection(), { primary: true })}</span>);
  else remoteActions.push(<span key="nf">{btn("New Folder", () => setNameDialog({ mode: "newfolder", file: null, type: "remote" }), { disabled: !connected })}</span>);
  if (remoteChosen.length > 1 && connected) remoteActions.push(<span key="cut">{btn(`Cut ${remoteChosen.length} Items`, () => cut("remote", remoteChosen))}</span>);
  remoteActions.push(<span key="del">{btn("Delete", () => setDeleteAsk({ count: remoteChosen.length, type: "remote" }), { disabled: remoteChosen.length === 0 })}</span>);

  const openPreview = async (entry: FileEntry) => {
    const media = localFiles.filter((f) => !f.is_dir && classifyMediaFile(f.name) !== null);
    const siblings: PreviewSibling[] = [];
    for (const f of media) siblings.push({ file: f, path: await joinPath(localPath, f.name) });
    setPreview({ siblings, index: Math.max(0, media.findIndex((f) => f.name === entry.name)) });
  };

  const localPane = (
    <FilePane
      title="Local Device"
      type="local"
      theme={theme}
      files={localFiles}
      path={localPath}
      selectedNames={localTicked}
      onToggleSelect={toggle(setLocalSel)}
      onSelectRange={range(setLocalSel)}
      onNav={(e) => void localNav(e)}
      onUp={() => void localUp()}
      canGoUp={!atLocalTop}
      onRefresh={(p) => void listLocalAt(p)}
      actions={<>{localActions}</>}
      onRename={(e) => setNameDialog({ mode: "rename", file: e, type: "local" })}
      onCut={(e) => cut("local", [e.name])}
      isConnected={connected}
      isSmallScreen={small}
      isLoading={busy}
      sortConfig={localSort}
      onSortChange={(c) => {
        setLocalSort(c);
        saveSortConfig(LOCAL_SORT_KEY, c);
        setLocalFiles((f) => sortEntries(f, c));
      }}
      onPreview={(e) => void openPreview(e)}
      todayFolderName={todayFolderFor(localPath)}
    />
  );

  const remotePane = (
    <FilePane
      title="Remote Server"
      type="remote"
      theme={theme}
      files={connected ? remoteFiles : []}
      path={remotePath}
      selectedNames={remoteTicked}
      onToggleSelect={toggle(setRemoteSel)}
      onSelectRange={range(setRemoteSel)}
      onNav={remoteNav}
      onUp={remoteUp}
      canGoUp={connected && remotePath !== "/"}
      onRefresh={(p) => void listRemoteAt(p)}
      actions={<>{remoteActions}</>}
      onRename={connected ? (e) => setNameDialog({ mode: "rename", file: e, type: "remote" }) : undefined}
      onCut={connected ? (e) => cut("remote", [e.name]) : undefined}
      isConnected={connected}
      isSmallScreen={small}
      isLoading={busy}
      sortConfig={remoteSort}
      onSortChange={(c) => {
        setRemoteSort(c);
        saveSortConfig(REMOTE_SORT_KEY, c);
        setRemoteFiles((f) => sortEntries(f, c));
      }}
    />
  );

  const checklist = buildChecklist(tracker);
  const status = tracker.todaysStatus();
  const markColour = (m: string) => (m === "check" ? GREEN : m === "no" ? RED : m === "some" ? theme.highlight : m === "idle" ? theme.tabInactive : AMBER);
  const batchLine = snap.batch.active && (snap.batch.totalItems > 1 || uploadSession.totalBytes > 0);

  const field = (label: string, value: string | number, set: (v: string) => void, type = "text") => (
    <label className="upload-conn-field">
      <span>{label}</span>
      <input
        type={type}
        aria-label={label}
        value={value}
        disabled={busy || connected}
        onChange={(e) => set(e.target.value)}
        style={{ background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}` }}
      />
    </label>
  );

  return (
    <div className="upload-tab" style={{ background: theme.bg, color: theme.text }}>
      <div className="upload-conn-header" style={{ borderBottom: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
        <span className="upload-conn-state" aria-live="polite">
          <span className="upload-conn-dot" style={{ background: connected && !linkDown ? GREEN : reconnecting || linkDown ? AMBER : theme.tabInactive }} />
          {connected && !linkDown ? form.host : reconnecting || linkDown ? "Reconnecting..." : "Not Connected"}
        </span>
        <button type="button" onClick={() => setPanelOpen((o) => !o)} aria-expanded={panelOpen}>
          Connection
        </button>
      </div>

      {panelOpen && (
        <div className="upload-conn-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setPanelOpen(false)}>
          <div className="upload-conn-panel" role="dialog" aria-label="Connection" style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard }}>
            {field("USERNAME", form.username, (v) => setForm({ ...form, username: v }))}
            {field("PASSWORD", form.password, (v) => setForm({ ...form, password: v }), "password")}
            <button type="button" className="upload-conn-adv" onClick={() => setAdvancedOpen((o) => !o)} aria-expanded={advancedOpen}>
              Advanced Settings
            </button>
            {advancedOpen && (
              <>
                <label className="upload-conn-field">
                  <span>Protocol</span>
                  <select aria-label="Protocol" value={form.tlsMode} disabled={busy || connected} onChange={(e) => setForm({ ...form, tlsMode: e.target.value })}>
                    <option value="sftp">SFTP (SSH)</option>
                    <option value="explicit">FTP with Explicit TLS (FTPS)</option>
                    <option value="implicit">FTP with Implicit TLS (FTPS)</option>
                    <option value="plain">Standard FTP (Insecure)</option>
                  </select>
                </label>
                {field("HOST", form.host, (v) => setForm({ ...form, host: v }))}
                {field("PORT", form.port, (v) => setForm({ ...form, port: Number(v) || 0 }), "number")}
              </>
            )}
            <div className="upload-dialog-buttons">
              <button type="button" onClick={() => setPanelOpen(false)}>
                Cancel
              </button>
              <button type="button" className="btn-action btn-primary" disabled={busy} onClick={() => void connectOrDisconnect()}>
                {busy ? "Working..." : connected ? "Disconnect" : "Connect & Save"}
              </button>
            </div>
          </div>
        </div>
      )}

      {small && (
        <div className="upload-pane-switch">
          <button type="button" aria-pressed={shownPane === "local"} onClick={() => setShownPane("local")}>
            Local Files
          </button>
          <button type="button" aria-pressed={shownPane === "remote"} onClick={() => setShownPane("remote")}>
            Server Files
          </button>
        </div>
      )}
      <div className="upload-panes">
        {(!small || shownPane === "local") && localPane}
        {(!small || shownPane === "remote") && remotePane}
      </div>

      <div className="upload-footer" style={{ borderTop: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
        {!transferring && !bannerDismissed && showUnassignedBanner(unassigned, transferring, bannerDismissed) && (
          <div className="upload-banner" role="status" style={{ borderColor: AMBER }}>
            <span>{`${unassigned} files uploaded — not linked to a shoot`}</span>
            <button type="button" onClick={() => void openPicker()}>
              Pick shoot
            </button>
            <button
              type="button"
              title="These aren't a shoot"
              aria-label="These aren't a shoot"
              onClick={() => {
                setBannerDismissed(true);
                tracker.clearUnassignedUploads();
              }}
            >
              ×
            </button>
          </div>
        )}

        <div className="upload-checklist">
          {checklist === null ? (
            status === "loading" ? null : status === "error" ? (
              <span style={{ color: AMBER }}>⚠ Couldn't read today's calendar — retrying</span>
            ) : (
              <span style={{ color: theme.tabInactive }}>No shoots to upload today</span>
            )
          ) : (
            <>
              <button type="button" className="upload-checklist-header" aria-expanded={checklistOpen} onClick={() => setChecklistOpen((o) => !o)} style={{ color: checklist.allDone ? GREEN : theme.text }}>
                {checklist.header}
              </button>
              {checklistOpen && (
                <ul className="upload-checklist-rows">
                  {checklist.rows.map((r) => (
                    <li key={r.shoot.id} title={r.tooltip} style={{ opacity: r.live ? 1 : 0.55 }}>
                      <span className="upload-mark" style={{ color: markColour(r.mark) }}>
                        {r.mark === "check" ? "✓" : "●"}
                      </span>
                      <span className="upload-checklist-label">{r.label}</span>
                      {!transferring && r.progress && <span style={{ color: markColour(r.mark) }}>{r.progress}</span>}
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </div>

        {transferring && (
          <div className="upload-progress" aria-label="Transfer progress">
            {batchLine && (
              <div className="upload-progress-line">
                <span>{`Total Progress (${snap.batch.currentItemIndex} of ${snap.batch.totalItems})`}</span>
                <span>{`${Math.round(snap.percent)}%`}</span>
                <div className="upload-bar">
                  <div style={{ width: `${snap.percent}%`, background: theme.highlight }} />
                </div>
              </div>
            )}
            {snap.progress && (
              <div className="upload-progress-line">
                <span className="upload-progress-name" title={snap.progress.filename}>
                  {snap.progress.filename}
                </span>
                <span>{snap.progress.speed}</span>
                <div className="upload-bar">
                  <div style={{ width: `${Number(snap.progress.percentage) || 0}%`, background: GREEN }} />
                </div>
                <button type="button" title="Stop" aria-label="Stop" onClick={() => void stop()}>
                  ■
                </button>
              </div>
            )}
          </div>
        )}

        <FailureNotice theme={theme} />
        <div className="upload-logs">
          <div className="upload-logs-header">
            <button type="button" aria-expanded={logsOpen} onClick={() => setLogsOpen((o) => !o)}>
              {`Logs${snap.logs.length ? ` (${snap.logs.length})` : ""}`}
            </button>
            {snap.logs.length > 0 && (
              <button
                type="button"
                onClick={() => {
                  uploadSession.clearLogs();
                  try {
                    localStorage.removeItem(LOGS_KEY);
                  } catch {
                    // the store already cleared it when storage works
                  }
                }}
              >
                Clear Logs
              </button>
            )}
          </div>
          {logsOpen && (
            <div ref={logsBox} className="upload-logs-box" role="log" style={{ height: small ? 150 : 120 }}>
              {snap.logs.map((l, i) => (
                <div key={i} style={{ color: l.type === "error" ? RED : l.type === "success" ? GREEN : undefined }}>
                  {`[${l.timestamp}] ${l.message}`}
                </div>
              ))}
            </div>
          )}
        </div>
      </div>

      {picker && (
        <div className="upload-dialog-backdrop" style={{ background: theme.modalOverlay }}>
          <div role="dialog" aria-modal="true" aria-label="Pick shoot" className="upload-dialog" style={{ background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}` }}>
            {picker.loading ? (
              <p>Checking the calendar…</p>
            ) : (
              <>
                <h3>{`Which shoot were those ${unassigned} files for?`}</h3>
                <p style={{ color: theme.tabInactive }}>Used to track whether the shoot's media made it to the server.</p>
                {picker.options.length === 0 && <p>No shoots with an image count were found for this day.</p>}
                {picker.options.map((o) => (
                  <button key={o.id} type="button" className="upload-picker-option" onClick={() => choose(o)}>
                    <span>{`${o.time} · ${o.location || o.summary}`}</span>
                    <span style={{ color: theme.tabInactive }}>{`${o.baseCount + o.aerialCount} images → ${o.expectedFiles} files${o.needsVideo ? " + video" : ""}`}</span>
                  </button>
                ))}
              </>
            )}
            <div className="upload-dialog-buttons">
              <button type="button" onClick={() => setPicker(null)}>
                Cancel
              </button>
            </div>
          </div>
        </div>
      )}

      <NameDialog
        isOpen={nameDialog !== null}
        mode={nameDialog?.mode ?? "newfolder"}
        title={nameDialog?.mode === "rename" ? "Rename Item" : "New Folder"}
        buttonLabel={nameDialog?.mode === "rename" ? "Rename" : "Create"}
        initialValue={nameDialog?.mode === "rename" ? (nameDialog.file?.name ?? "") : ""}
        theme={theme}
        isSmallScreen={small}
        onClose={() => setNameDialog(null)}
        onConfirm={(n) => void confirmName(n.trim() ? n : "")}
      />
      <DeleteConfirm
        isOpen={deleteAsk !== null}
        count={deleteAsk?.count ?? 0}
        context={deleteAsk?.type === "remote" ? "Remote Server" : "Local Storage"}
        theme={theme}
        onClose={() => setDeleteAsk(null)}
        onConfirm={() => deleteAsk && void doDelete(deleteAsk.type)}
      />
      {preview && <PreviewViewer siblings={preview.siblings} initialIndex={preview.index} isSmallScreen={small} videoServerPort={videoPort} onClose={() => setPreview(null)} />}
    </div>
  );
}
