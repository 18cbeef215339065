// The tab's work on both sides: local folder reads through the platform's file system, remote
// path building, and the upload and download batches that report through the session store.
import { errorText, invoke } from "../shared/bridge";
import { simultaneousFromSetting } from "../shared/simultaneous";
import type { FileEntry } from "./entries";
import { uploadSession } from "./uploadSession";

export interface ConnectionForm {
  host: string;
  port: number;
  username: string;
  password: string;
  tlsMode: string;
}

// A child of "/" is "/name"; any other child is parent + "/" + name.
export const remoteChild = (parent: string, name: string) => (parent === "/" || parent === "" ? `/${name}` : `${parent}/${name}`);

export function remoteParent(path: string): string {
  const parts = path.split("/").filter(Boolean);
  parts.pop();
  return parts.length ? `/${parts.join("/")}` : "/";
}

export const joinPath = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });

interface DirItem {
  name: string;
  isDirectory: boolean;
}

interface StatInfo {
  size?: number;
  mtime?: number | null;
  isDirectory?: boolean;
}

export const statPath = (path: string) => invoke<StatInfo>("plugin:fs|stat", { path, options: {} });

// The folder's entries in the panes' shape; an entry whose status cannot be read counts 0.
export async function listLocal(dir: string): Promise<FileEntry[]> {
  const items = await invoke<DirItem[]>("plugin:fs|read_dir", { path: dir, options: {} });
  return Promise.all(
    items.map(async (it): Promise<FileEntry> => {
      let size = 0;
      let modified = 0;
      try {
        const st = await statPath(await joinPath(dir, it.name));
        size = Number(st.size) || 0;
        modified = Number(st.mtime) || 0;
      } catch {
        // unknown size and time
      }
      return { name: it.name, is_dir: it.isDirectory, size: it.isDirectory ? 0 : size, modified };
    }),
  );
}

export interface Walk {
  count: number;
  bytes: number;
  sizes: Map<string, number>;
}

const emptyWalk = (): Walk => ({ count: 0, bytes: 0, sizes: new Map() });

function addFile(w: Walk, name: string, size: number): void {
  w.count++;
  w.bytes += size;
  w.sizes.set(name, size);
}

// Every file below a local folder; names are taken without their folders.
export async function walkLocal(dir: string, into: Walk = emptyWalk()): Promise<Walk> {
  let items: DirItem[];
  try {
    items = await invoke<DirItem[]>("plugin:fs|read_dir", { path: dir, options: {} });
  } catch (e) {
    console.warn("Scan failed", dir, e);
    return into;
  }
  for (const it of items) {
    const p = await joinPath(dir, it.name);
    if (it.isDirectory) await walkLocal(p, into);
    else {
      let size = 0;
      try {
        size = Number((await statPath(p)).size) || 0;
      } catch (e) {
        console.warn("Stat failed", p, e);
      }
      addFile(into, it.name, size);
    }
  }
  return into;
}

export async function walkRemote(dir: string, into: Walk = emptyWalk()): Promise<Walk> {
  let items: FileEntry[];
  try {
    items = await invoke<FileEntry[]>("list_ftp_files", { path: dir });
  } catch (e) {
    console.warn("Remote scan failed", dir, e);
    return into;
  }
  for (const it of items) {
    if (it.is_dir) await walkRemote(remoteChild(dir, it.name), into);
    else addFile(into, it.name, Number(it.size) || 0);
  }
  return into;
}

export interface BatchItem {
  name: string;
  isDir: boolean;
  // The local path of an upload, the remote path of a download.
  path: string;
  size: number;
}

export interface BatchOptions {
  direction: "upload" | "download";
  items: BatchItem[];
  // Where the items go: the remote folder of an upload, the local folder of a download.
  target: string;
  conflictAction: string;
  speedLimitMbps: number;
  // Files of a folder in flight at once (the "Simultaneous transfers" setting).
  simultaneousTransfers: number;
  connection: ConnectionForm;
  stillConnected(): boolean;
}

