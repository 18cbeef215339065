// The tab's dialogs, the reel picker and the selection bar, in the tab's theme; their buttons
// (plain, or filled with the accent for the main action) serve the tab's toolbar and panels too.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";
import { REEL_ACCENT } from "./sortedList";

export const buttonStyle = (theme: AppTheme, primary = false, disabled = false): CSSProperties => ({
  padding: "7px 14px", borderRadius: theme.radiusSm, border: `1px solid ${primary ? theme.accent : theme.inputBorder}`,
  background: primary ? theme.accent : theme.inputBg, color: primary ? "#fff" : theme.text, cursor: disabled ? "default" : "pointer", fontSize: 13,
  opacity: disabled ? 0.45 : 1,
});

export const modalOverlay = (theme: AppTheme): CSSProperties => ({ position: "fixed", inset: 0, zIndex: 1100, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" });
export const modalBox = (theme: AppTheme, width?: number): CSSProperties => ({ width: width ?? 440, maxWidth: "92vw", maxHeight: "86vh", overflowY: "auto", padding: 20, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard });
export const dialogTitle: CSSProperties = { marginTop: 0 };
export const dialogActions: CSSProperties = { display: "flex", gap: 8, justifyContent: "flex-end", marginTop: 12 };
export const dialogText: CSSProperties = { margin: "0 0 10px", opacity: 0.85 };
export const renameNoteLook = (theme: AppTheme, kind: string): CSSProperties => ({ margin: "0 0 10px", fontSize: 13, color: kind === "warning" ? theme.statusWarning : theme.text, opacity: kind === "copy" ? 0.8 : 1 });
export const renameField: CSSProperties = { display: "flex", flexDirection: "column", gap: 4, marginBottom: 8, fontSize: 12 };
export const dim: CSSProperties = { opacity: 0.7 };
export const renameInput = (theme: AppTheme): CSSProperties => ({ padding: "7px 9px", fontSize: 14, background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm });
export const exposureRow: CSSProperties = { display: "flex", gap: 8, alignItems: "center", padding: "4px 0", fontSize: 13 };
export const deleteButton = (theme: AppTheme, nothingChosen: boolean): CSSProperties => ({ ...buttonStyle(theme, true), background: theme.statusDanger, borderColor: theme.statusDanger, opacity: nothingChosen ? 0.5 : 1 });
export const pickerHeading: CSSProperties = { margin: "0 0 4px" };
export const pickerText: CSSProperties = { fontSize: 13, opacity: 0.75, marginBottom: 12, wordBreak: "break-all" };
export const pickerRowList: CSSProperties = { display: "flex", flexDirection: "column", gap: 6 };
export const pickerRowButton = (theme: AppTheme, disabled: boolean | undefined, current: boolean): CSSProperties => ({ ...buttonStyle(theme), display: "flex", alignItems: "center", gap: 10, textAlign: "left", opacity: disabled ? 0.5 : 1, borderColor: current ? REEL_ACCENT : theme.inputBorder });
export const reelNumber: CSSProperties = { width: 22, height: 22, borderRadius: 11, background: REEL_ACCENT, color: "#fff", display: "inline-flex", alignItems: "center", justifyContent: "center", fontWeight: 700, fontSize: 12 };
export const pickerRowName: CSSProperties = { flex: 1, fontWeight: 600 };
export const pickerRowHint: CSSProperties = { fontSize: 12, opacity: 0.75 };
export const pickerFooter: CSSProperties = { display: "flex", gap: 8, alignItems: "center", marginTop: 14 };
export const pickerUnsort = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), color: theme.statusDanger });
export const pickerFootnote: CSSProperties = { fontSize: 12, opacity: 0.7 };
export const grow: CSSProperties = { flex: 1 };
export const selectionBarBox = (theme: AppTheme): CSSProperties => ({ position: "absolute", left: "50%", bottom: 20, transform: "translateX(-50%)", zIndex: 900, display: "flex", alignItems: "center", gap: 10, padding: "10px 16px", borderRadius: theme.radiusMd, background: theme.cardBg, color: theme.text, border: `1px solid ${theme.accent}`, boxShadow: theme.shadowCard, fontSize: 13 });
export const noWrap: CSSProperties = { whiteSpace: "nowrap" };
export const selectionSelect = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), padding: "5px 8px" });
