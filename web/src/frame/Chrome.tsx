// The frame's own pieces: header, desktop sidebar, mobile bottom navigation, badges, progress card.
import { useEffect, useState, type CSSProperties } from "react";
import Icon from "./icons";
import { badgeText, mobileTabs, sidebarTabs, type TabKey } from "./navigation";
import type { AppTheme } from "../shared/theme";
import { SyncCache } from "../sync/syncCache";
import { reportUnreadStore } from "../sync/reports/reportUnreadStore";
import { cancelAndReconnect, getRemainingUploadCount, uploadSession, type BatchStatus, type TransferProgress } from "../upload/uploadSession";
import { shownSpeed, useQuietMs } from "../upload/stall";

export interface BadgeCounts {
  sync: number;
  upload: number;
  settings: number;
}

function readCounts(): BadgeCounts {
  return { sync: SyncCache.unreadCount, upload: getRemainingUploadCount(), settings: reportUnreadStore.unreadCount };
}

// Read once at first render, then again whenever one of the three stores notifies.
export function useBadgeCounts(): BadgeCounts {
  const [counts, setCounts] = useState(readCounts);
  useEffect(() => {
    const update = () => setCounts(readCounts());
    const offs = [SyncCache.subscribe(update), reportUnreadStore.subscribe(update), uploadSession.subscribe(update)];
    return () => offs.forEach((off) => off());
  }, []);
  return counts;
}

function countFor(key: string, c: BadgeCounts): number {
  return key === "sync" ? c.sync : key === "upload" ? c.upload : key === "settings" ? c.settings : 0;
}

function Badge({ count, right }: { count: number; right: string }) {
  const text = badgeText(count);
  if (!text) return null;
  return (
    // The button's own name carries the count; the pill is only drawn.
    <span
      className="nav-badge"
      aria-hidden="true"
      style={{
        position: "absolute", top: 2, right, background: "#ff4d4d", color: "#ffffff", fontWeight: "bold",
        fontSize: "0.6rem", minWidth: 16, height: 16, borderRadius: 8, padding: "0 4px", boxSizing: "border-box",
        display: "flex", alignItems: "center", justifyContent: "center", lineHeight: 1,
      }}
    >
      {text}
    </span>
  );
}

export function DesktopSidebar({ activeTab, onSelect, theme }: { activeTab: TabKey; onSelect: (k: TabKey) => void; theme: AppTheme }) {
  const counts = useBadgeCounts();
  return (
    <nav className="desktop-sidebar" style={{ width: 72, flexShrink: 0, display: "flex", flexDirection: "column", alignItems: "center", gap: 12, padding: "16px 0", background: theme.sidebarBg }}>
      {sidebarTabs.map((t) => {
        const selected = t.key === activeTab;
        return (
          <button
            key={t.key}
            data-tab={t.key}
            title={t.label}
            aria-label={badgeText(countFor(t.key, counts)) ? `${t.label} ${badgeText(countFor(t.key, counts))}` : t.label}
            aria-pressed={selected}
            onClick={() => onSelect(t.key)}
            style={{
              position: "relative", width: 44, height: 44, padding: 0, border: "none", borderRadius: theme.radiusMd,
              display: "flex", alignItems: "center", justifyContent: "center",
            }}
          >
            <Icon name={t.icon} size={20} />
            <Badge count={countFor(t.key, counts)} right="2px" />
          </button>
        );
      })}
    </nav>
  );
}

export function MobileNav({ activeTab, onSelect, theme, offline }: { activeTab: TabKey; onSelect: (k: TabKey) => void; theme: AppTheme; offline: boolean }) {
  const counts = useBadgeCounts();
  return (
    <nav
      className="mobile-nav"
      style={{
        display: "flex", margin: "8px 12px 0", borderRadius: theme.radiusMd, background: theme.footerBg, boxShadow: theme.shadowCard,
        paddingTop: "0.4rem", paddingBottom: "calc(env(safe-area-inset-bottom) + 0.25rem)",
      }}
    >
      {mobileTabs.map((t) => {
        const selected = t.key === activeTab;
        const disabled = offline && (t.key === "generator" || t.key === "upload");
        return (
          <button
            key={t.key}
            data-tab={t.key}
            disabled={disabled}
            onClick={() => onSelect(t.key)}
            style={{
              position: "relative", flex: 1, border: "none", display: "flex", flexDirection: "column", alignItems: "center", gap: 2,
              background: selected ? theme.accent : "transparent", color: selected ? "#ffffff" : theme.tabInactive,
              fontWeight: selected ? "bold" : "normal", opacity: disabled ? 0.3 : 1,
            }}
          >
            <Icon name={t.icon} size={20} />
            <span style={{ fontSize: "0.7rem" }}>{t.label}</span>
            <Badge count={countFor(t.key, counts)} right="18%" />
          </button>
        );
      })}
    </nav>
  );
}

export interface HeaderProps {
  isMobile: boolean;
  version: string;
  theme: AppTheme;
  tokenExists: boolean;
  authenticating: boolean;
  userName: { first: string; last: string };
  onLogin: () => void;
  onLogout: () => void;
}

