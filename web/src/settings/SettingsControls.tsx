// The building blocks the Settings sections share: the collapsible card, the switch row and the
// labelled selection and field rows.
import type { CSSProperties, ReactNode } from "react";
import type { AppTheme } from "../shared/theme";
import { Icon, type IconName } from "./icons";
import type { OpenSections, SectionKey } from "./settingsSearch";

export interface ToggleRowProps {
  children: ReactNode;
  checked: boolean;
  onChange(next: boolean): void;
  description?: ReactNode;
  theme: AppTheme;
  darkMode: boolean;
}

export function ToggleRow({ children, checked, onChange, description, theme, darkMode }: ToggleRowProps) {
  const track: CSSProperties = {
    position: "relative", width: 50, height: 30, borderRadius: 15, flexShrink: 0, transition: "background-color 0.2s",
    background: checked ? "#34c759" : darkMode ? "#3a3a3c" : "#e5e5ea",
  };
  const knob: CSSProperties = {
    position: "absolute", top: 2, left: checked ? 22 : 2, width: 26, height: 26, borderRadius: "50%", background: "#ffffff",
    boxShadow: "0 1px 3px rgba(0,0,0,0.3)", transition: "left 0.2s cubic-bezier(0.2, 0.8, 0.4, 1.2)",
  };
  return (
    <div className="settings-toggle-row" style={{ padding: "0.6rem 0" }}>
      <div
        role="switch" aria-checked={checked} tabIndex={0} data-checked={checked ? "true" : "false"}
        onClick={() => onChange(!checked)}
        onKeyDown={(e) => {
          if (e.key === " " || e.key === "Enter") {
            e.preventDefault();
            onChange(!checked);
          }
        }}
        style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 16, cursor: "pointer" }}
      >
        <span className="settings-toggle-label" style={{ fontWeight: 600, color: theme.text }}>{children}</span>
        <span style={track}>
          <span style={knob} />
        </span>
      </div>
      {description && <div className="settings-toggle-description" style={{ fontSize: 13, color: theme.tabInactive, marginTop: 4, lineHeight: 1.4 }}>{description}</div>}
    </div>
  );
}

export interface SettingsSectionProps {
  sectionKey: SectionKey;
  title: string;
  theme: AppTheme;
  isMobile: boolean;
  openSections: OpenSections;
  toggleSection(key: SectionKey): void;
  sectionIcons: Record<SectionKey, IconName>;
  locked?: boolean;
  children?: ReactNode;
}

export function SettingsSection(p: SettingsSectionProps) {
  const { theme, locked = false } = p;
  const open = p.openSections[p.sectionKey] === true && !locked;
  return (
    <section
      className="app-card settings-section" data-section={p.sectionKey} data-open={open ? "true" : "false"} data-locked={locked ? "true" : "false"}
      title={locked ? "Unavailable while offline" : undefined}
      style={{
        background: theme.cardBg, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard, padding: p.isMobile ? "1.5rem" : "1.25rem",
        opacity: locked ? 0.55 : 1, border: `1px solid ${theme.borderColor}`,
      }}
    >
      <button
        type="button" className="settings-section-header" aria-expanded={open} disabled={locked}
        onClick={() => {
          if (!locked) p.toggleSection(p.sectionKey);
        }}
        style={{
          display: "flex", alignItems: "center", gap: 10, width: "100%", background: "none", border: "none", padding: 0, color: theme.text,
          cursor: locked ? "not-allowed" : "pointer", font: "inherit", textAlign: "left",
        }}
      >
        <Icon name={p.sectionIcons[p.sectionKey]} size={20} />
        <span style={{ flex: 1, fontSize: "1.1rem", fontWeight: 700 }}>{p.title}</span>
        <span style={{ display: "inline-flex", color: theme.tabInactive, transition: "transform 0.3s", transform: open ? "rotate(180deg)" : "none" }}>
          <Icon name={locked ? "lock" : "chevron"} />
        </span>
      </button>
      {open && <div className="settings-section-body" style={{ marginTop: "1rem" }}>{p.children}</div>}
    </section>
  );
}

export function fieldStyle(theme: AppTheme): CSSProperties {
  return {
    background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm,
    padding: "0.4rem 0.6rem", font: "inherit", fontSize: 14,
  };
}

export function SelectRow<V extends string | number>(p: {
  label: string; value: V | string; options: readonly { value: V; text: string }[]; onChange(v: V): void; theme: AppTheme; id?: string; hint?: ReactNode;
}) {
  return (
    <div className="settings-select-row" style={{ padding: "0.6rem 0" }}>
      <label style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12, flexWrap: "wrap" }}>
        <span style={{ fontWeight: 600, color: p.theme.text }}>{p.label}</span>
        <select
          id={p.id} value={String(p.value)} style={fieldStyle(p.theme)}
          onChange={(e) => {
            const o = p.options.find((x) => String(x.value) === e.target.value);
            if (o) p.onChange(o.value);
          }}
        >
          {!p.options.some((o) => String(o.value) === String(p.value)) && <option value={String(p.value)} hidden />}
          {p.options.map((o) => (
            <option key={String(o.value)} value={String(o.value)}>{o.text}</option>
          ))}
        </select>
      </label>
      {p.hint && <div style={{ fontSize: 13, color: p.theme.tabInactive, marginTop: 4 }}>{p.hint}</div>}
    </div>
  );
}

export function FieldRow(p: { label: string; children: ReactNode; theme: AppTheme; hint?: ReactNode }) {
  return (
    <div className="settings-field-row" style={{ padding: "0.6rem 0" }}>
      <label style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12, flexWrap: "wrap" }}>
        <span style={{ fontWeight: 600, color: p.theme.text }}>{p.label}</span>
        {p.children}
      </label>
      {p.hint && <div style={{ fontSize: 13, color: p.theme.tabInactive, marginTop: 4 }}>{p.hint}</div>}
    </div>
  );
}

export function Divider({ theme }: { theme: AppTheme }) {
  return <hr style={{ border: "none", borderTop: `1px solid ${theme.borderColor}`, margin: "0.75rem 0" }} />;
}
