// The import dialog's buttons: plain, or filled with the accent for the main action and a chosen mode.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";

export const importButton = (theme: AppTheme, primary = false): CSSProperties => ({
  padding: "6px 10px", borderRadius: theme.radiusSm, border: `1px solid ${primary ? theme.accent : theme.inputBorder}`,
  background: primary ? theme.accent : theme.inputBg, color: primary ? "#fff" : theme.text, cursor: "pointer", fontSize: 13,
});
