// The Custom Calendar designer: a live preview beside the calendar's colour tokens, one mode at a
// time, with undo and sharing as a code or a file.
import { copyText } from "../shared/clipboard";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from "react";
import { errorText, invoke } from "../shared/bridge";
import type { AppTheme } from "../shared/theme";
import CalendarPreview, { PREVIEW_SCENES, type PreviewScene } from "./CalendarPreview";
import { contrastColor, hslToHex, isValidHex, normalizeColor, rgbToHsl } from "./calendarColors";
import { buildCalendarTheme, calendarTokenEditorDefault, type CalendarColors, type CalendarMode } from "./calendarTheme";
import { calendarTokenCatalog, type CalendarTokenDef } from "./calendarTokens";
import {
  applyDesign, appliedNotice, buildDesign, designFileName, designFileText, droppedNote, encodeDesign, pushUndo, validateDesign, DESIGN_ERRORS,
  type ApplyMode, type DesignScope, type ImportedDesign,
} from "./designCode";

export type ShareTab = "export" | "import";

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

export const QUICK_PALETTE = [
  "#ffffff", "#f5f5f7", "#d1d5db", "#9ca3af", "#4b5563", "#27272a", "#111111", "#000000",
  "#ef4444", "#f97316", "#f59e0b", "#eab308", "#84cc16", "#22c55e", "#10b981", "#14b8a6",
  "#06b6d4", "#0ea5e9", "#3b82f6", "#6366f1", "#8b5cf6", "#a855f7", "#d946ef", "#ec4899",
];

export const NOTICE_MS = 7000;
const COPIED_MS = 2000;
const DRAG_START_PX = 4;

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const copyOf = (c: CalendarColors): CalendarColors => ({ light: { ...c.light }, dark: { ...c.dark } });

