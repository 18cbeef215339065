// The Upload section of Settings: the two speed limits, which reach a running transfer at once,
// the files of a folder sent at once, and the rule for files that already exist on the server.
import { useState } from "react";
import { invoke } from "../shared/bridge";
import { setAndSave, type SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";
import { simultaneousFromSetting } from "../shared/simultaneous";

export interface UploadSectionProps {
  theme: AppTheme;
  store: SettingsStore | null;
  conflictAction: string;
  setConflictAction(v: string): void;
  uploadSpeedLimit: number;
  setUploadSpeedLimit(v: number): void;
  downloadSpeedLimit: number;
  setDownloadSpeedLimit(v: number): void;
  simultaneousTransfers: number;
  setSimultaneousTransfers(v: number): void;
}

export const CONFLICT_OPTIONS: readonly { value: string; label: string }[] = [
  { value: "overwrite", label: "Overwrite (Default)" },
  { value: "resume", label: "Resume (If smaller)" },
  { value: "skip", label: "Skip" },
];

// Resume only compares sizes, so a smaller file of the same name gets the rest appended: say so.
export const CONFLICT_HELP = "Controls what happens when you upload a file that already exists on the remote server.";
export const RESUME_HELP =
  "Resume compares sizes only: when the server's file is smaller, the rest of your file is appended to it, even if the server's file is a different photo. A file of the same size is left as it is; a larger one is replaced.";

// The screen writes its own keys; nobody waits for the write.
function persist(store: SettingsStore | null, key: string, value: unknown): void {
  if (store) setAndSave(store, key, value).catch(() => {});
}

// The field's text as a limit: a decimal number, 0 when it is none.
export function limitFromText(text: string): number {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

function LimitField(p: { label: string; kind: "upload" | "download"; value: number; set(v: number): void; store: SettingsStore | null; theme: AppTheme }) {
  const [text, setText] = useState(() => String(p.value));
  return (
    <label className="settings-upload-field" style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ fontWeight: 600 }}>{p.label}</span>
      <input
        type="number"
        min={0}
        step={0.5}
        aria-label={p.label}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const v = limitFromText(e.target.value);
          p.set(v);
          persist(p.store, p.kind === "upload" ? "uploadSpeedLimit" : "downloadSpeedLimit", v);
          // The running transfer takes the new limit on its next read.
          invoke("update_live_speed_limit", { limitType: p.kind, speedLimitMbps: v }).catch((err) => console.error("Failed to update the live speed limit:", err));
        }}
        style={{ background: p.theme.inputBg, color: p.theme.text, border: `1px solid ${p.theme.inputBorder}`, borderRadius: 6, padding: "6px 8px", maxWidth: 160 }}
      />
      <span style={{ fontSize: 12, color: p.theme.tabInactive }}>Set to 0 for unlimited speed.</span>
    </label>
  );
}

export const SIMULTANEOUS_HELP =
  "Files of a folder sent at the same time (1 to 10). Over FTP and FTPS each goes over a connection of its own, and a server that allows fewer gets fewer; over SFTP they share the one connection.";

function SimultaneousField(p: { value: number; set(v: number): void; store: SettingsStore | null; theme: AppTheme }) {
  const [text, setText] = useState(() => String(p.value));
  return (
    <label className="settings-upload-field" style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ fontWeight: 600 }}>Simultaneous transfers</span>
      <input
        type="number"
        min={1}
        max={10}
        step={1}
        aria-label="Simultaneous transfers"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const v = simultaneousFromSetting(Number.parseFloat(e.target.value));
          p.set(v);
          persist(p.store, "simultaneousTransfers", v);
        }}
        style={{ background: p.theme.inputBg, color: p.theme.text, border: `1px solid ${p.theme.inputBorder}`, borderRadius: 6, padding: "6px 8px", maxWidth: 160 }}
      />
      <span style={{ fontSize: 12, color: p.theme.tabInactive }}>{SIMULTANEOUS_HELP}</span>
    </label>
  );
}

export default function UploadSection(p: UploadSectionProps) {
  const t = p.theme;
  return (
    <div className="settings-upload" style={{ display: "flex", flexDirection: "column", gap: 14, color: t.text }}>
      <LimitField label="Upload Speed Limit (Mbps):" kind="upload" value={p.uploadSpeedLimit} set={p.setUploadSpeedLimit} store={p.store} theme={t} />
      <LimitField label="Download Speed Limit (Mbps):" kind="download" value={p.downloadSpeedLimit} set={p.setDownloadSpeedLimit} store={p.store} theme={t} />
      <SimultaneousField value={p.simultaneousTransfers} set={p.setSimultaneousTransfers} store={p.store} theme={t} />
      <label className="settings-upload-field" style={{ display: "flex", flexDirection: "column", gap: 4 }}>
        <span style={{ fontWeight: 600 }}>If File Exists on Server:</span>
        <select
          aria-label="If File Exists on Server:"
          value={p.conflictAction}
          onChange={(e) => {
            p.setConflictAction(e.target.value);
            persist(p.store, "conflictAction", e.target.value);
          }}
          style={{ background: t.inputBg, color: t.text, border: `1px solid ${t.inputBorder}`, borderRadius: 6, padding: "6px 8px", maxWidth: 240 }}
        >
          {CONFLICT_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <span style={{ fontSize: 12, color: t.tabInactive }}>{CONFLICT_HELP}</span>
        <span className="settings-upload-resume-help" style={{ fontSize: 12, color: p.conflictAction === "resume" ? t.text : t.tabInactive }}>
          {RESUME_HELP}
        </span>
      </label>
    </div>
  );
}
