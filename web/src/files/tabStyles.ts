// The Files tab's own looks: its frame of two cards, the toolbar, the Advanced panel, the processing
// notes and the cleanup notice, in the tab's theme.
import type { CSSProperties } from "react";
import type { AppTheme } from "../shared/theme";
import { buttonStyle } from "./shared/dialogStyles";

// the Advanced panel
export const advancedField = (theme: AppTheme) => ({ ...buttonStyle(theme), padding: "6px 8px", width: "100%", boxSizing: "border-box" as const });
export const advancedSection = (theme: AppTheme): CSSProperties => ({ display: "flex", flexDirection: "column", gap: 8, padding: 12, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.inputBg });
export const advancedHeading: CSSProperties = { margin: 0, fontSize: 13 };
export const advancedOverlay = (theme: AppTheme): CSSProperties => ({ position: "fixed", inset: 0, zIndex: 1000, background: theme.modalOverlay, display: "flex", alignItems: "flex-start", justifyContent: "flex-start", padding: "70px 0 0 90px" });
export const advancedBox = (theme: AppTheme): CSSProperties => ({ width: 360, maxWidth: "90vw", display: "flex", flexDirection: "column", gap: 12, padding: 16, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard });
export const advancedTitleRow: CSSProperties = { display: "flex", alignItems: "center" };
export const advancedTitle: CSSProperties = { margin: 0, flex: 1 };
export const advancedClose = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), padding: "3px 9px" });
export const advancedWarning = (theme: AppTheme): CSSProperties => ({ fontSize: 12, color: theme.statusWarning });
export const advancedRow: CSSProperties = { display: "flex", gap: 8 };
export const advancedLabel: CSSProperties = { flex: 1, fontSize: 11, display: "flex", flexDirection: "column", gap: 3 };

// the processing notes
export const notesColumn: CSSProperties = { display: "flex", flexDirection: "column", gap: 6 };
export const notesBar: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" };
export const notesTitle: CSSProperties = { flex: "1 0 auto", whiteSpace: "nowrap", fontSize: 14 };
export const notesWarning = (theme: AppTheme): CSSProperties => ({ fontSize: 11, color: theme.statusWarning });
export const notesButton = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), whiteSpace: "nowrap" });
export const notesText = (theme: AppTheme): CSSProperties => ({ minHeight: 100, background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: 8, fontFamily: "inherit", fontSize: 13 });

// the toolbar
export const countChip = (theme: AppTheme): CSSProperties => ({ fontSize: 12, padding: "3px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}`, background: theme.cardBg });
export const sorterToolbar = (theme: AppTheme): CSSProperties => ({ display: "flex", alignItems: "center", gap: 10, padding: "10px 16px", borderBottom: `1px solid ${theme.borderColor}`, minHeight: 36 });
export const advancedButton = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), padding: "7px 10px" });
export const toolbarLabel: CSSProperties = { fontSize: 11, fontWeight: 700, opacity: 0.7 };
export const shootSelect = (theme: AppTheme): CSSProperties => ({ ...buttonStyle(theme), minWidth: 220 });
export const toolbarWarning = (theme: AppTheme): CSSProperties => ({ fontSize: 13, color: theme.statusWarning });
export const grow: CSSProperties = { flex: 1 };
export const toolbarDone = (theme: AppTheme): CSSProperties => ({ fontSize: 13, color: theme.statusSafe });

// the cleanup notice
export const noticeButton = (theme: AppTheme): CSSProperties => ({
  padding: "8px 14px", borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer",
});
export const noticeOverlay = (theme: AppTheme): CSSProperties => ({ position: "absolute", inset: 0, top: 56, zIndex: 900, borderRadius: `0 0 ${theme.radiusLg} ${theme.radiusLg}`, background: "rgba(0, 0, 0, 0.65)", display: "flex", alignItems: "flex-start", justifyContent: "center", paddingTop: 40 });
export const noticeBox = (theme: AppTheme): CSSProperties => ({ maxWidth: 660, margin: "0 16px", padding: 24, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard });
export const noticeTitle: CSSProperties = { marginTop: 0 };
export const noticeActions: CSSProperties = { display: "flex", gap: 8, flexWrap: "wrap", justifyContent: "flex-end" };
export const noticePrimary = (theme: AppTheme): CSSProperties => ({ ...noticeButton(theme), background: theme.accent, borderColor: theme.accent, color: "#fff" });

// the tab's two cards
export const tabPanel = (theme: AppTheme): CSSProperties => ({ position: "relative", height: "100%", display: "flex", flexDirection: "column", color: theme.text });
export const tabPanes: CSSProperties = { flex: 1, display: "flex", gap: 16, padding: 16, minHeight: 0 };
export const unsortedBox = (theme: AppTheme): CSSProperties => ({ flex: 1, minWidth: 0, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.cardBg, padding: 12 });
export const sortedBox = (theme: AppTheme): CSSProperties => ({ flex: 1, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.cardBg, padding: 12, display: "flex", flexDirection: "column", gap: 10, minWidth: 0, minHeight: 0 });

// the Create button
export const createButtonStyle = (theme: AppTheme, place: "toolbar" | "advanced", created: boolean): CSSProperties => ({ display: "inline-flex", alignItems: "center", gap: 6, borderRadius: theme.radiusSm, whiteSpace: "nowrap", padding: place === "toolbar" ? "0.5rem 1rem" : "0.4rem 0.8rem", fontWeight: 600, background: created ? theme.statusSafe : theme.accent });
