// The import dialog's looks, in the tab's theme. Its buttons are plain, or filled with the accent for
// the main action and a chosen mode.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";

export const importButton = (theme: AppTheme, primary = false): CSSProperties => ({
  padding: "6px 10px", borderRadius: theme.radiusSm, border: `1px solid ${primary ? theme.accent : theme.inputBorder}`,
  background: primary ? theme.accent : theme.inputBg, color: primary ? "#fff" : theme.text, cursor: "pointer", fontSize: 13,
});

// the main area: the finished copy, the copy's progress, the folder's rows
export const doneBox: CSSProperties = { padding: 32, textAlign: "center" };
export const heading: CSSProperties = { margin: "0 0 8px" };
export const doneText: CSSProperties = { margin: "0 0 16px", opacity: 0.8 };
export const progressBox: CSSProperties = { padding: 32 };
export const currentFile: CSSProperties = { fontSize: 13, opacity: 0.8, marginBottom: 10, wordBreak: "break-all" };
export const progressTrack = (theme: AppTheme): CSSProperties => ({ height: 10, borderRadius: 5, background: theme.inputBg, border: `1px solid ${theme.borderColor}`, overflow: "hidden" });
export const progressFill = (theme: AppTheme, pct: number): CSSProperties => ({ width: `${Math.max(0.5, pct)}%`, height: "100%", background: theme.accent, transition: "width 0.2s" });
export const progressSizes: CSSProperties = { display: "flex", justifyContent: "space-between", fontSize: 13, margin: "8px 0 16px" };
export const stopButton = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), borderColor: theme.statusDanger, color: theme.statusDanger });
export const grow: CSSProperties = { flex: 1 };
export const emptyFolder: CSSProperties = { padding: 32, textAlign: "center", opacity: 0.7 };
export const entryRow = (theme: AppTheme, on: boolean): CSSProperties => ({ display: "flex", alignItems: "center", gap: 10, height: "100%", boxSizing: "border-box", padding: "0 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13, background: on ? theme.cardHover : "transparent" });
export const entryIcon: CSSProperties = { width: 18 };
export const folderLink = (theme: AppTheme): CSSProperties => ({ all: "unset", cursor: "pointer", flex: 1, color: theme.text, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" });
export const entryName: CSSProperties = { flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };
export const entryTime: CSSProperties = { opacity: 0.75, fontVariantNumeric: "tabular-nums" };
export const rowList: CSSProperties = { overflowY: "auto", flex: 1, minHeight: 0 };
export const rowCell = (top: number, height: number): CSSProperties => ({ position: "absolute", top, left: 0, right: 0, height });
export const selectAllRow = (theme: AppTheme): CSSProperties => ({ display: "flex", alignItems: "center", gap: 8, height: "100%", boxSizing: "border-box", padding: "0 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13 });

// the calendar panel: the day's shoots beside the rows
export const calendarPanel = (theme: AppTheme): CSSProperties => ({ width: 270, flexShrink: 0, display: "flex", flexDirection: "column", borderLeft: `1px solid ${theme.borderColor}`, background: theme.inputBg, minHeight: 0 });
export const calendarHeader = (theme: AppTheme): CSSProperties => ({ display: "flex", alignItems: "center", gap: 6, padding: "8px 10px", borderBottom: `1px solid ${theme.borderColor}` });
export const growText: CSSProperties = { flex: 1, fontSize: 13 };
export const calendarStep = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), padding: "2px 8px" });
export const calendarList: CSSProperties = { flex: 1, overflowY: "auto", padding: 10, display: "flex", flexDirection: "column", gap: 8, fontSize: 12 };
export const dim: CSSProperties = { opacity: 0.7 };
export const calendarError = (theme: AppTheme): CSSProperties => ({ color: theme.statusDanger, fontWeight: 600 });
export const softer: CSSProperties = { opacity: 0.8 };
export const shootCard = (theme: AppTheme): CSSProperties => ({ padding: 8, borderRadius: theme.radiusSm, background: theme.cardBg, border: `1px solid ${theme.borderColor}`, display: "flex", flexDirection: "column", gap: 4 });
export const shootLine: CSSProperties = { display: "flex", gap: 6, alignItems: "flex-start" };
export const shootAddress: CSSProperties = { flex: 1, minWidth: 0, overflowWrap: "anywhere" };
export const copyButton = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), padding: "1px 6px", fontSize: 11 });
export const shootNote: CSSProperties = { flex: 1, minWidth: 0, opacity: 0.85, overflowWrap: "anywhere" };
export const tagList: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 4 };
export const tag = (theme: AppTheme): CSSProperties => ({ fontSize: 10, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" });

// the dialog's frame
export const overlay = (theme: AppTheme): CSSProperties => ({ position: "fixed", inset: 0, zIndex: 1200, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" });
export const dialogBox = (theme: AppTheme, calendarOpen: boolean): CSSProperties => ({ width: calendarOpen ? 1030 : 760, maxWidth: "94vw", height: 560, maxHeight: "90vh", display: "flex", flexDirection: "column", background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard, overflow: "hidden", border: `1px solid ${theme.borderColor}` });
export const shownPath = (theme: AppTheme): CSSProperties => ({ fontSize: 12, opacity: 0.75, padding: "6px 16px", borderBottom: `1px solid ${theme.borderColor}`, wordBreak: "break-all" });
export const dialogMain: CSSProperties = { flex: 1, display: "flex", minHeight: 0 };
export const dialogColumn: CSSProperties = { flex: 1, display: "flex", flexDirection: "column", minHeight: 0, minWidth: 0 };
export const dialogFooter = (theme: AppTheme): CSSProperties => ({ display: "flex", alignItems: "center", gap: 8, padding: "10px 16px", borderTop: `1px solid ${theme.borderColor}` });

// the questions: which shoot, which kind of media
export const questionTitle: CSSProperties = { margin: "0 0 4px" };
export const questionText: CSSProperties = { fontSize: 13, opacity: 0.75, marginBottom: 12 };
export const questionChoices: CSSProperties = { display: "flex", gap: 6, margin: "10px 0" };
export const choiceButton = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), flex: 1 });
export const danger = (theme: AppTheme): CSSProperties => ({ color: theme.statusDanger });
export const shootChoices: CSSProperties = { display: "flex", flexDirection: "column", gap: 6, maxHeight: 280, overflowY: "auto" };
export const shootChoice = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), textAlign: "left", display: "flex", gap: 10, alignItems: "center" });
export const shootNumber = (theme: AppTheme): CSSProperties => ({ background: theme.accent, color: "#fff", borderRadius: 6, padding: "2px 6px", fontSize: 12 });
export const bold: CSSProperties = { fontWeight: 600 };
export const shootTime: CSSProperties = { fontSize: 12, opacity: 0.7 };
export const shootCount = (theme: AppTheme): CSSProperties => ({ fontSize: 11, opacity: 0.8, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" });
export const modeChoices: CSSProperties = { display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 };
export const modeChoice = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), padding: 14, fontWeight: 600 });
export const backButton = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), marginTop: 12 });
export const questionOverlay = (theme: AppTheme): CSSProperties => ({ position: "fixed", inset: 0, zIndex: 1300, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" });
export const questionBox = (theme: AppTheme): CSSProperties => ({ width: 520, maxWidth: "92vw", padding: 20, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard });
export const dayCard = (theme: AppTheme): CSSProperties => ({ display: "flex", gap: 12, alignItems: "center", padding: 10, borderRadius: theme.radiusMd, background: theme.inputBg, border: `1px solid ${theme.borderColor}` });
export const dayNumber = (theme: AppTheme): CSSProperties => ({ fontSize: 28, fontWeight: 700, color: theme.accent });
export const dayPlace: CSSProperties = { fontSize: 13, opacity: 0.75 };
export const dayBadge = (theme: AppTheme): CSSProperties => ({ marginLeft: "auto", fontSize: 11, fontWeight: 700, color: theme.accent });

// the toolbar: drives, the way back, the modes
export const toolbar = (theme: AppTheme): CSSProperties => ({ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 6, padding: "12px 14px", borderBottom: `1px solid ${theme.borderColor}` });
export const toolbarTitle: CSSProperties = { whiteSpace: "nowrap", fontSize: 15 };
export const driveSelect = (theme: AppTheme): CSSProperties => ({ ...importButton(theme), minWidth: 120, maxWidth: 170 });
export const modeSwitch: CSSProperties = { display: "inline-flex", gap: 2 };
export const modeButton = (theme: AppTheme, on: boolean): CSSProperties => ({ ...importButton(theme, on), padding: "4px 8px", fontSize: 12 });
export const calendarToggle = (theme: AppTheme, open: boolean): CSSProperties => ({ ...importButton(theme, open), padding: "4px 10px" });
