// The transfer log at the foot of the tab: its count, Clear Logs, and the lines when opened.
import { useEffect, useRef } from "react";
import { logColour } from "./tabStatus";
import { LOGS_KEY, uploadSession, type LogEntry } from "./uploadSession";

export interface LogPanelProps {
  logs: LogEntry[];
  open: boolean;
  setOpen(update: (open: boolean) => boolean): void;
  small: boolean;
}

export default function LogPanel({ logs, open, setOpen, small }: LogPanelProps) {
  const box = useRef<HTMLDivElement>(null);
  // An opened log shows its newest line.
  useEffect(() => {
    if (open && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [open, logs.length]);

  return (
    <div className="upload-logs">
      <div className="upload-logs-header">
        <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {`Logs${logs.length ? ` (${logs.length})` : ""}`}
        </button>
        {logs.length > 0 && (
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
      {open && (
        <div ref={box} className="upload-logs-box" role="log" style={{ height: small ? 150 : 120 }}>
          {logs.map((l, i) => (
            <div key={i} style={{ color: logColour(l.type) }}>
              {`[${l.timestamp}] ${l.message}`}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
