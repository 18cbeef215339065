// The Sorted pane's board of lanes, its reel areas and cards, and the shoot-folder view, in the
// tab's theme (what it draws like the Unsorted pane is in ../shared/paneStyles.ts).
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";
import { REEL_ACCENT } from "../shared/sortedList";

export const header: CSSProperties = { display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" };
export const chips: CSSProperties = { display: "flex", gap: 6, flexWrap: "wrap" };
export const chip = (theme: AppTheme, color?: string): CSSProperties => ({
  fontSize: 11, padding: "2px 8px", borderRadius: 10, border: `1px solid ${color ?? theme.borderColor}`, color: color ?? theme.text,
});
export const paneBody: CSSProperties = { flex: 1, minHeight: 0, overflowY: "auto" };

// the board
export const laneFrame = (theme: AppTheme): CSSProperties => ({ border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: 8, marginBottom: 8 });
export const laneCards: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 6 };
export const laneTitle: CSSProperties = { fontSize: 12, fontWeight: 700, marginBottom: 6 };
export const laneCount: CSSProperties = { opacity: 0.6, fontWeight: 400 };
export const emptyBoard: CSSProperties = { opacity: 0.75, fontSize: 13, padding: 12 };
export const reelsTitle: CSSProperties = { fontSize: 12, fontWeight: 700, marginBottom: 6, color: REEL_ACCENT };
export const reelsCount: CSSProperties = { opacity: 0.7, fontWeight: 400 };
export const dragOverlay = (theme: AppTheme): CSSProperties => ({
  padding: "6px 10px", borderRadius: theme.radiusSm, background: theme.cardBg, border: `1px solid ${theme.accent}`, color: theme.text, fontSize: 12, boxShadow: theme.shadowCard,
});
// A reel's drop area, lit while a clip may drop into it.
export const reelArea = (theme: AppTheme, count: number, lit: boolean): CSSProperties => ({
  borderRadius: theme.radiusSm, padding: 6, marginBottom: 6, minHeight: 40,
  border: count === 0 ? `1px dashed ${theme.borderColor}` : `1px solid ${lit ? REEL_ACCENT : theme.borderColor}`,
  background: lit ? "rgba(224, 65, 125, 0.12)" : "transparent",
});
export const reelAreaTitle: CSSProperties = { fontSize: 12, marginBottom: 4, display: "flex", gap: 6, alignItems: "center" };
export const reelDot: CSSProperties = { width: 8, height: 8, borderRadius: 4, background: REEL_ACCENT, display: "inline-block" };
export const reelAreaCount: CSSProperties = { opacity: 0.6 };
export const boardCard = (theme: AppTheme, selected: boolean, dragging: boolean): CSSProperties => ({
  display: "flex", alignItems: "center", gap: 6, padding: "4px 6px", borderRadius: theme.radiusSm, background: theme.inputBg,
  border: dragging ? `1px dashed ${theme.accent}` : selected ? `2px solid ${theme.accent}` : `1px solid ${theme.borderColor}`, opacity: dragging ? 0.4 : 1,
});
export const dragHandle: CSSProperties = { cursor: "grab", userSelect: "none", opacity: 0.7, touchAction: "none" };
export const copyMark: CSSProperties = { color: REEL_ACCENT, fontSize: 10, fontWeight: 700 };
export const boardCardName: CSSProperties = { maxWidth: 200, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", cursor: "pointer", fontSize: 12 };
export const boardCardButton = (theme: AppTheme): CSSProperties => ({
  padding: "1px 6px", fontSize: 11, borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer",
});

// the shoot-folder view
export const filesView: CSSProperties = { display: "flex", flexDirection: "column", gap: 8 };
export const filesBar: CSSProperties = { display: "flex", gap: 6, alignItems: "center" };
export const filesName: CSSProperties = { fontWeight: 600, fontSize: 13, flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };
export const filesSelection: CSSProperties = { display: "flex", gap: 8, alignItems: "center", fontSize: 12 };
export const filesMessage = (theme: AppTheme): CSSProperties => ({ padding: 12, fontSize: 13, color: theme.statusWarning });
export const filesEmpty: CSSProperties = { opacity: 0.6, padding: 12, fontSize: 13 };
export const filesHeading: CSSProperties = { fontSize: 11, fontWeight: 700, opacity: 0.6 };
export const filesCards = (grid: boolean): CSSProperties =>
  grid ? { display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(150px, 1fr))", gap: 8 } : { display: "flex", flexDirection: "column", gap: 4 };
export const filesLane: CSSProperties = { marginBottom: 8 };
export const filesLaneTitle: CSSProperties = { fontSize: 12, fontWeight: 700, margin: "4px 0" };
export const filesLaneCount: CSSProperties = { opacity: 0.6, fontWeight: 400 };
export const filesReelsTitle: CSSProperties = { fontSize: 12, fontWeight: 700, color: REEL_ACCENT };
export const filesReelsCount: CSSProperties = { opacity: 0.7, fontWeight: 400 };

// the count question
export const countLine = (theme: AppTheme, differs: boolean): CSSProperties => ({ color: differs ? theme.statusDanger : theme.text });
