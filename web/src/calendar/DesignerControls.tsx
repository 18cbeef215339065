// The designer's controls: the mode being edited, and the calendar's colour tokens by group,
// each with its swatch, its reset and its editor.
import { contrastColor, normalizeColor } from "./calendarColors";
import { calendarTokenEditorDefault, type CalendarColorSet, type CalendarMode, type CalendarTheme } from "./calendarTheme";
import { calendarTokenCatalog } from "./calendarTokens";
import { customizedText } from "./designerEdits";
import type { Ui } from "./designerUi";
import TokenEditor from "./TokenEditor";

export interface DesignerControlsProps {
  ui: Ui;
  // the calendar as the current overrides draw it
  theme: CalendarTheme;
  darkMode: boolean;
  isMobile: boolean;
  mode: CalendarMode;
  overrides: CalendarColorSet;
  openGroup: string | null;
  setOpenGroup(id: string | null): void;
  editing: string | null;
  setEditing(key: string | null): void;
  toggleEditor(key: string): void;
  remember(): void;
  setToken(key: string, value: string): void;
  clearToken(key: string): void;
  onToggleMode(): void;
}

export default function DesignerControls(p: DesignerControlsProps) {
  const { ui, theme, darkMode, isMobile, mode, overrides, openGroup, setOpenGroup, editing, setEditing, toggleEditor, remember, setToken, clearToken } = p;
  const otherMode: CalendarMode = darkMode ? "light" : "dark";
  const count = Object.keys(overrides).length;
  return (
    <div className="designer-controls" style={{ display: "flex", flexDirection: "column", gap: 12, padding: isMobile ? 12 : 16, overflowY: isMobile ? "visible" : "auto", minHeight: 0 }}>
      <div className="designer-mode-card" style={{ background: ui.card, border: `1px solid ${ui.border}`, borderRadius: 12, padding: 12, display: "flex", gap: 10, alignItems: "center", justifyContent: "space-between", flexWrap: "wrap" }}>
        <div style={{ minWidth: 0 }}>
          <div>Editing <strong>{mode} mode</strong></div>
          <div style={{ fontSize: 12, color: ui.faded, marginTop: 2 }}>
            {customizedText(count)}
          </div>
        </div>
        <button
          type="button" title={`Switch the app to ${otherMode} mode and edit its colors`} style={ui.button(false)}
          onClick={() => {
            setEditing(null);
            p.onToggleMode();
          }}
        >
          {"Edit " + otherMode}
        </button>
      </div>
      <div className="designer-groups" style={{ display: "flex", flexDirection: "column", gap: 6 }}>
        {calendarTokenCatalog.map((g) => {
          const n = g.tokens.filter((t) => overrides[t.key] !== undefined).length;
          const isOpen = openGroup === g.id;
          return (
            <div key={g.id} data-group={g.id} style={{ border: `1px solid ${ui.border}`, borderRadius: 10, background: ui.card, overflow: "hidden" }}>
              <button
                type="button" aria-expanded={isOpen} onClick={() => setOpenGroup(isOpen ? null : g.id)}
                style={{ width: "100%", display: "flex", alignItems: "center", gap: 8, padding: "10px 12px", background: "transparent", border: "none", color: ui.text, cursor: "pointer", fontSize: 14, fontWeight: 600, textAlign: "left" }}
              >
                <span style={{ flex: 1 }}>{g.label}</span>
                {n > 0 && <span className="designer-group-badge" style={{ background: ui.accent, color: "#ffffff", borderRadius: 10, padding: "1px 8px", fontSize: 11 }}>{n}</span>}
                <span style={{ color: ui.faded }}>{isOpen ? "▾" : "▸"}</span>
              </button>
              {isOpen && (
                <div style={{ padding: "0 12px 10px" }}>
                  <p style={{ margin: "0 0 8px", fontSize: 12, color: ui.faded }}>{g.hint}</p>
                  {g.tokens.map((t) => {
                    const o = overrides[t.key];
                    const fallback = calendarTokenEditorDefault(t.key, darkMode, theme);
                    const swatch = o ?? normalizeColor(theme[t.key], fallback);
                    return (
                      <div key={t.key} data-token={t.key}>
                        <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "6px 0" }}>
                          <button
                            type="button" className="designer-token-swatch" title={o ? `Custom ${o}` : "Using the default color"} onClick={() => toggleEditor(t.key)}
                            style={{ width: 30, height: 30, borderRadius: 8, background: swatch, border: `1px solid ${ui.border}`, color: contrastColor(swatch), cursor: "pointer", flexShrink: 0, fontSize: 13 }}
                          >
                            ✎
                          </button>
                          <button type="button" onClick={() => toggleEditor(t.key)} style={{ flex: 1, minWidth: 0, background: "transparent", border: "none", padding: 0, textAlign: "left", color: ui.text, cursor: "pointer" }}>
                            <div style={{ fontSize: 13 }}>{t.label}</div>
                            <div style={{ fontSize: 11, color: ui.faded }}>{(o ? o.toUpperCase() : "Default") + (t.hint ? " · " + t.hint : "")}</div>
                          </button>
                          {o && (
                            <button
                              type="button" title="Reset this color" aria-label="Reset this color"
                              onClick={() => {
                                remember();
                                clearToken(t.key);
                              }}
                              style={{ background: "transparent", border: "none", color: ui.faded, cursor: "pointer", fontSize: 15 }}
                            >
                              ↺
                            </button>
                          )}
                        </div>
                        {editing === t.key && (
                          <TokenEditor
                            key={mode + t.key} token={t} value={o} fallback={fallback} accent={ui.accent} ui={ui}
                            onSet={(v) => setToken(t.key, v)} onClear={() => clearToken(t.key)} onDone={() => setEditing(null)}
                          />
                        )}
                      </div>
                    );
                  })}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <p style={{ margin: 0, fontSize: 12, color: ui.faded }}>
        Anything left on “Default” keeps following light and dark mode, so turning Custom Calendar off always puts the tab back exactly the way it was.
      </p>
    </div>
  );
}
