// What the last batch could not send, on screen until the next batch or a dismiss; and whether
// the running batch has lost the server.
import { useEffect, useState } from "react";
import type { AppTheme } from "../shared/theme";
import { uploadSession, type BatchFailure } from "./uploadSession";

export function useSessionValue<T>(read: () => T): T {
  const [v, setV] = useState(read);
  useEffect(() => {
    setV(read);
    return uploadSession.subscribe(() => setV(read));
    // the reader is a fixed field access
  }, []);
  return v;
}

export const useLinkDown = () => useSessionValue(() => uploadSession.linkDown);

export const failureText = (f: BatchFailure) => `${f.notSent} of ${f.total} file${f.total === 1 ? "" : "s"} not sent: ${f.reason}`;

export default function FailureNotice({ theme }: { theme: AppTheme }) {
  const failure = useSessionValue(() => uploadSession.lastFailure);
  if (!failure) return null;
  return (
    <div className="upload-failure" role="alert"
      style={{ display: "flex", gap: 10, alignItems: "center", padding: "8px 12px", margin: "6px 0", borderRadius: theme.radiusSm, border: `1px solid ${theme.statusDanger}`, color: theme.statusDanger, fontSize: 13 }}>
      <span style={{ flex: 1, overflowWrap: "anywhere" }}>{"⚠️ " + failureText(failure)}</span>
      <button type="button" onClick={() => uploadSession.dismissFailure()}>Dismiss</button>
    </div>
  );
}
