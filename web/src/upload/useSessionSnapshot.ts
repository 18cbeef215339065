// The tab's copy of the session store: the log, the batch and its progress, and whether a reconnect
// runs. The store lives on while another tab is shown; the tab redraws from this copy.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { uploadTracker } from "./tracker";
import { uploadSession, type BatchStatus, type LogEntry, type TransferProgress } from "./uploadSession";

export interface SessionSnapshot {
  logs: LogEntry[];
  batch: BatchStatus;
  percent: number;
  progress: TransferProgress | null;
  transferring: boolean;
  active: boolean;
}

// A batch or a single transfer is running, or its last progress is still shown.
export const transferInProgress = () => uploadSession.isActive || uploadSession.currentProgress !== null || uploadSession.batchStatus.active;

const takeSnapshot = (): SessionSnapshot => ({
  logs: [...uploadSession.currentLogs],
  batch: uploadSession.batchStatus,
  percent: uploadSession.currentGlobalPercent,
  progress: uploadSession.currentProgress,
  transferring: transferInProgress(),
  active: uploadSession.isActive,
});

export interface SessionView {
  snap: SessionSnapshot;
  reconnecting: boolean;
  // set by the tab on every render: what a batch that ends does
  onBatchEnd: MutableRefObject<() => void>;
}

// A batch that ends calls `onBatchEnd`; a transfer that stops refreshes the shoots' reports.
export function useSessionSnapshot(): SessionView {
  const [reconnecting, setReconnecting] = useState(uploadSession.pendingReconnect !== null);
  const [snap, setSnap] = useState(takeSnapshot);
  const onBatchEnd = useRef(() => {});

  useEffect(() => {
    // Watched in the store's own callback: renders may fold a whole quick batch into one.
    let wasBatch = uploadSession.batchStatus.active;
    let wasTransferring = transferInProgress();
    const copy = () => {
      const batch = uploadSession.batchStatus.active;
      const transferring = transferInProgress();
      if (wasBatch && !batch) onBatchEnd.current();
      if (wasTransferring && !transferring) uploadTracker().refreshTodaysUploadReports().catch(() => {});
      wasBatch = batch;
      wasTransferring = transferring;
      setSnap(takeSnapshot());
      setReconnecting(uploadSession.pendingReconnect !== null);
    };
    return uploadSession.subscribe(copy);
  }, []);

  return { snap, reconnecting, onBatchEnd };
}
