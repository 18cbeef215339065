// What the Unsorted and the Sorted pane draw alike: the pane's column, its title and bar buttons,
// the busy note and the counts line below.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";

export const pane: CSSProperties = { display: "flex", flexDirection: "column", minHeight: 0, height: "100%", gap: 8 };
export const paneTitle: CSSProperties = { fontSize: 15 };
export const spacer: CSSProperties = { flex: 1 };
// "Syncing...", "Reading..."
export const busyNote: CSSProperties = { fontSize: 12, opacity: 0.7 };
// a bar button, filled with the accent when it is the chosen view
export const barButton = (theme: AppTheme, active = false): CSSProperties => ({
  padding: "4px 10px", borderRadius: theme.radiusSm, border: `1px solid ${active ? theme.accent : theme.inputBorder}`,
  background: active ? theme.accent : theme.inputBg, color: active ? "#fff" : theme.text, cursor: "pointer", fontSize: 12,
});

export const footer: CSSProperties = { display: "flex", gap: 6, fontSize: 12 };
export const footerEmpty: CSSProperties = { opacity: 0.6 };
export const footerCount = (theme: AppTheme): CSSProperties => ({ padding: "2px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}` });
