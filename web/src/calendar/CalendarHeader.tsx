// The schedule's header: the title and tools, the offline or failed-listing banner, and the
// period navigation with the refresh and the search.
import { useState } from "react";
import type { ConnectionRetry } from "../shared/connectivity";
import CalendarSearch from "./CalendarSearch";
import { formatDateKey } from "../shared/week";
import { scheduleTitle, type TabEvent } from "./calendarEvents";
import type { CalendarTheme } from "./calendarTheme";
import { navButtonStyle, toolButtonStyle } from "./scheduleButtons";

export interface CalendarHeaderProps {
  theme: CalendarTheme;
  isMobile: boolean;
  loading: boolean;
  darkMode: boolean | undefined;
  view: string;
  refDate: Date;
  // the banner's text, or null for none
  banner: string | null;
  connectionRetry: ConnectionRetry | undefined;
  onRetryConnection?(): void;
  events: TabEvent[];
  onPick(found: TabEvent): void;
  onMenu(): void;
  onPriceSheet(): void;
  onServiceExamples(): void;
  onJumpToDate?(e: { target: { value: string } }): void;
  onPrevious(): void;
  onToday(): void;
  onNext(): void;
  onRefresh(): void;
}

export default function CalendarHeader(p: CalendarHeaderProps) {
  const { theme, isMobile, loading } = p;
  // on a phone the search box shows from its button in the title row
  const [searchShown, setSearchShown] = useState(false);
  const navBtn = navButtonStyle(theme, loading);
  const tool = toolButtonStyle(theme, loading);

  const refreshButton = (
    <button type="button" className="calendar-refresh" disabled={loading} onClick={p.onRefresh}
      title={isMobile ? "Refresh" : undefined} aria-label={isMobile ? "Refresh" : undefined}
      style={{ ...navBtn, background: theme.calRefreshBtnBg, color: theme.calRefreshBtnText, border: `1px solid ${theme.calRefreshBtnBorder}` }}>
      {isMobile ? "↻" : "Refresh"}
    </button>
  );
  const search = <CalendarSearch theme={theme} events={p.events} onPick={p.onPick} />;
  return (
    <div className="calendar-header" style={{ background: theme.calHeaderBg, color: theme.calHeaderText, borderBottom: `1px solid ${theme.calHeaderBorder}`, padding: "14px 18px", display: "flex", flexDirection: "column", gap: 10 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 10, flexWrap: "wrap" }}>
        <h2 style={{ margin: 0, fontSize: "1.2rem", flex: "0 0 auto" }}>{scheduleTitle(p.view)}</h2>
        <div className="calendar-tools" style={{ display: "flex", gap: 8, marginLeft: "auto" }}>
          <button type="button" data-tool="menu" aria-label="Menu" onClick={p.onMenu} style={tool}>☰</button>
          <button type="button" data-tool="price-sheet" onClick={p.onPriceSheet} style={tool}>Price Sheet</button>
          <button type="button" data-tool="service-examples" onClick={p.onServiceExamples} style={tool}>Service Examples</button>
          {isMobile && (
            <button type="button" title="Search" aria-label="Search" className="calendar-search-toggle" onClick={() => setSearchShown((v) => !v)} style={tool}>⌕</button>
          )}
          {isMobile && refreshButton}
        </div>
      </div>
      {p.banner !== null && (
        <div className="offline-banner" role="alert" style={{ display: "flex", alignItems: "center", gap: 10, background: theme.calOfflineBannerBg, color: theme.calOfflineBannerText, borderRadius: theme.radiusSm, padding: "8px 12px", fontSize: "0.85rem" }}>
          <span style={{ flex: 1 }}>
            {p.banner}
          </span>
          <button type="button" title="Retry connection" disabled={p.connectionRetry === "checking"} onClick={() => p.onRetryConnection?.()}
            className={p.connectionRetry === "checking" ? "tab-spinner" : undefined}
            style={{ background: "transparent", border: "none", color: "inherit", cursor: "pointer", fontSize: "1rem" }}>
            ↻
          </button>
        </div>
      )}
      <div style={{ display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" }}>
        <input type="date" title="Jump to date" aria-label="Jump to date" value={formatDateKey(p.refDate)} disabled={loading} onChange={(e) => p.onJumpToDate?.(e)}
          style={{ background: theme.calDatePickerBg, color: theme.calDatePickerText, border: `1px solid ${theme.calDatePickerBorder}`, borderRadius: theme.radiusSm, padding: "5px 8px", colorScheme: p.darkMode ? "dark" : "light" }} />
        <button type="button" disabled={loading} onClick={p.onPrevious} style={navBtn}>Previous</button>
        <button type="button" disabled={loading} onClick={p.onToday} style={{ ...navBtn, color: theme.calTodayBtnText }}>Today</button>
        <button type="button" disabled={loading} onClick={p.onNext} style={navBtn}>Next</button>
        {!isMobile && refreshButton}
        {(!isMobile || searchShown) && search}
      </div>
    </div>
  );
}
