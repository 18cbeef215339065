// The viewer's looks: light controls on its dark window whatever the tab's theme, the stage for a
// photo or a clip, the filmstrip and the annotation canvas.
import type { CSSProperties } from "react";
import type { AppTheme } from "../../shared/theme";
import { REEL_ACCENT, REEL_GROUP } from "../shared/sortedList";

export const viewerButton = (theme: AppTheme, extra: CSSProperties = {}): CSSProperties => ({
  padding: "5px 10px", borderRadius: theme.radiusSm, border: "1px solid rgba(255,255,255,0.25)", background: "rgba(255,255,255,0.08)", color: "#fff", cursor: "pointer", fontSize: 12, ...extra,
});
// A room's button: filled with the room's colour, or ringed in it while the item is in that room.
export function roomButtonLook(theme: AppTheme, room: string, active: boolean): CSSProperties {
  const fill = room === "Sun Cover" ? "#ff9800" : room === "Reference" ? "#8e44ad" : room === REEL_GROUP ? REEL_ACCENT : theme.accent;
  const ring = room === "Sun Cover" ? "#da8300" : room === "Reference" ? "#7d3c98" : room === REEL_GROUP ? REEL_ACCENT : "#fff";
  return viewerButton(theme, active ? { background: "transparent", border: `2px solid ${ring}` } : { background: fill, border: `2px solid ${fill}` });
}
// A chip of the bar above: the item's place in the panes' lists.
export const viewerChip = (theme: AppTheme, clickable: boolean, current: boolean, color?: string): CSSProperties =>
  viewerButton(theme, {
    padding: "2px 10px", borderRadius: 10, cursor: clickable ? "pointer" : "default", color: color ?? "#fff", opacity: 1,
    border: current ? `2px solid ${color ?? theme.accent}` : "1px solid rgba(255,255,255,0.25)",
  });
export const stepButton = (theme: AppTheme, side: "left" | "right"): CSSProperties =>
  viewerButton(theme, side === "left" ? { position: "absolute", left: 8, fontSize: 20 } : { position: "absolute", right: 8, fontSize: 20 });
export const trimSave = (theme: AppTheme): CSSProperties => viewerButton(theme, { background: theme.accent });

export const viewerWindow: CSSProperties = { position: "fixed", inset: 0, zIndex: 1000, background: "rgba(10,10,12,0.96)", color: "#fff", display: "flex", flexDirection: "column" };
export const chipBar: CSSProperties = { display: "flex", gap: 6, flexWrap: "wrap", padding: "8px 12px 0" };
export const topBar: CSSProperties = { display: "flex", gap: 8, alignItems: "center", padding: "8px 12px" };
export const position: CSSProperties = { fontSize: 12, opacity: 0.8 };
export const caption: CSSProperties = { fontSize: 13, flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };
export const savedNote = (theme: AppTheme): CSSProperties => ({ fontSize: 13, color: theme.statusSafe });
export const spacer: CSSProperties = { flex: 1 };
export const stageBox: CSSProperties = { flex: 1, minHeight: 0, display: "flex", alignItems: "center", justifyContent: "center", position: "relative", padding: "0 56px" };
export const zoomBar: CSSProperties = { display: "flex", gap: 6, justifyContent: "center", alignItems: "center", padding: 4 };
export const exposureCount: CSSProperties = { fontSize: 12 };
export const trimLine: CSSProperties = { display: "flex", gap: 8, justifyContent: "center", alignItems: "center", padding: 4, fontSize: 12 };
export const trimBar: CSSProperties = { display: "flex", gap: 8, alignItems: "center" };
export const roomBar: CSSProperties = { display: "flex", gap: 6, justifyContent: "center", flexWrap: "wrap", padding: 6 };
export const roomBarGap: CSSProperties = { width: 16 };

// the stage
export const unsupported = (theme: AppTheme): CSSProperties => ({ color: theme.statusWarning, fontSize: 16 });
export const connecting: CSSProperties = { color: "#ccc" };
export const videoBox: CSSProperties = { position: "relative", maxWidth: "100%", maxHeight: "100%" };
export const videoPicture: CSSProperties = { maxWidth: "100%", maxHeight: "calc(100vh - 260px)", display: "block", background: "#000" };
export const videoControls: CSSProperties = {
  position: "absolute", left: 0, right: 0, bottom: 0, display: "flex", gap: 8, alignItems: "center", padding: 8, background: "linear-gradient(transparent, rgba(0,0,0,0.7))", color: "#fff", fontSize: 12,
};
export const seekBar: CSSProperties = { flex: 1 };
export const photoStage = (zoomed: boolean): CSSProperties => ({ position: "relative", width: "100%", height: "100%", overflow: "hidden", cursor: zoomed ? "grab" : "default" });
export const photoZoom = (x: number, y: number, zoom: number, panning: boolean): CSSProperties => ({
  width: "100%", height: "100%", transform: `translate(${x}px, ${y}px) scale(${zoom})`, transition: panning ? "none" : "transform 0.15s",
});
export const previewFill: CSSProperties = { width: "100%", height: "100%" };
export const lowResMark: CSSProperties = { position: "absolute", right: 8, bottom: 8, fontSize: 10, padding: "2px 6px", borderRadius: 4, background: "rgba(0,0,0,0.6)", color: "#fff" };

// the filmstrip
export const railBox = (height: number, fits: boolean): CSSProperties => ({
  height, overflowX: "auto", overflowY: "hidden", display: "flex", alignItems: "center", justifyContent: fits ? "center" : "flex-start", gap: 6, padding: "0 10px", background: "rgba(0,0,0,0.5)",
});
export const railTile = (theme: AppTheme, width: number, height: number, current: boolean): CSSProperties => ({
  position: "relative", flex: "0 0 auto", width, height, borderRadius: 4, overflow: "hidden", cursor: "pointer", background: "#222",
  outline: current ? `2px solid ${theme.accent}` : "none", opacity: current ? 1 : 0.65,
});
export const railPlay: CSSProperties = { position: "absolute", left: "50%", top: "50%", transform: "translate(-50%,-50%)", fontSize: 14 };
export const railNumber: CSSProperties = { position: "absolute", left: 3, top: 2, fontSize: 10, textShadow: "0 0 3px #000" };
export const railExposures: CSSProperties = { position: "absolute", right: 3, bottom: 2, fontSize: 10, textShadow: "0 0 3px #000" };

// the annotation canvas
export const toolButton = (theme: AppTheme, on = false): CSSProperties => ({
  padding: "5px 10px", borderRadius: 4, border: `1px solid ${on ? theme.accent : "rgba(255,255,255,0.25)"}`, background: on ? theme.accent : "rgba(255,255,255,0.08)", color: "#fff", cursor: "pointer", fontSize: 12,
});
export const annotator: CSSProperties = { display: "flex", flexDirection: "column", flex: 1, alignSelf: "stretch", minWidth: 0, minHeight: 0, gap: 6 };
export const toolBar: CSSProperties = { display: "flex", gap: 6, justifyContent: "center", alignItems: "center", flexWrap: "wrap" };
export const toolHint: CSSProperties = { fontSize: 11, opacity: 0.7 };
export const drawBox: CSSProperties = { flex: 1, minHeight: 0, position: "relative", overflow: "hidden" };
export const drawCentre: CSSProperties = { position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center" };
export const drawPicture = (width: number, height: number): CSSProperties => ({ position: "relative", flex: "0 0 auto", width, height });
export const drawImage: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%" };
export const drawCanvas: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%", cursor: "crosshair", touchAction: "none" };
