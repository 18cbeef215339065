// What the panes do to entries in place: delete, rename, new folder, and cut and paste within a
// side; with the state of the two dialogs that ask first and of the cut entries.
import { useState, type MutableRefObject } from "react";
import { errorText, invoke } from "../shared/bridge";
import { renameInSelection, type FileEntry } from "./entries";
import { joinPath, remoteChild } from "./transfers";
import type { LocalListing } from "./useLocalListing";
import type { RemoteListing } from "./useRemoteListing";
import { uploadSession, type LogEntry } from "./uploadSession";

export type Side = "local" | "remote";

export interface Clipboard {
  files: string[];
  sourceDir: string;
  type: Side;
}

export interface NameDialogState {
  mode: "rename" | "newfolder";
  file: FileEntry | null;
  type: Side;
}

export interface DeleteAsk {
  count: number;
  type: Side;
  name?: string;
}

export interface FileOperationsWork {
  local: LocalListing;
  remote: RemoteListing;
  connectedRef: MutableRefObject<boolean>;
  setBusy(busy: boolean): void;
}

export type FileOperations = ReturnType<typeof useFileOperations>;

const log = (message: string, type: LogEntry["type"]) => uploadSession.log(message, type);

export function useFileOperations({ local, remote, connectedRef, setBusy }: FileOperationsWork) {
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [nameDialog, setNameDialog] = useState<NameDialogState | null>(null);
  const [deleteAsk, setDeleteAsk] = useState<DeleteAsk | null>(null);

  const reload = (side: Side) => (side === "local" ? local.reload() : remote.reload());

  const doDelete = async (side: Side) => {
    const names = side === "local" ? local.chosen : remote.chosen;
    setBusy(true);
    for (const name of names) {
      try {
        if (side === "local") {
          await invoke("plugin:fs|remove", { path: await joinPath(local.path, name), options: { recursive: true } });
          log(`Deleted local: ${name}`, "success");
        } else {
          if (!connectedRef.current) break;
          const e = remote.files.find((f) => f.name === name);
          if (!e) continue;
          await invoke("ftp_delete", { path: remoteChild(remote.path, name), isDir: e.is_dir });
          log(`Deleted remote: ${name}`, "success");
        }
      } catch (err) {
        log(`Failed to delete ${name}: ${errorText(err)}`, "error");
      }
    }
    setBusy(false);
    if (side === "local") local.setSelected(new Set());
    else remote.setSelected(new Set());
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
          await invoke("plugin:fs|rename", { oldPath: await joinPath(local.path, old), newPath: await joinPath(local.path, name), options: {} });
          local.setSelected((s) => renameInSelection(s, old, name));
          await local.listAt(local.path, true);
        } else {
          await invoke("ftp_rename", { oldPath: remoteChild(remote.path, old), newPath: remoteChild(remote.path, name) });
          remote.setSelected((s) => renameInSelection(s, old, name));
          await remote.listAt(remote.path);
        }
        log(`Renamed to ${name}`, "success");
      } else if (d.mode === "newfolder") {
        if (d.type === "local") await invoke("plugin:fs|mkdir", { path: await joinPath(local.path, name), options: {} });
        else await invoke("ftp_make_directory", { path: remoteChild(remote.path, name) });
        await reload(d.type);
        log(`Created folder: ${name}`, "success");
      }
    } catch (e) {
      log(`Action Failed: ${errorText(e)}`, "error");
    }
  };

  const cut = (side: Side, names: string[]) => {
    if (names.length === 0) return;
    setClipboard({ files: names, sourceDir: side === "local" ? local.path : remote.path, type: side });
    const what = names.length === 1 ? `"${names[0]}"` : `${names.length} items`;
    log(`Cut ${what}. Navigate to destination and paste.`, "info");
  };

  // Moves the cut entries here; an entry already here stays where it is.
  const paste = async (side: Side) => {
    const c = clipboard;
    if (!c || c.type !== side) return;
    setBusy(true);
    const here = side === "local" ? local.path : remote.path;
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

  return {
    clipboard,
    nameDialog,
    deleteAsk,
    doDelete,
    confirmName,
    cut,
    paste,
    askRename: (side: Side, file: FileEntry) => setNameDialog({ mode: "rename", file, type: side }),
    askNewFolder: (side: Side) => setNameDialog({ mode: "newfolder", file: null, type: side }),
    askDelete: (side: Side, names: readonly string[]) => setDeleteAsk({ count: names.length, type: side, name: names.length === 1 ? names[0] : undefined }),
    closeNameDialog: () => setNameDialog(null),
    closeDeleteAsk: () => setDeleteAsk(null),
  };
}
