// The upload session as the frame draws it: a copy taken on each change of the session.
import { useEffect, useState } from "react";
import { startUploadSession, uploadSession } from "../../upload/uploadSession";
import type { TransferSnapshot } from "../Chrome";

function snapshot(): TransferSnapshot {
  return {
    batchStatus: { ...uploadSession.batchStatus },
    percent: uploadSession.currentGlobalPercent,
    progress: uploadSession.currentProgress ? { ...uploadSession.currentProgress } : null,
    active: uploadSession.isActive,
    totalBytes: uploadSession.totalBytes,
    reconnecting: uploadSession.pendingReconnect !== null,
  };
}

export function useTransferSnapshot(): TransferSnapshot {
  const [transfer, setTransfer] = useState<TransferSnapshot>(snapshot);
  useEffect(() => {
    startUploadSession();
    return uploadSession.subscribe(() => setTransfer(snapshot()));
  }, []);
  return transfer;
}
