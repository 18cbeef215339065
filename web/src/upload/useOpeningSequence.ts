// What the tab does when it opens: quick access, the local folder, the saved connection, then the
// server (already connected, or connected now with the stored password); and, while it is open,
// the core's "logged-out" event and the port of the video server the preview plays from.
import { useEffect, useState, type MutableRefObject } from "react";
import { errorText, invoke, listen } from "../shared/bridge";
import { getDefaultFolders } from "../shared/defaultFolders";
import { readLocal, readLocalObject } from "../shared/localStore";
import { QUICK_FOLDERS, type QuickEntry } from "./quickAccess";
import type { ConnectionForm } from "./transfers";
import type { Connection } from "./useConnection";
import { LAST_LOCAL_PATH_KEY, type LocalListing } from "./useLocalListing";
import type { RemoteListing } from "./useRemoteListing";
import { transferInProgress } from "./useSessionSnapshot";
import { CONNECTION_KEY, readServerPassword, savedConnection, startFolderFor, uploadSession } from "./uploadSession";

export interface OpeningWork {
  small: boolean;
  mounted: MutableRefObject<boolean>;
  connection: Connection;
  local: LocalListing;
  remote: RemoteListing;
  setBusy(busy: boolean): void;
  setLogsOpen(open: boolean): void;
  markDisconnected(): void;
}

// One awaited step after another, so the core sees the calls in this order.
async function openTab(w: OpeningWork, gone: () => boolean): Promise<void> {
  const { small, mounted, connection, local, remote } = w;
  if (!small) {
    try {
      const entries: QuickEntry[] = [];
      for (const [name, directory] of QUICK_FOLDERS) {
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
      if (!gone()) local.setQuick(entries);
    } catch (e) {
      console.warn("Quick access error:", e);
    }
  }
  if (small) {
    try {
      const docs = await invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
      if (!gone()) local.setDocumentsDir(docs);
    } catch (e) {
      console.warn("Failed to get base path:", e);
    }
  }

  // The local folder: the last one shown, else the output folder (made when missing), else home.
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
  if (start && !gone()) await local.listAt(start);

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
  if (gone()) return;
  connection.fillForm(filled);

  // The server: a connection the core still holds is shown; a saved one with its password is made.
  if (uploadSession.pendingReconnect) await uploadSession.pendingReconnect;
  let isUp = false;
  try {
    isUp = (await invoke<boolean>("is_connected")) === true;
  } catch {
    isUp = false;
  }
  if (gone()) return;
  if (isUp) {
    connection.markConnected();
    connection.setPanelOpen(false);
    if (!transferInProgress()) {
      try {
        await remote.openRemembered(uploadSession.cachedRemotePath);
      } catch (e) {
        uploadSession.log(`Remote Error: ${errorText(e)}`, "error");
      }
    }
  } else if (saved && conn.username && password) {
    uploadSession.log("Auto-connecting...", "info");
    w.setBusy(true);
    try {
      await invoke("connect_ftp", { ...filled, port: Number(filled.port) });
      if (gone()) return;
      connection.markConnected();
      connection.setPanelOpen(false);
      w.setLogsOpen(false);
      await remote.openRemembered(startFolderFor(filled));
      uploadSession.log("Auto-connected successfully.", "success");
    } catch (e) {
      uploadSession.log(`Auto-connect failed: ${errorText(e)}`, "error");
    } finally {
      if (mounted.current) w.setBusy(false);
    }
  }
}

// The effects run once per opening of the tab, with what its first render handed over.
export function useOpeningSequence(w: OpeningWork): { videoPort: number | null } {
  const [videoPort, setVideoPort] = useState<number | null>(null);

  useEffect(() => {
    w.mounted.current = true;
    let gone = false;
    void openTab(w, () => gone);
    return () => {
      gone = true;
      w.mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen("logged-out", () => {
      w.markDisconnected();
      uploadSession.log("Disconnected due to inactivity.", "error");
      w.connection.setPanelOpen(true);
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    let gone = false;
    invoke<number>("get_video_server_port")
      .then((p) => {
        if (!gone && typeof p === "number") setVideoPort(p);
      })
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, []);

  return { videoPort };
}
