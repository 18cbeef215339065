// The Files tab's Advanced panel: Create over a date range, and the target shoot by date and name.
import type { ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { buttonStyle } from "./shared/SortDialogs";

export interface AdvancedPanelProps {
  theme: AppTheme;
  signedIn: boolean;
  onClose(): void;
  startDate: string;
  endDate: string;
  setStartDate(v: string): void;
  setEndDate(v: string): void;
  createButton: ReactNode;
  dates: readonly string[];
  date: string;
  onChooseDate(date: string): void;
  shoots: readonly string[];
  shoot: string;
  onChooseShoot(shoot: string): void;
}

export default function AdvancedPanel(p: AdvancedPanelProps) {
  const { theme } = p;
  const dialog = useDialogFocus({ onClose: p.onClose });
  const field = { ...buttonStyle(theme), padding: "6px 8px", width: "100%", boxSizing: "border-box" as const };
  const section = (title: string, children: ReactNode) => (
    <section style={{ display: "flex", flexDirection: "column", gap: 8, padding: 12, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.inputBg }}>
      <h4 style={{ margin: 0, fontSize: 13 }}>{title}</h4>
      {children}
    </section>
  );
  return (
    <div
      className="advanced-overlay"
      onClick={(e) => e.target === e.currentTarget && p.onClose()}
      style={{ position: "fixed", inset: 0, zIndex: 1000, background: theme.modalOverlay, display: "flex", alignItems: "flex-start", justifyContent: "flex-start", padding: "70px 0 0 90px" }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Advanced" style={{ width: 360, maxWidth: "90vw", display: "flex", flexDirection: "column", gap: 12, padding: 16, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard }}>
        <div style={{ display: "flex", alignItems: "center" }}>
          <h3 style={{ margin: 0, flex: 1 }}> Advanced</h3>
          <button aria-label="Close" title="Close" style={{ ...buttonStyle(theme), padding: "3px 9px" }} onClick={p.onClose}>✕</button>
        </div>
        {section(" Create Folders to Upload", (
          <>
            {!p.signedIn && <div style={{ fontSize: 12, color: theme.statusWarning }}> Google Sign-In Required</div>}
            <div style={{ display: "flex", gap: 8 }}>
              <label style={{ flex: 1, fontSize: 11, display: "flex", flexDirection: "column", gap: 3 }}>
                Start
                <input type="date" aria-label="Start date" value={p.startDate} onChange={(e) => p.setStartDate(e.target.value)} style={field} />
              </label>
              <label style={{ flex: 1, fontSize: 11, display: "flex", flexDirection: "column", gap: 3 }}>
                End
                <input type="date" aria-label="End date" value={p.endDate} onChange={(e) => p.setEndDate(e.target.value)} style={field} />
              </label>
            </div>
            <div>{p.createButton}</div>
          </>
        ))}
        {section(" Select Target Shoot", (
          <>
            <select aria-label="Target date" value={p.date} onChange={(e) => e.target.value && p.onChooseDate(e.target.value)} style={field}>
              <option value="">Date...</option>
              {p.dates.map((d) => <option key={d} value={d}>{d}</option>)}
            </select>
            <select aria-label="Target shoot folder" value={p.shoot} onChange={(e) => p.onChooseShoot(e.target.value)} style={field}>
              <option value="">Target Shoot...</option>
              {p.shoots.map((s) => <option key={s} value={s}>{s}</option>)}
            </select>
          </>
        ))}
      </div>
    </div>
  );
}
