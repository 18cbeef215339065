// The report window's controls: the text field and the two kinds of button, in the window's theme.
import type { CSSProperties } from "react";
import type { ReportTheme } from "./reportTheme";

export const DANGER = "#e74c3c";

export interface ReportControls {
  field: CSSProperties;
  primary: CSSProperties;
  secondary: CSSProperties;
}

export function reportControls(theme: ReportTheme): ReportControls {
  return {
    field: {
      width: "100%", boxSizing: "border-box", background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`,
      borderRadius: theme.radiusSm, padding: "8px 10px", fontFamily: "inherit", fontSize: 14,
    },
    primary: { background: theme.accent, color: "white", border: "none", borderRadius: theme.radiusSm, padding: "8px 16px", fontWeight: 600, cursor: "pointer" },
    secondary: { background: "transparent", color: theme.text, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, padding: "8px 16px", cursor: "pointer" },
  };
}

export const disabledLook = (d: boolean): CSSProperties => (d ? { opacity: 0.5, cursor: "default" } : {});