function sendOne(o: BatchOptions, item: BatchItem): Promise<unknown> {
  if (o.direction === "upload") {
    const c = o.connection;
    // a folder's files land in a folder of its name under the target; a file's in the target
    uploadSession.sendingTo = item.isDir ? remoteChild(o.target, item.name) : o.target;
    return invoke("upload_file_ftp", {
      localPath: item.path,
      remoteTarget: o.target,
      isDirectory: item.isDir,
      conflictAction: o.conflictAction,
      host: c.host,
      port: Number(c.port),
      username: c.username,
      password: c.password,
      tlsMode: c.tlsMode,
      speedLimitMbps: o.speedLimitMbps,
      simultaneousTransfers: simultaneousFromSetting(o.simultaneousTransfers),
    });
  }
  return invoke("ftp_download", { remotePath: item.path, localTargetDir: o.target, isDir: item.isDir, speedLimitMbps: o.speedLimitMbps });
}

// One batch, item after item: a failed item is logged and the next goes on; a cancel ends it.
export async function runBatch(o: BatchOptions): Promise<void> {
  const s = uploadSession;
  const up = o.direction === "upload";
  s.log(`Preparing ${up ? "upload" : "download"} for ${o.items.length} items...`, "info");
  s.reset();
  s.isActive = true;
  s.filesSent = 0;
  s.lastFailure = null;
  s.emitChange();
  const failures: string[] = [];
  let files = 0;
  try {
    const walk = emptyWalk();
    for (const item of o.items) {
      if (item.isDir) await (up ? walkLocal(item.path, walk) : walkRemote(item.path, walk));
      else addFile(walk, item.name, item.size);
    }
    s.activeBatchSizes = walk.sizes;
    s.totalBytes = walk.bytes;
    s.batchStatus = { active: true, totalItems: walk.count, currentItemIndex: 1 };
    s.emitChange();
    s.log(`Starting batch${up ? "" : " download"}: ${walk.count} files total`, "info");
    files = walk.count;
    for (const item of o.items) {
      if (!o.stillConnected()) {
        failures.push("Not connected");
        break;
      }
      s.currentProgress = { percentage: 0, speed: "Starting...", filename: item.name };
      s.lastByteAt = Date.now();
      s.emitChange();
      try {
        await sendOne(o, item);
        s.log(`${up ? "Uploaded" : "Downloaded"}: ${item.name}`, "success");
      } catch (e) {
        const text = errorText(e);
        if (up && text.includes("cancelled")) {
          s.log("Upload cancelled by user", "error");
          break;
        }
        s.log(`Error ${up ? "uploading" : "downloading"} ${item.name}: ${text}`, "error");
        if (text.includes("cancelled")) break;
        failures.push(text);
      }
    }
  } finally {
    if (up && failures.length > 0) s.lastFailure = { reason: failures[0], notSent: Math.max(1, files - s.filesSent), total: files };
    s.reset();
  }
}

// The "Upload..." menu: one picked file or folder.
export async function uploadPicked(
  picked: string,
  isDir: boolean,
  o: Omit<BatchOptions, "direction" | "items" | "stillConnected">,
): Promise<void> {
  const s = uploadSession;
  const name = picked.split(/[\\/]/).filter(Boolean).pop() || (isDir ? "folder" : "file");
  s.log(`Analyzing ${name}...`, "info");
  s.reset();
  s.isActive = true;
  s.filesSent = 0;
  s.lastFailure = null;
  s.emitChange();
  const walk = emptyWalk();
  try {
    if (isDir) {
      await walkLocal(picked, walk);
      s.log(`Uploading folder: ${walk.count} files (${Math.round(walk.bytes / 1024)} KB)`, "info");
    } else {
      let size = 0;
      try {
        size = Number((await statPath(picked)).size) || 0;
      } catch {
        // size unknown: the bar follows the file's own percentage
      }
      addFile(walk, name, size);
    }
    s.activeBatchSizes = walk.sizes;
    s.totalBytes = walk.bytes;
    s.batchStatus = { active: true, totalItems: walk.count, currentItemIndex: 1 };
    s.emitChange();
    await sendOne({ ...o, direction: "upload", items: [], stillConnected: () => true }, { name, isDir, path: picked, size: walk.bytes });
    s.log(`Uploaded: ${name}`, "success");
  } catch (e) {
    const text = errorText(e);
    s.log(`Selection Error: ${text}`, "error");
    if (!text.includes("cancelled")) s.lastFailure = { reason: text, notSent: Math.max(1, walk.count - s.filesSent), total: Math.max(1, walk.count) };
  } finally {
    s.reset();
  }
}
