// The Custom Calendar designer: a live preview beside the calendar's colour tokens, one mode at a
// time, with undo and sharing as a code or a file.
import { useMemo, useState } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import CalendarPreview, { type PreviewScene } from "./CalendarPreview";
import { buildCalendarTheme, type CalendarColors, type CalendarMode } from "./calendarTheme";
import { appliedNotice, applyDesign } from "./designCode";
import { hasAnyOverride } from "./designerEdits";
import { makeUi } from "./designerUi";
import DesignerControls from "./DesignerControls";
import SceneStrip from "./SceneStrip";
import ShareDialog from "./ShareDialog";
import { useDesignerEdits } from "./useDesignerEdits";
import { useShareDialog, type ShareTab } from "./useShareDialog";

export type { ShareTab } from "./useShareDialog";

export interface CustomCalendarDesignerProps {
  open: boolean;
  onClose(): void;
  baseTheme: AppTheme;
  darkMode: boolean;
  isMobile: boolean;
  colors: CalendarColors;
  onChange(colors: CalendarColors): void;
  onToggleMode(): void;
  initialShare?: ShareTab | null;
}

export default function CustomCalendarDesigner(props: CustomCalendarDesignerProps) {
  const { open, baseTheme, darkMode, isMobile, colors, onChange } = props;
  const mode: CalendarMode = darkMode ? "dark" : "light";
  const ui = useMemo(() => makeUi(baseTheme, darkMode), [baseTheme, darkMode]);
  const [scene, setScene] = useState<PreviewScene>("schedule");
  const edits = useDesignerEdits({ open, darkMode, mode, colors, onChange });
  const shared = useShareDialog({ open, initialShare: props.initialShare, colors });
  const { notice, setNotice, confirmReset, setConfirmReset, doUndo, resetModes } = edits;
  const setShare = shared.setShare;

  const theme = useMemo(() => buildCalendarTheme(baseTheme, darkMode, true, colors), [baseTheme, darkMode, colors]);
  const overrides = colors[mode] ?? {};
  const anyOverride = hasAnyOverride(colors);

  const applyImported = () => {
    const imported = shared.imported;
    if (!imported) return;
    edits.remember();
    onChange(applyDesign(colors, imported.colors, shared.applyMode));
    edits.setEditing(null);
    setShare(null);
    shared.setImportText("");
    setNotice(appliedNotice(imported, mode));
  };

  const dialog = useDialogFocus({ open, onClose: props.onClose });
  if (!open) return null;

  const iconButton = (title: string, onClick: () => void, label: string, disabled = false) => (
    <button type="button" title={title} onClick={onClick} disabled={disabled} style={ui.button(false, disabled)}>{label}</button>
  );

  const controls = (
    <DesignerControls
      ui={ui} theme={theme} darkMode={darkMode} isMobile={isMobile} mode={mode} overrides={overrides}
      openGroup={edits.openGroup} setOpenGroup={edits.setOpenGroup} editing={edits.editing} setEditing={edits.setEditing} toggleEditor={edits.toggleEditor}
      remember={edits.remember} setToken={edits.setToken} clearToken={edits.clearToken} onToggleMode={props.onToggleMode}
    />
  );

  const preview = (
    <div className="designer-preview" style={{ display: "flex", flexDirection: "column", gap: 10, padding: isMobile ? 12 : 16, minHeight: 0, minWidth: 0, ...(isMobile ? { height: "46vh", boxSizing: "border-box" } : {}) }}>
      <SceneStrip scene={scene} onScene={setScene} b={ui.chip} />
      <div style={{ flex: 1, minHeight: 0 }}>
        <CalendarPreview theme={theme} scene={scene} />
      </div>
      <div style={{ fontSize: 12, color: ui.faded }}>{`Live preview — the Calendar tab as it will look in ${mode} mode.`}</div>
    </div>
  );

  return (
    <div ref={dialog} className="calendar-designer" role="dialog" aria-modal="true" aria-label="Custom Calendar" style={{ position: "fixed", inset: 0, zIndex: 1000, background: ui.bg, color: ui.text, display: "flex", flexDirection: "column", fontFamily: "sans-serif" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "10px 16px", borderBottom: `1px solid ${ui.border}`, flexWrap: "wrap" }}>
        <h2 style={{ margin: 0, fontSize: 18, flex: 1 }}>Custom Calendar</h2>
        {iconButton("Send this design to someone, or load one you were sent", () => setShare("export"), "Share")}
        {iconButton("Undo the last change", doUndo, "Undo", !edits.canUndo)}
        {iconButton("Put colors back to their defaults", () => setConfirmReset((c) => !c), "Reset", !anyOverride)}
        <button type="button" style={ui.button(true)} onClick={props.onClose}>Done</button>
      </div>
      {confirmReset && (
        <div className="designer-reset-bar" style={{ display: "flex", alignItems: "center", gap: 8, padding: "8px 16px", background: ui.card, borderBottom: `1px solid ${ui.border}`, flexWrap: "wrap" }}>
          <span style={{ flex: 1, fontSize: 13 }}>Revert colors to their defaults?</span>
          <button type="button" style={ui.button(false)} onClick={() => resetModes([mode])}>{`Just ${mode} mode`}</button>
          <button type="button" style={ui.button(false)} onClick={() => resetModes(["light", "dark"])}>Light &amp; dark</button>
          <button type="button" style={ui.button(false)} onClick={() => setConfirmReset(false)}>Cancel</button>
        </div>
      )}
      {notice && (
        <div className="designer-notice" role="status" style={{ display: "flex", alignItems: "center", gap: 8, padding: "8px 16px", background: ui.card, borderBottom: `1px solid ${ui.border}`, fontSize: 13 }}>
          <span style={{ flex: 1 }}>{notice}</span>
          <button type="button" title="Dismiss" aria-label="Dismiss" onClick={() => setNotice(null)} style={{ background: "transparent", border: "none", color: ui.faded, cursor: "pointer" }}>✕</button>
        </div>
      )}
      {isMobile ? (
        <div style={{ flex: 1, minHeight: 0, overflowY: "auto" }}>
          {preview}
          {controls}
        </div>
      ) : (
        <div style={{ flex: 1, minHeight: 0, display: "flex" }}>
          <div style={{ flex: "1 1 55%", display: "flex", minWidth: 0 }}>{preview}</div>
          <div style={{ width: 420, flexShrink: 0, display: "flex", flexDirection: "column", borderLeft: `1px solid ${ui.border}`, minHeight: 0 }}>{controls}</div>
        </div>
      )}
      <ShareDialog s={shared} ui={ui} baseTheme={baseTheme} darkMode={darkMode} isMobile={isMobile} mode={mode} colors={colors} onApply={applyImported} />
    </div>
  );
}
