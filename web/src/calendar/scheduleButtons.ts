// The pill and tool buttons of the schedule's header, also used by its small choosers.
import type { CSSProperties } from "react";
import type { CalendarTheme } from "./calendarTheme";

export function navButtonStyle(theme: CalendarTheme, loading: boolean): CSSProperties {
  return {
    background: theme.calNavPillBg, color: theme.calHeaderText, border: `1px solid ${theme.calNavPillBorder}`, borderRadius: 999,
    padding: "6px 12px", fontSize: "0.85rem", cursor: loading ? "default" : "pointer",
  };
}

export function toolButtonStyle(theme: CalendarTheme, loading: boolean): CSSProperties {
  return { ...navButtonStyle(theme, loading), borderRadius: theme.radiusSm };
}
