// The Custom Calendar section of Settings: the switch and the ways into the designer.
import type { AppTheme } from "../shared/theme";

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
  const button = { background: p.darkMode ? "#3e3e42" : "#f0f0f0", color: t.text, border: "none", borderRadius: 8, padding: "7px 12px", fontSize: 13, fontWeight: 600, cursor: "pointer" };
  return (
    <section className="settings-custom-calendar" style={{ background: t.cardBg, border: `1px solid ${t.borderColor}`, borderRadius: t.radiusMd, padding: 16, display: "flex", flexDirection: "column", gap: 10 }}>
      <label style={{ display: "flex", alignItems: "flex-start", gap: 12, cursor: "pointer" }}>
        <span style={{ flex: 1 }}>
          <span style={{ display: "block", fontWeight: 600, color: t.text }}>Custom Calendar</span>
          <span style={{ display: "block", fontSize: 13, color: t.tabInactive, marginTop: 2 }}>
            {p.enabled
              ? `Your own colors for the Calendar tab, on top of ${mode} mode. Colors you don't set keep following ${mode} mode.`
              : "Pick your own colors for the Calendar tab. Light and dark mode are saved separately, and anything you leave alone stays exactly as it is now."}
          </span>
        </span>
        <input
          type="checkbox" role="switch" aria-label="Custom Calendar" checked={p.enabled}
          onChange={(e) => {
            p.setEnabled(e.target.checked);
            if (e.target.checked) p.onOpenDesigner(null);
          }}
        />
      </label>
      {p.enabled && (
        <div style={{ display: "flex", gap: 8, flexWrap: "wrap", alignItems: "center" }}>
          <button type="button" style={button} onClick={() => p.onOpenDesigner(null)}>Customize colors</button>
          <button type="button" style={button} title="Send your design to another user, or load one you were sent" onClick={() => p.onOpenDesigner(p.overrideCount > 0 ? "export" : "import")}>
            Share design
          </button>
          <span className="settings-custom-calendar-status" style={{ fontSize: 12, color: t.tabInactive }}>{status}</span>
        </div>
      )}
    </section>
  );
}
