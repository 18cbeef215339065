// The Custom Calendar switch of the Appearance section and the ways into the designer.
import type { AppTheme } from "../shared/theme";
import { ToggleRow } from "./SettingsControls";

export type DesignerShare = "export" | "import" | null;

export interface CustomCalendarSectionProps {
  theme: AppTheme;
  darkMode: boolean;
  enabled: boolean;
  setEnabled(v: boolean): void;
  // overridden colours of the mode the app is in
  overrideCount: number;
  onOpenDesigner(share: DesignerShare): void;
}

export default function CustomCalendarSection(p: CustomCalendarSectionProps) {
  const mode = p.darkMode ? "dark" : "light";
  const t = p.theme;
  const status =
    p.overrideCount === 0
      ? `No colors changed yet for ${mode} mode`
      : `${p.overrideCount} ${p.overrideCount === 1 ? "color" : "colors"} changed for ${mode} mode`;
  const button = {
    background: p.darkMode ? "#3e3e42" : "#f0f0f0", color: t.text, border: `1px solid ${t.borderColor}`, borderRadius: 8, padding: "7px 12px",
    fontSize: 13, fontWeight: 600, cursor: "pointer",
  };
  return (
    <div className="settings-custom-calendar">
      <ToggleRow
        theme={t} darkMode={p.darkMode} checked={p.enabled}
        onChange={(v) => {
          p.setEnabled(v);
          if (v) p.onOpenDesigner(null);
        }}
        description={
          p.enabled
            ? `Your own colors for the Calendar tab, on top of ${mode} mode. Colors you don't set keep following ${mode} mode.`
            : "Pick your own colors for the Calendar tab. Light and dark mode are saved separately, and anything you leave alone stays exactly as it is now."
        }
      >
        Custom Calendar
      </ToggleRow>
      {p.enabled && (
        <div style={{ display: "flex", gap: 8, flexWrap: "wrap", alignItems: "center", padding: "0.25rem 0 0.5rem" }}>
          <button type="button" style={button} onClick={() => p.onOpenDesigner(null)}>Customize colors</button>
          <button type="button" style={button} title="Send your design to another user, or load one you were sent" onClick={() => p.onOpenDesigner(p.overrideCount > 0 ? "export" : "import")}>
            Share design
          </button>
          <span className="settings-custom-calendar-status" style={{ fontSize: 12, color: t.tabInactive }}>{status}</span>
        </div>
      )}
    </div>
  );
}
