// A listing's card, as a list row or an icon tile, in the tab's theme.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";

// A card not built yet keeps its place with an empty box of its size.
export const cardPlaceholder = (theme: AppTheme, grid: boolean): CSSProperties => ({
  height: grid ? 190 : 34, borderRadius: theme.radiusSm, border: `1px solid ${theme.borderColor}`,
});
// A card of a windowed list is only built near the view: the engine need not watch it as well.
export const skipUnseen = (windowed: boolean | undefined, grid: boolean): CSSProperties =>
  windowed ? {} : ({ contentVisibility: "auto", containIntrinsicSize: grid ? "auto 190px" : "auto 38px" } as CSSProperties);
export const cardButton = (theme: AppTheme): CSSProperties => ({
  padding: "2px 6px", fontSize: 11, borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer",
});
export const cardRoomSelect = (theme: AppTheme): CSSProperties => ({ ...cardButton(theme), maxWidth: 130 });
export const timeBadge = (theme: AppTheme): CSSProperties => ({ fontSize: 10, padding: "1px 6px", borderRadius: 8, background: theme.accent, color: "#fff" });
const outline = (theme: AppTheme, selected: boolean) => (selected ? `2px solid ${theme.accent}` : `1px solid ${theme.borderColor}`);

// the list row
export const rowFolderIcon: CSSProperties = { fontSize: 22, width: 40, textAlign: "center" };
export const rowVideoIcon: CSSProperties = {
  width: 40, height: 28, background: "#000", color: "#fff", display: "inline-flex", alignItems: "center", justifyContent: "center", borderRadius: 4, fontSize: 12,
};
export const rowExposures: CSSProperties = { width: 40, textAlign: "center", fontSize: 12, opacity: 0.8 };
export const row = (theme: AppTheme, selected: boolean, skip: CSSProperties): CSSProperties => ({
  display: "flex", alignItems: "center", gap: 8, padding: "4px 8px", borderRadius: theme.radiusSm, border: outline(theme, selected), ...skip,
});
export const rowName: CSSProperties = { flex: 1, cursor: "pointer", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", fontSize: 13 };

// the icon tile
export const tile = (theme: AppTheme, selected: boolean, skip: CSSProperties): CSSProperties => ({
  display: "flex", flexDirection: "column", gap: 4, padding: 6, borderRadius: theme.radiusMd, border: outline(theme, selected), background: theme.cardBg, ...skip,
});
export const tilePicture = (theme: AppTheme, folder: boolean): CSSProperties => ({
  position: "relative", cursor: "pointer", height: 110, borderRadius: theme.radiusSm, overflow: "hidden", background: folder ? "transparent" : "#111",
});
export const tileFolderIcon: CSSProperties = { fontSize: 64, textAlign: "center", lineHeight: "110px" };
export const tilePreview: CSSProperties = { width: "100%", height: "100%" };
export const tilePlay: CSSProperties = {
  position: "absolute", left: "50%", top: "50%", transform: "translate(-50%,-50%)", color: "#fff", fontSize: 26, textShadow: "0 0 6px #000",
};
export const tileExposures: CSSProperties = {
  position: "absolute", right: 4, top: 4, fontSize: 11, padding: "1px 6px", borderRadius: 8, background: "rgba(0,0,0,0.7)", color: "#fff",
};
export const tileCheck: CSSProperties = { position: "absolute", left: 4, top: 4 };
export const tileNameRow: CSSProperties = { display: "flex", gap: 4, alignItems: "center" };
export const tileName: CSSProperties = { flex: 1, fontSize: 12, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };
export const tileActions: CSSProperties = { display: "flex", gap: 4, flexWrap: "wrap" };
