// The Sync sidebar's title row and section headers, and the small line icons of the tab's buttons.
import type { ReactNode } from "react";
import type { AppTheme } from "../shared/theme";

const PATHS = {
  search: "M10.5 17a6.5 6.5 0 1 1 0-13 6.5 6.5 0 0 1 0 13zM15.2 15.2 20 20",
  gear: "M12 15.2a3.2 3.2 0 1 0 0-6.4 3.2 3.2 0 0 0 0 6.4zM19.4 13.5l1.6 1.2-1.8 3.1-1.9-.7a7 7 0 0 1-1.6.9l-.3 2H10.6l-.3-2a7 7 0 0 1-1.6-.9l-1.9.7L5 14.7l1.6-1.2a7 7 0 0 1 0-1.9L5 10.3l1.8-3.1 1.9.7a7 7 0 0 1 1.6-.9l.3-2h3.6l.3 2a7 7 0 0 1 1.6.9l1.9-.7 1.8 3.1-1.6 1.2a7 7 0 0 1 0 1.9z",
  collapse: "M4 5v14M20 12H9M13 8l-4 4 4 4",
  expand: "M4 5v14M9 12h11M16 8l4 4-4 4",
  down: "M7 10l5 5 5-5",
  right: "M10 7l5 5-5 5",
  plus: "M12 5v14M5 12h14",
  browse: "M4 6h16M4 12h16M4 18h10",
  compose: "M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4",
  trash: "M5 7h14M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name]} />
    </svg>
  );
}

// A square button showing only an icon; the label is its tooltip and accessible name.
export function IconButton({ label, icon, onClick, className }: { label: string; icon: IconName; onClick(): void; className?: string }) {
  return (
    <button type="button" className={"sync-icon-button" + (className ? " " + className : "")} title={label} aria-label={label} onClick={onClick}>
      <Icon name={icon} />
    </button>
  );
}

export interface SidebarHeaderProps {
  isAdmin: boolean;
  isMobile: boolean;
  onOpenSearch(): void;
  onOpenSettings(): void;
  onCollapse(): void;
}

export function SidebarHeader({ isAdmin, isMobile, onOpenSearch, onOpenSettings, onCollapse }: SidebarHeaderProps) {
  return (
    <div className="sync-sidebar-header" style={{ display: "flex", alignItems: "center", gap: 2, margin: "4px 4px 12px 8px" }}>
      <h2 style={{ flex: 1, fontSize: 18, margin: 0 }}>Sync</h2>
      <IconButton label="Search messages" icon="search" onClick={onOpenSearch} />
      {isAdmin && <IconButton label="Sync settings" icon="gear" onClick={onOpenSettings} />}
      {!isMobile && <IconButton label="Collapse sidebar" icon="collapse" onClick={onCollapse} />}
    </div>
  );
}

export interface SectionHeaderProps {
  theme: AppTheme;
  title: string;
  // the thing folded, in the buttons' labels: "channels", "direct messages"
  what: string;
  collapsed: boolean;
  onToggle(): void;
  children?: ReactNode;
}

// A section's title that folds it, with the section's own buttons on the right.
export function SectionHeader({ theme, title, what, collapsed, onToggle, children }: SectionHeaderProps) {
  const label = (collapsed ? "Expand " : "Collapse ") + what;
  return (
    <div className="sync-section-header" style={{ display: "flex", alignItems: "center", gap: 2, margin: "10px 4px 4px 2px", color: theme.text }}>
      <button
        type="button"
        className="sync-section-toggle"
        title={label}
        aria-label={label}
        aria-expanded={!collapsed}
        onClick={onToggle}
        style={{ flex: 1, display: "flex", alignItems: "center", gap: 4, fontSize: 13, fontWeight: 600, textAlign: "left" }}
      >
        <Icon name={collapsed ? "right" : "down"} size={14} />
        <span style={{ opacity: 0.75 }}>{title}</span>
      </button>
      {children}
    </div>
  );
}

// A list whose last load failed: what it still shows may be old or missing.
export function ListLoadError({ theme, what, onRetry }: { theme: AppTheme; what: "conversations" | "channels"; onRetry(): void }) {
  return (
    <p className="sync-list-error" data-list={what} role="status" style={{ fontSize: 13, margin: 8, color: theme.statusDanger }}>
      Couldn't load {what} — check your connection.{" "}
      <button type="button" className="sync-list-retry" onClick={onRetry} style={{ background: "none", border: "none", padding: 0, color: theme.accent, textDecoration: "underline", cursor: "pointer", font: "inherit" }}>
        Retry
      </button>
    </p>
  );
}
