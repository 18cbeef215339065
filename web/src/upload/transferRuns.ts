// The tab's transfer runs: the ticked local entries up to the server folder shown, the ticked
// server entries down to the local folder shown, one file or folder picked from the disk, and Stop.
// The runs report through the session store, so they go on while another tab is shown.
import { errorText, invoke } from "../shared/bridge";
import { joinPath, remoteChild, runBatch, uploadPicked, type BatchItem } from "./transfers";
import type { Connection } from "./useConnection";
import type { LocalListing } from "./useLocalListing";
import type { RemoteListing } from "./useRemoteListing";
import { cancelAndReconnect, uploadSession } from "./uploadSession";

export interface TransferWork {
  connection: Connection;
  local: LocalListing;
  remote: RemoteListing;
  conflictAction: string;
  uploadSpeedLimit: number;
  downloadSpeedLimit: number;
  simultaneousTransfers: number;
  // an upload starts a new count of the uploads no shoot has claimed
  clearUnassigned(): void;
  setLogsOpen(open: boolean): void;
  markDisconnected(): void;
}

export function transferRuns(w: TransferWork) {
  const { connection, local, remote, conflictAction } = w;

  const uploadSelection = async () => {
    w.clearUnassigned();
    const items: BatchItem[] = [];
    for (const name of local.chosen) {
      const e = local.files.find((f) => f.name === name);
      if (e) items.push({ name, isDir: e.is_dir, path: await joinPath(local.path, name), size: e.size });
    }
    await runBatch({
      direction: "upload",
      items,
      target: remote.path,
      conflictAction,
      speedLimitMbps: w.uploadSpeedLimit,
      simultaneousTransfers: w.simultaneousTransfers,
      connection: connection.formRef.current,
      stillConnected: () => connection.connectedRef.current,
    });
  };

  const downloadSelection = async () => {
    const items: BatchItem[] = [];
    for (const name of remote.chosen) {
      const e = remote.files.find((f) => f.name === name);
      if (e) items.push({ name, isDir: e.is_dir, path: remoteChild(remote.path, name), size: Number(e.size) || 0 });
    }
    await runBatch({
      direction: "download",
      items,
      target: local.path,
      conflictAction,
      speedLimitMbps: w.downloadSpeedLimit,
      simultaneousTransfers: w.simultaneousTransfers,
      connection: connection.formRef.current,
      stillConnected: () => connection.connectedRef.current,
    });
  };

  const pickAndUpload = async (directory: boolean) => {
    let picked: unknown;
    try {
      picked = await invoke("plugin:dialog|open", { options: { title: "Select Item to Upload", directory, multiple: false } });
    } catch (e) {
      uploadSession.log(`Selection Error: ${errorText(e)}`, "error");
      return;
    }
    if (typeof picked !== "string" || !picked) return;
    w.clearUnassigned();
    await uploadPicked(picked, directory, { target: remote.path, conflictAction, speedLimitMbps: w.uploadSpeedLimit, simultaneousTransfers: w.simultaneousTransfers, connection: connection.formRef.current });
  };

  const stop = async () => {
    if (await cancelAndReconnect()) {
      connection.markConnected();
      w.setLogsOpen(false);
    } else {
      // The reconnect failed: the connection is down, the server side shows its root.
      w.markDisconnected();
    }
  };

  return { uploadSelection, downloadSelection, pickAndUpload, stop };
}
