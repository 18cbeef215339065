// The report window's top: the heading with its icon and subtitle, the close button, and the tabs
// between writing a report and browsing the board.
import type { CSSProperties } from "react";
import { BugIcon, IdeaIcon } from "./reportIcons";
import type { ReportTheme } from "./reportTheme";
import type { ReportTab } from "./reportWindowTexts";

interface HeaderProps {
  theme: ReportTheme;
  secondary: CSSProperties;
  isBug: boolean;
  heading: string;
  subtitle: string;
  onClose(): void;
}

export function ReportHeader({ theme, secondary, isBug, heading, subtitle, onClose }: HeaderProps) {
  return (
    <header style={{ display: "flex", alignItems: "center", gap: 10, padding: "14px 18px", borderBottom: `1px solid ${theme.borderColor}` }}>
      {isBug ? <BugIcon /> : <IdeaIcon />}
      <div style={{ flex: 1, minWidth: 0 }}>
        <h2 className="report-window-title" style={{ margin: 0, fontSize: 17 }}>{heading}</h2>
        <div className="report-window-subtitle" style={{ fontSize: 12, color: theme.tabInactive }}>{subtitle}</div>
      </div>
      <button type="button" aria-label="Close" onClick={onClose} style={{ ...secondary, padding: "2px 10px" }}>
        ✕
      </button>
    </header>
  );
}

export function ReportTabs({ theme, tab, isBug, setTab }: { theme: ReportTheme; tab: ReportTab; isBug: boolean; setTab(t: ReportTab): void }) {
  return (
    <nav role="tablist" style={{ display: "flex", gap: 4, padding: "8px 18px 0" }}>
      {(
        [
          ["write", isBug ? "Write a report" : "Request a feature"],
          ["browse", "Existing reports"],
        ] as const
      ).map(([key, label]) => (
        <button
          key={key} type="button" role="tab" aria-selected={tab === key} className={`report-tab-${key}`} onClick={() => setTab(key)}
          style={{
            background: "transparent", color: tab === key ? theme.text : theme.tabInactive, border: "none", cursor: "pointer",
            borderBottom: `2px solid ${tab === key ? theme.accent : "transparent"}`, padding: "6px 10px", fontWeight: tab === key ? 600 : 400,
          }}
        >
          {label}
        </button>
      ))}
    </nav>
  );
}
