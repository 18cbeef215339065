// The share dialog: export this design as a code or a file, or import one with a preview of it
// on these colours before it is applied.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import CalendarPreview from "./CalendarPreview";
import { buildCalendarTheme, type CalendarColors, type CalendarMode } from "./calendarTheme";
import { applyDesign, droppedNote } from "./designCode";
import { exportCountText } from "./designerEdits";
import type { Ui } from "./designerUi";
import type { ShareDialogState } from "./useShareDialog";

function radio(name: string, value: string, checked: boolean, onPick: () => void, label: string) {
  return (
    <label style={{ display: "flex", alignItems: "center", gap: 6, fontSize: 13, cursor: "pointer" }}>
      <input type="radio" name={name} value={value} checked={checked} onChange={onPick} />
      {label}
    </label>
  );
}

export interface ShareDialogProps {
  s: ShareDialogState;
  ui: Ui;
  baseTheme: AppTheme;
  darkMode: boolean;
  isMobile: boolean;
  mode: CalendarMode;
  colors: CalendarColors;
  onApply(): void;
}

export default function ShareDialog(p: ShareDialogProps) {
  const { ui, baseTheme, isMobile, mode } = p;
  const {
    share, setShare, dialogError, setDialogError, exportName, setExportName, scope, setScope, copied, savedTo, importText, setImportText,
    applyMode, setApplyMode, reading, imported, exportCount, code, saveFile, openFile, paste, copyCode,
  } = p.s;
  const dialog = useDialogFocus({ open: !!share, onClose: () => setShare(null) });
  if (!share) return null;
  const importPreviewTheme = imported ? buildCalendarTheme(baseTheme, p.darkMode, true, applyDesign(p.colors, imported.colors, applyMode)) : null;
  const applyImported = p.onApply;
  return (
    <div className="designer-share" style={{ position: "fixed", inset: 0, background: baseTheme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center", zIndex: 2, padding: 16 }}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Share a design" style={{ background: ui.bg, color: ui.text, border: `1px solid ${ui.border}`, borderRadius: 14, width: "100%", maxWidth: 560, maxHeight: "90vh", overflowY: "auto", padding: 16, display: "flex", flexDirection: "column", gap: 12, boxSizing: "border-box" }}>
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
          <h3 style={{ margin: 0, fontSize: 17 }}>Share a design</h3>
          <button type="button" style={ui.button(false)} onClick={() => setShare(null)}>Close</button>
        </div>
        <div role="tablist" style={{ display: "flex", gap: 6 }}>
          {([["export", "Export mine"], ["import", "Import a design"]] as const).map(([k, label]) => (
            <button key={k} type="button" role="tab" aria-selected={share === k} style={ui.chip(share === k)} onClick={() => {
              setShare(k);
              setDialogError(null);
            }}
            >
              {label}
            </button>
          ))}
        </div>
        {dialogError && <div className="designer-share-error" role="alert" style={{ background: "rgba(231, 76, 60, 0.12)", border: "1px solid #e74c3c", color: "#e74c3c", borderRadius: 8, padding: "8px 10px", fontSize: 13 }}>{dialogError}</div>}
        {share === "export" ? (
          <>
            <label style={{ display: "flex", flexDirection: "column", gap: 4, fontSize: 12, color: ui.faded }}>
              Name it
              <input type="text" maxLength={60} placeholder="Untitled design" value={exportName} onChange={(e) => setExportName(e.target.value)} style={ui.input} />
            </label>
            <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
              <span style={{ fontSize: 12, color: ui.faded }}>What to include</span>
              <div style={{ display: "flex", gap: 14, flexWrap: "wrap" }}>
                {radio("scope", "both", scope === "both", () => setScope("both"), "Light & dark")}
                {radio("scope", "light", scope === "light", () => setScope("light"), "Light only")}
                {radio("scope", "dark", scope === "dark", () => setScope("dark"), "Dark only")}
              </div>
            </div>
            <p className="designer-export-count" style={{ margin: 0, fontSize: 13 }}>
              {exportCountText(exportCount)}
            </p>
            {exportCount > 0 && (
              <>
                <label style={{ display: "flex", flexDirection: "column", gap: 4, fontSize: 12, color: ui.faded }}>
                  Design code
                  <textarea readOnly value={code} rows={4} onFocus={(e) => e.currentTarget.select()} style={{ ...ui.input, fontFamily: "monospace", fontSize: 11, resize: "vertical", wordBreak: "break-all" }} />
                </label>
                <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
                  <button type="button" style={ui.button(true)} onClick={() => void copyCode()}>{copied ? "✓ Copied" : "Copy code"}</button>
                  {!isMobile && <button type="button" style={ui.button(false)} onClick={() => void saveFile()}>Save as file…</button>}
                </div>
                {savedTo && <p style={{ margin: 0, fontSize: 12, color: baseTheme.statusSafe }}>{`Saved to ${savedTo}`}</p>}
                <p style={{ margin: 0, fontSize: 12, color: ui.faded }}>
                  Send the code however you like — message, email, Sync chat. The other person opens Custom Calendar, taps Share, then Import a design and pastes it in.
                </p>
              </>
            )}
          </>
        ) : (
          <>
            <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
              <button type="button" style={ui.button(false)} onClick={() => void paste()}>Paste from clipboard</button>
              {!isMobile && <button type="button" style={ui.button(false)} onClick={() => void openFile()}>Open a file…</button>}
              {importText !== "" && <button type="button" style={ui.button(false)} onClick={() => setImportText("")}>Clear</button>}
            </div>
            <label style={{ display: "flex", flexDirection: "column", gap: 4, fontSize: 12, color: ui.faded }}>
              Design code
              <textarea
                aria-label="Design code" rows={4} value={importText} placeholder="Paste the code you were sent (it starts with PVWCAL1:)"
                onChange={(e) => {
                  setImportText(e.target.value);
                  setDialogError(null);
                }}
                style={{ ...ui.input, fontFamily: "monospace", fontSize: 11, resize: "vertical" }}
              />
            </label>
            {reading && !reading.ok && <div className="designer-import-error" style={{ background: "rgba(231, 76, 60, 0.12)", border: "1px solid #e74c3c", color: "#e74c3c", borderRadius: 8, padding: "8px 10px", fontSize: 13 }}>{reading.error}</div>}
            {imported && importPreviewTheme && (
              <>
                <div className="designer-import-card" style={{ background: ui.card, border: `1px solid ${ui.border}`, borderRadius: 10, padding: 12, fontSize: 13 }}>
                  <strong>{imported.name}</strong>
                  <div style={{ color: ui.faded, fontSize: 12, marginTop: 2 }}>
                    {`${imported.counts.light} light · ${imported.counts.dark} dark colors` + (imported.savedAt ? ` · made ${new Date(imported.savedAt).toLocaleDateString()}` : "")}
                  </div>
                  {imported.dropped > 0 && <div style={{ color: baseTheme.statusWarning, fontSize: 12, marginTop: 4 }}>{droppedNote(imported.dropped)}</div>}
                </div>
                <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
                  <span style={{ fontSize: 12, color: ui.faded }}>How to apply it</span>
                  <div style={{ display: "flex", gap: 14, flexWrap: "wrap" }}>
                    {radio("apply", "replace", applyMode === "replace", () => setApplyMode("replace"), "Replace my colors")}
                    {radio("apply", "merge", applyMode === "merge", () => setApplyMode("merge"), "Merge into mine")}
                  </div>
                  <p style={{ margin: 0, fontSize: 12, color: ui.faded }}>
                    {(applyMode === "replace" ? "Your colors for the modes this design covers are swapped out for its own." : "Its colors win where it sets one; anything it leaves alone keeps your color.") +
                      " Only the modes in the design are touched, and Undo puts everything back."}
                  </p>
                </div>
                <div style={{ fontSize: 12, color: ui.faded }}>{`Preview — ${mode} mode`}</div>
                <div style={{ height: 300 }}><CalendarPreview theme={importPreviewTheme} scene="schedule" /></div>
                <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, flexWrap: "wrap" }}>
                  <span style={{ fontSize: 12, color: ui.faded }}>Nothing changes until you apply it.</span>
                  <button type="button" style={ui.button(true)} onClick={applyImported}>Apply design</button>
                </div>
              </>
            )}
          </>
        )}
      </div>
    </div>
  );
}