export function Header(p: HeaderProps) {
  const hasName = p.userName.first !== "" || p.userName.last !== "";
  const welcome = `Welcome ${p.userName.first} ${p.userName.last}`;
  if (p.isMobile) {
    return (
      <header className="app-header" style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "env(safe-area-inset-top) 1rem 0.75rem", background: p.theme.bg }}>
        <div>
          <div style={{ fontWeight: "bold", fontSize: "1.1rem" }}>
            Lumenfold <span className="app-version" style={{ fontSize: "0.7rem" }}>v{p.version}</span>
          </div>
          {hasName && <div style={{ fontSize: "0.72rem" }}>{welcome}</div>}
        </div>
        {p.tokenExists ? (
          <button onClick={p.onLogout} style={{ display: "inline-flex", alignItems: "center", gap: 4, background: "transparent", color: p.theme.text, border: `1px solid ${p.theme.borderColor}` }}>
            <Icon name="logOut" size={14} /> Logout
          </button>
        ) : (
          <button onClick={p.onLogin} disabled={p.authenticating} className="btn-action" style={{ display: "inline-flex", alignItems: "center", gap: 4, background: p.theme.accent, color: "#ffffff" }}>
            <Icon name="logIn" size={14} /> {p.authenticating ? "..." : "Sign In"}
          </button>
        )}
      </header>
    );
  }
  // One height for both states, so the screen below does not move when the welcome line appears.
  const control: CSSProperties = {
    display: "inline-flex", alignItems: "center", gap: 6, padding: "6px 14px", borderRadius: p.theme.radiusSm, fontWeight: 600, lineHeight: 1.2,
  };
  return (
    <header className="app-header" style={{ display: "flex", justifyContent: "space-between", alignItems: "flex-start", minHeight: 52, marginBottom: "0.75rem" }}>
      <h1 style={{ margin: 0, fontSize: "1.5rem", lineHeight: "32px" }}>
        Lumenfold <span className="app-version" style={{ fontSize: "0.8rem", color: p.theme.tabInactive }}>v{p.version}</span>
      </h1>
      <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-end", gap: 4 }}>
        {p.tokenExists ? (
          <>
            <button className="header-auth" onClick={p.onLogout} style={control}>
              <Icon name="logOut" size={16} /> Logout
            </button>
            {hasName && <div className="header-welcome" style={{ fontSize: "0.8rem", color: p.theme.tabInactive }}>{welcome}</div>}
          </>
        ) : (
          <button onClick={p.onLogin} disabled={p.authenticating} className="btn-action header-auth" style={{ ...control, padding: "7px 15px", background: p.theme.accent, color: "#ffffff" }}>
            <Icon name="logIn" size={16} /> {p.authenticating ? "Authorizing..." : "Sign in"}
          </button>
        )}
      </div>
    </header>
  );
}

export interface TransferSnapshot {
  batchStatus: BatchStatus;
  percent: number;
  progress: TransferProgress | null;
  active: boolean;
  totalBytes: number;
  // A stop is reconnecting the delivery server.
  reconnecting: boolean;
}

export function TransferProgressCard({ snap, isMobile, theme }: { snap: TransferSnapshot; isMobile: boolean; theme: AppTheme }) {
  const quiet = useQuietMs(snap.progress !== null);
  if (!snap.active && !snap.progress && !snap.batchStatus.active && !snap.reconnecting) return null;
  const b = snap.batchStatus;
  const showTotal = b.active && (b.totalItems > 1 || snap.totalBytes > 0);
  const bar = (pct: number, colour: string, h: number) => (
    <div style={{ height: h, background: theme.borderColor, borderRadius: h / 2, overflow: "hidden" }}>
      <div style={{ width: `${pct}%`, height: "100%", background: colour, transition: "width 0.2s" }} />
    </div>
  );
  return (
    <div
      className="app-card transfer-card"
      style={{
        background: theme.cardBg, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard, position: "relative", zIndex: 5,
        ...(isMobile ? { margin: "8px 12px 0", padding: 12 } : { marginBottom: "0.75rem", padding: "0.75rem 1.25rem" }),
      }}
    >
      {showTotal && (
        <div>
          <div style={{ display: "flex", justifyContent: "space-between" }}>
            <span style={{ color: theme.highlight }}>
              <Icon name="layers" size={14} /> Total Progress ({b.currentItemIndex} of {b.totalItems})
            </span>
            <span>{Math.round(snap.percent)}%</span>
          </div>
          {bar(snap.percent, theme.highlight, isMobile ? 8 : 6)}
        </div>
      )}
      {snap.reconnecting && !snap.progress && <div style={{ color: theme.tabInactive }}>Reconnecting...</div>}
      {snap.progress && (
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <div style={{ flex: 1 }}>
            <div style={{ display: "flex", justifyContent: "space-between" }}>
              <span style={{ maxWidth: isMobile ? 250 : 400, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{snap.progress.filename}</span>
              <span className="transfer-speed" style={{ fontFamily: "monospace" }}>{shownSpeed(snap.progress.speed, quiet)}</span>
            </div>
            {bar(snap.progress.percentage, "#22c55e", isMobile ? 6 : 4)}
          </div>
          <button title="Stop Transfer" onClick={() => void cancelAndReconnect()} className="btn-action" style={{ background: "#ef4444" }}>
            <Icon name="stop" size={16} />
          </button>
        </div>
      )}
    </div>
  );
}