function SceneStrip(props: { scene: PreviewScene; onScene(s: PreviewScene): void; b: (active: boolean) => CSSProperties }) {
  const ref = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; left: number; moved: boolean; id: number } | null>(null);
  const justDragged = useRef(false);
  const onWheel = (e: ReactWheelEvent) => {
    if (ref.current && Math.abs(e.deltaY) > Math.abs(e.deltaX)) ref.current.scrollLeft += e.deltaY;
  };
  const onDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || !ref.current) return;
    drag.current = { x: e.clientX, left: ref.current.scrollLeft, moved: false, id: e.pointerId };
  };
  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || !ref.current) return;
    const dx = e.clientX - d.x;
    if (!d.moved && Math.abs(dx) >= DRAG_START_PX) {
      d.moved = true;
      ref.current.setPointerCapture?.(d.id);
    }
    if (d.moved) ref.current.scrollLeft = d.left - dx;
  };
  const onUp = () => {
    justDragged.current = drag.current?.moved === true;
    drag.current = null;
  };
  return (
    <div
      ref={ref} className="designer-scenes" role="tablist" onWheel={onWheel} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}
      style={{ display: "flex", gap: 6, overflowX: "auto", scrollbarWidth: "none", paddingBottom: 2, flexShrink: 0 }}
    >
      {PREVIEW_SCENES.map(([key, label]) => (
        <button
          key={key} type="button" role="tab" aria-selected={props.scene === key} data-scene={key} style={props.b(props.scene === key)}
          onClick={() => {
            if (justDragged.current) {
              justDragged.current = false;
              return;
            }
            props.onScene(key);
          }}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

interface EditorProps {
  token: CalendarTokenDef;
  value: string | undefined;
  fallback: string;
  accent: string;
  ui: Ui;
  onSet(value: string): void;
  onClear(): void;
  onDone(): void;
}

function TokenEditor(p: EditorProps) {
  const current = p.value ?? p.fallback;
  const [hsl, setHsl] = useState(() => rgbToHsl(current));
  const [hex, setHex] = useState(current);
  const setFromHsl = (h: number, s: number, l: number) => {
    setHsl({ h, s, l });
    const v = hslToHex(h, s, l);
    setHex(v);
    p.onSet(v);
  };
  const pick = (v: string) => {
    setHsl(rgbToHsl(v));
    setHex(v);
    p.onSet(v);
  };
  const slider = (label: string, max: number, value: number, track: string, set: (v: number) => void) => (
    <label style={{ display: "flex", flexDirection: "column", gap: 3, fontSize: 12, color: p.ui.faded }}>
      <span style={{ display: "flex", justifyContent: "space-between" }}><span>{label}</span><span>{value}</span></span>
      <input
        type="range" min={0} max={max} value={value} aria-label={label} onChange={(e) => set(Number(e.target.value))}
        style={{ width: "100%", appearance: "none", height: 10, borderRadius: 5, background: track, outline: "none" }}
      />
    </label>
  );
  return (
    <div className="designer-editor" style={{ padding: 12, margin: "6px 0 10px", border: `1px solid ${p.ui.border}`, borderRadius: 10, background: p.ui.bg, display: "flex", flexDirection: "column", gap: 10 }}>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(8, 1fr)", gap: 6 }}>
        {QUICK_PALETTE.map((c) => {
          const chosen = p.value === c;
          return (
            <button
              key={c} type="button" aria-label={c} title={c} onClick={() => pick(c)} className="designer-swatch"
              style={{
                aspectRatio: "1", borderRadius: 6, background: c, cursor: "pointer", color: contrastColor(c), fontSize: 12, padding: 0,
                border: chosen ? `2px solid ${p.accent}` : `1px solid ${p.ui.border}`, outline: chosen ? `1px solid ${p.accent}` : "none", outlineOffset: 1,
              }}
            >
              {chosen ? "✓" : ""}
            </button>
          );
        })}
      </div>
      {slider("Hue", 360, hsl.h, "linear-gradient(to right, #ff0000, #ffff00, #00ff00, #00ffff, #0000ff, #ff00ff, #ff0000)", (h) => setFromHsl(h, hsl.s, hsl.l))}
      {slider("Intensity", 100, hsl.s, `linear-gradient(to right, ${hslToHex(hsl.h, 0, hsl.l)}, ${hslToHex(hsl.h, 100, hsl.l)})`, (s) => setFromHsl(hsl.h, s, hsl.l))}
      {slider("Brightness", 100, hsl.l, `linear-gradient(to right, #000000, ${hslToHex(hsl.h, hsl.s, 50)}, #ffffff)`, (l) => setFromHsl(hsl.h, hsl.s, l))}
      <div style={{ display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" }}>
        <span className="designer-editor-preview" style={{ width: 34, height: 34, borderRadius: 8, background: current, border: `1px solid ${p.ui.border}`, flexShrink: 0 }} />
        <input
          type="text" aria-label="Hex color" placeholder="#000000" value={hex} spellCheck={false}
          onChange={(e) => {
            const typed = e.target.value;
            setHex(typed);
            const v = typed.startsWith("#") ? typed : "#" + typed;
            if (isValidHex(v)) {
              setHsl(rgbToHsl(v));
              p.onSet(v);
            }
          }}
          style={{ ...p.ui.input, width: 110, fontFamily: "monospace" }}
        />
        <button type="button" title="Go back to the light/dark mode color" style={p.ui.button(false)} onClick={() => {
          p.onClear();
          setHex(p.fallback);
          setHsl(rgbToHsl(p.fallback));
        }}
        >
          Use default
        </button>
        <button type="button" style={p.ui.button(true)} onClick={p.onDone}>Done</button>
      </div>
    </div>
  );
}

interface Ui {
  bg: string;
  card: string;
  text: string;
  faded: string;
  border: string;
  accent: string;
  input: CSSProperties;
  button(primary: boolean, disabled?: boolean): CSSProperties;
  chip(active: boolean): CSSProperties;
}

function makeUi(t: AppTheme, darkMode: boolean): Ui {
  return {
    bg: t.bg,
    card: t.cardBg,
    text: t.text,
    faded: t.tabInactive,
    border: t.borderColor,
    accent: t.accent,
    input: { background: t.inputBg, color: t.text, border: `1px solid ${t.inputBorder}`, borderRadius: 8, padding: "7px 9px", fontSize: 13, boxSizing: "border-box" },
    button: (primary, disabled = false) => ({
      background: primary ? t.accent : darkMode ? "#3e3e42" : "#f0f0f0", color: primary ? "#ffffff" : t.text, border: "none", borderRadius: 8,
      padding: "7px 12px", fontSize: 13, fontWeight: 600, cursor: disabled ? "default" : "pointer", opacity: disabled ? 0.4 : 1, whiteSpace: "nowrap",
    }),
    chip: (active) => ({
      background: active ? t.accent : "transparent", color: active ? "#ffffff" : t.text, border: `1px solid ${active ? t.accent : t.borderColor}`,
      borderRadius: 16, padding: "5px 12px", fontSize: 12, cursor: "pointer", whiteSpace: "nowrap", flexShrink: 0,
    }),
  };
}

export default function CustomCalendarDesigner(props: CustomCalendarDesignerProps) {
  const { open, baseTheme, darkMode, isMobile, colors, onChange } = props;
  const mode: CalendarMode = darkMode ? "dark" : "light";
  const otherMode: CalendarMode = darkMode ? "light" : "dark";
  const ui = useMemo(() => makeUi(baseTheme, darkMode), [baseTheme, darkMode]);
  const [scene, setScene] = useState<PreviewScene>("schedule");
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);
  const [undo, setUndo] = useState<CalendarColors[]>([]);
  const [share, setShare] = useState<ShareTab | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // share dialog
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [exportName, setExportName] = useState("");
  const [scope, setScope] = useState<DesignScope>("both");
  const [copied, setCopied] = useState(false);
  const [savedTo, setSavedTo] = useState<string | null>(null);
  const [importText, setImportText] = useState("");
  const [applyMode, setApplyMode] = useState<ApplyMode>("replace");

  useEffect(() => {
    if (open) {
      setShare(props.initialShare ?? null);
      return;
    }
    setOpenGroup(null);
    setEditing(null);
    setConfirmReset(false);
    setShare(null);
    setImportText("");
    setDialogError(null);
    setNotice(null);
    setUndo([]);
  }, [open, props.initialShare]);
  useEffect(() => setEditing(null), [darkMode]);
  useEffect(() => {
    if (notice === null) return;
    const id = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(id);
  }, [notice]);
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(id);
  }, [copied]);

  const theme = useMemo(() => buildCalendarTheme(baseTheme, darkMode, true, colors), [baseTheme, darkMode, colors]);
  const overrides = colors[mode] ?? {};
  const count = Object.keys(overrides).length;
  const anyOverride = count > 0 || Object.keys(colors[otherMode] ?? {}).length > 0;

  const remember = () => setUndo((s) => pushUndo(s, colors));
  const setToken = (key: string, value: string) => onChange({ ...copyOf(colors), [mode]: { ...overrides, [key]: value.toLowerCase() } });
  const clearToken = (key: string) => {
    const next = { ...overrides };
    delete next[key];
    onChange({ ...copyOf(colors), [mode]: next });
  };
  const toggleEditor = (key: string) => {
    if (editing === key) return setEditing(null);
    remember();
    setEditing(key);
  };
  const doUndo = () => {
    const last = undo[undo.length - 1];
    if (!last) return;
    setUndo(undo.slice(0, -1));
    setEditing(null);
    onChange(copyOf(last));
  };
  const resetModes = (which: CalendarMode[]) => {
    remember();
    const next = copyOf(colors);
    for (const m of which) next[m] = {};
    setEditing(null);
    setConfirmReset(false);
    onChange(next);
  };

  const reading = useMemo(() => {
    if (importText.trim() === "") return null;
    try {
      return validateDesign(importText);
    } catch {
      return { ok: false as const, error: DESIGN_ERRORS.unreadable };
    }
  }, [importText]);
  const imported: ImportedDesign | null = reading?.ok ? reading.design : null;
  const design = useMemo(() => buildDesign(exportName, colors, scope, new Date()), [exportName, colors, scope]);
  const exportCount = Object.keys(design.colors.light).length + Object.keys(design.colors.dark).length;
  const code = useMemo(() => encodeDesign(design), [design]);

  const applyImported = () => {
    if (!imported) return;
    remember();
    onChange(applyDesign(colors, imported.colors, applyMode));
    setEditing(null);
    setShare(null);
    setImportText("");
    setNotice(appliedNotice(imported, mode));
  };
  const saveFile = async () => {
    setDialogError(null);
    try {
      const path = await invoke<string | null>("plugin:dialog|save", {
        options: { defaultPath: designFileName(design.name), filters: [{ name: "Calendar design", extensions: ["json"] }] },
      });
      if (!path) return;
      await invoke("plugin:fs|write_file", { path, data: designFileText(buildDesign(exportName, colors, scope, new Date())), options: { create: true } });
      setSavedTo(path);
    } catch (e) {
      setDialogError(errorText(e) || "The design couldn't be saved.");
    }
  };
  const openFile = async () => {
    setDialogError(null);
    try {
      const path = await invoke<string | null>("plugin:dialog|open", {
        options: { multiple: false, directory: false, filters: [{ name: "Calendar design", extensions: ["json", "txt"] }] },
      });
      if (!path) return;
      setImportText(await invoke<string>("plugin:fs|read_text_file", { path }));
    } catch (e) {
      setDialogError(errorText(e) || "That file couldn't be opened.");
    }
  };
  const paste = async () => {
    setDialogError(null);
    try {
      const text = await navigator.clipboard.readText();
      if (text.trim() === "") setDialogError("There's nothing on the clipboard to paste.");
      else setImportText(text);
    } catch {
      setDialogError("This device won't let the app read the clipboard — paste into the box instead.");
    }
  };
  const copyCode = async () => {
    setDialogError(null);
    if (await copyText(code)) setCopied(true);
    else setDialogError("Couldn't reach the clipboard — select the code below and copy it by hand.");
  };

  if (!open) return null;

  const iconButton = (title: string, onClick: () => void, label: string, disabled = false) => (
    <button type="button" title={title} onClick={onClick} disabled={disabled} style={ui.button(false, disabled)}>{label}</button>
  );
  const importPreviewTheme = imported ? buildCalendarTheme(baseTheme, darkMode, true, applyDesign(colors, imported.colors, applyMode)) : null;

  const controls = (
    <div className="designer-controls" style={{ display: "flex", flexDirection: "column", gap: 12, padding: isMobile ? 12 : 16, overflowY: isMobile ? "visible" : "auto", minHeight: 0 }}>
      <div className="designer-mode-card" style={{ background: ui.card, border: `1px solid ${ui.border}`, borderRadius: 12, padding: 12, display: "flex", gap: 10, alignItems: "center", justifyContent: "space-between", flexWrap: "wrap" }}>
        <div style={{ minWidth: 0 }}>
          <div>Editing <strong>{mode} mode</strong></div>
          <div style={{ fontSize: 12, color: ui.faded, marginTop: 2 }}>
            {count === 0 ? "Nothing customized yet — every color is inherited." : `${count} ${plural(count, "color", "colors")} customized. Light and dark mode are kept separate.`}
          </div>
        </div>
        <button
          type="button" title={`Switch the app to ${otherMode} mode and edit its colors`} style={ui.button(false)}
          onClick={() => {
            setEditing(null);
            props.onToggleMode();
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

  const preview = (
    <div className="designer-preview" style={{ display: "flex", flexDirection: "column", gap: 10, padding: isMobile ? 12 : 16, minHeight: 0, minWidth: 0, ...(isMobile ? { height: "46vh", boxSizing: "border-box" } : {}) }}>
      <SceneStrip scene={scene} onScene={setScene} b={ui.chip} />
      <div style={{ flex: 1, minHeight: 0 }}>
        <CalendarPreview theme={theme} scene={scene} />
      </div>
      <div style={{ fontSize: 12, color: ui.faded }}>{`Live preview — the Calendar tab as it will look in ${mode} mode.`}</div>
    </div>
  );

  const radio = (name: string, value: string, checked: boolean, onPick: () => void, label: string) => (
    <label style={{ display: "flex", alignItems: "center", gap: 6, fontSize: 13, cursor: "pointer" }}>
      <input type="radio" name={name} value={value} checked={checked} onChange={onPick} />
      {label}
    </label>
  );

  const shareDialog = share && (
    <div className="designer-share" style={{ position: "fixed", inset: 0, background: baseTheme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center", zIndex: 2, padding: 16 }}>
      <div role="dialog" aria-label="Share a design" style={{ background: ui.bg, color: ui.text, border: `1px solid ${ui.border}`, borderRadius: 14, width: "100%", maxWidth: 560, maxHeight: "90vh", overflowY: "auto", padding: 16, display: "flex", flexDirection: "column", gap: 12, boxSizing: "border-box" }}>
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
              {exportCount === 0
                ? "Nothing to export yet — every color in this selection is still inherited."
                : `${exportCount} ${plural(exportCount, "color", "colors")} will travel with this design. Colors left on “Default” aren't included, so they keep following whoever opens it.`}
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

  return (
    <div className="calendar-designer" role="dialog" aria-label="Custom Calendar" style={{ position: "fixed", inset: 0, zIndex: 1000, background: ui.bg, color: ui.text, display: "flex", flexDirection: "column", fontFamily: "sans-serif" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "10px 16px", borderBottom: `1px solid ${ui.border}`, flexWrap: "wrap" }}>
        <h2 style={{ margin: 0, fontSize: 18, flex: 1 }}>Custom Calendar</h2>
        {iconButton("Send this design to someone, or load one you were sent", () => setShare("export"), "Share")}
        {iconButton("Undo the last change", doUndo, "Undo", undo.length === 0)}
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
      {shareDialog}
    </div>
  );
}
