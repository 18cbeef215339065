// The Unsorted pane's bar, folder path and list cells, in the tab's theme (what it draws like the
// Sorted pane is in ../shared/paneStyles.ts).
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";
import { TILE_GAP } from "../shared/listWindow";

export const bar: CSSProperties = { display: "flex", alignItems: "center", gap: 8 };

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
