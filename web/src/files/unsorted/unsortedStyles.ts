// The Unsorted pane's bar, folder path, list cells and counts, in the tab's theme.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";
import { TILE_GAP } from "../shared/listWindow";

export const pane: CSSProperties = { display: "flex", flexDirection: "column", minHeight: 0, height: "100%", gap: 8 };
export const bar: CSSProperties = { display: "flex", alignItems: "center", gap: 8 };
export const paneTitle: CSSProperties = { fontSize: 15 };
export const syncingNote: CSSProperties = { fontSize: 12, opacity: 0.7 };
export const spacer: CSSProperties = { flex: 1 };
// a bar button, filled with the accent when it is the chosen view
export const barButton = (theme: AppTheme, active = false): CSSProperties => ({
  padding: "4px 10px", borderRadius: theme.radiusSm, border: `1px solid ${active ? theme.accent : theme.inputBorder}`,
  background: active ? theme.accent : theme.inputBg, color: active ? "#fff" : theme.text, cursor: "pointer", fontSize: 12,
});

export const crumbs: CSSProperties = { display: "flex", alignItems: "center", gap: 4, fontSize: 12, flexWrap: "wrap", minHeight: 24 };
export const crumb: CSSProperties = { display: "inline-flex", gap: 4, alignItems: "center" };
export const crumbSeparator: CSSProperties = { opacity: 0.5 };
export const crumbHere: CSSProperties = { fontWeight: 600 };
export const crumbLink = (theme: AppTheme): CSSProperties => ({ background: "none", border: "none", color: theme.accent, cursor: "pointer", padding: 0, fontSize: 12 });

export const list: CSSProperties = { flex: 1, overflowY: "auto", minHeight: 0 };
export const heading = (top: number, height: number): CSSProperties => ({
  position: "absolute", top, left: 0, right: 0, height, lineHeight: `${height}px`, fontSize: 11, fontWeight: 700, opacity: 0.6,
});
// The width of one of `columns` tiles, as the inside of a calc().
export const tileWidth = (columns: number) => `((100% - ${(columns - 1) * TILE_GAP}px) / ${columns})`;
// A card's place: the whole width in the list, its column in the grid.
export const cardCell = (top: number, height: number, grid: boolean, column: number, width: string): CSSProperties => ({
  position: "absolute", top, height, display: "grid",
  ...(grid ? { left: `calc(${width} * ${column} + ${column * TILE_GAP}px)`, width: `calc${width}` } : { left: 0, right: 0 }),
});

export const footer: CSSProperties = { display: "flex", gap: 6, fontSize: 12 };
export const footerEmpty: CSSProperties = { opacity: 0.6 };
export const footerCount = (theme: AppTheme): CSSProperties => ({ padding: "2px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}` });
