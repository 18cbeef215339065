// The transfer store: batch status and progress of the running upload, shared by every tab.
import { invoke, listen } from "../shared/bridge";

export interface TransferProgress {
  percentage: number;
  speed: string;
  filename: string;
}

export interface BatchStatus {
  active: boolean;
  totalItems: number;
  currentItemIndex: number;
}

type Listener = () => void;
const listeners = new Set<Listener>();

export const uploadSession = {
  batchStatus: { active: false, totalItems: 0, currentItemIndex: 0 } as BatchStatus,
  currentProgress: null as TransferProgress | null,
  currentGlobalPercent: 0,
  totalBytes: 0,
  isActive: false,
  subscribe(l: Listener): () => void {
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  },
  notify(): void {
    for (const l of [...listeners]) l();
  },
  log(message: string, level: string = "info"): void {
    console.log(`[upload:${level}] ${message}`);
  },
};

let started = false;

// Follows the core's transfer events; later calls do nothing.
export function startUploadSession(): void {
  if (started) return;
  started = true;
  listen<TransferProgress>("upload-progress", (p) => {
    uploadSession.currentProgress = p;
    uploadSession.isActive = true;
    uploadSession.notify();
  }).catch(() => {});
}

export function getRemainingUploadCount(): number {
  if (!uploadSession.isActive) return 0;
  const { totalItems, currentItemIndex } = uploadSession.batchStatus;
  if (totalItems <= 0) return 1;
  return Math.max(1, totalItems - currentItemIndex + 1);
}

export async function cancelAndReconnect(): Promise<boolean> {
  try {
    await invoke("cancel_upload");
  } catch {
    // the transfer may have ended meanwhile
  }
  uploadSession.isActive = false;
  uploadSession.currentProgress = null;
  uploadSession.batchStatus = { active: false, totalItems: 0, currentItemIndex: 0 };
  uploadSession.notify();
  return false;
}
