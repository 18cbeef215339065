// The connection header (state and the Connection button) and the panel it opens: user name and
// password, the advanced protocol, host and port, and Connect & Save or Disconnect.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { useSessionValue } from "./FailureNotice";
import { isWaiting, useQuietMs } from "./stall";
import { connectionLook } from "./tabStatus";
import { uploadSession } from "./uploadSession";
import type { Connection } from "./useConnection";

export function ConnectionHeader({ connection, reconnecting, theme }: { connection: Connection; reconnecting: boolean; theme: AppTheme }) {
  const { connected, linkDown, form, panelOpen, setPanelOpen } = connection;
  const speed = useSessionValue(() => uploadSession.currentProgress?.speed ?? null);
  const quiet = useQuietMs(speed !== null);
  const look = connectionLook({ connected, linkDown, reconnecting, host: form.host, waiting: speed !== null && isWaiting(speed, quiet) }, theme);
  return (
    <div className="upload-conn-header" style={{ borderBottom: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
      <span className="upload-conn-state" aria-live="polite">
        <span className="upload-conn-dot" style={{ background: look.dot }} />
        {look.text}
      </span>
      <button type="button" onClick={() => setPanelOpen((o) => !o)} aria-expanded={panelOpen}>
        Connection
      </button>
    </div>
  );
}

export interface ConnectionPanelProps {
  connection: Connection;
  busy: boolean;
  theme: AppTheme;
  onConnectOrDisconnect(): void;
}

export function ConnectionPanel({ connection, busy, theme, onConnectOrDisconnect }: ConnectionPanelProps) {
  const { connected, form, setForm, advancedOpen, setAdvancedOpen, setPanelOpen } = connection;
  const dialog = useDialogFocus({ onClose: () => setPanelOpen(false), busy });

  const field = (label: string, value: string | number, set: (v: string) => void, type = "text") => (
    <label className="upload-conn-field">
      <span>{label}</span>
      <input
        type={type}
        aria-label={label}
        value={value}
        disabled={busy || connected}
        onChange={(e) => set(e.target.value)}
        style={{ background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}` }}
      />
    </label>
  );

  return (
    <div className="upload-conn-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setPanelOpen(false)}>
      <div ref={dialog} className="upload-conn-panel" role="dialog" aria-label="Connection" style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard }}>
        {field("USERNAME", form.username, (v) => setForm({ ...form, username: v }))}
        {field("PASSWORD", form.password, (v) => setForm({ ...form, password: v }), "password")}
        <button type="button" className="upload-conn-adv" onClick={() => setAdvancedOpen((o) => !o)} aria-expanded={advancedOpen}>
          Advanced Settings
        </button>
        {advancedOpen && (
          <>
            <label className="upload-conn-field">
              <span>Protocol</span>
              <select aria-label="Protocol" value={form.tlsMode} disabled={busy || connected} onChange={(e) => setForm({ ...form, tlsMode: e.target.value })}>
                <option value="sftp">SFTP (SSH)</option>
                <option value="explicit">FTP with Explicit TLS (FTPS)</option>
                <option value="implicit">FTP with Implicit TLS (FTPS)</option>
                <option value="plain">Standard FTP (Insecure)</option>
              </select>
            </label>
            {field("HOST", form.host, (v) => setForm({ ...form, host: v }))}
            {field("PORT", form.port, (v) => setForm({ ...form, port: Number(v) || 0 }), "number")}
          </>
        )}
        <div className="upload-dialog-buttons">
          <button type="button" onClick={() => setPanelOpen(false)}>
            Cancel
          </button>
          <button type="button" className="btn-action btn-primary" disabled={busy} onClick={onConnectOrDisconnect}>
            {busy ? "Working..." : connected ? "Disconnect" : "Connect & Save"}
          </button>
        </div>
      </div>
    </div>
  );
}
