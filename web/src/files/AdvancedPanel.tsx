// The Files tab's Advanced panel: Create over a date range, and the target shoot by date and name.
import type { ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import {
  advancedBox, advancedClose, advancedField, advancedHeading, advancedLabel, advancedOverlay, advancedRow, advancedSection, advancedTitle,
  advancedTitleRow, advancedWarning,
} from "./tabStyles";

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
  const field = advancedField(theme);
  const section = (title: string, children: ReactNode) => (
    <section style={advancedSection(theme)}>
      <h4 style={advancedHeading}>{title}</h4>
      {children}
    </section>
  );
  return (
    <div
      className="advanced-overlay"
      onClick={(e) => e.target === e.currentTarget && p.onClose()}
      style={advancedOverlay(theme)}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Advanced" style={advancedBox(theme)}>
        <div style={advancedTitleRow}>
          <h3 style={advancedTitle}> Advanced</h3>
          <button aria-label="Close" title="Close" style={advancedClose(theme)} onClick={p.onClose}>✕</button>
        </div>
        {section(" Create Folders to Upload", (
          <>
            {!p.signedIn && <div style={advancedWarning(theme)}> Google Sign-In Required</div>}
            <div style={advancedRow}>
              <label style={advancedLabel}>
                Start
                <input type="date" aria-label="Start date" value={p.startDate} onChange={(e) => p.setStartDate(e.target.value)} style={field} />
              </label>
              <label style={advancedLabel}>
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
