// One colour's editor: the quick palette, hue, intensity and brightness, the hex box, and the
// way back to the mode's own colour.
import { useEffect, useRef, useState } from "react";
import { contrastColor, hslToHex, isValidHex, rgbToHsl } from "./calendarColors";
import type { CalendarTokenDef } from "./calendarTokens";
import type { Ui } from "./designerUi";

export const QUICK_PALETTE = [
  "#ffffff", "#f5f5f7", "#d1d5db", "#9ca3af", "#4b5563", "#27272a", "#111111", "#000000",
  "#ef4444", "#f97316", "#f59e0b", "#eab308", "#84cc16", "#22c55e", "#10b981", "#14b8a6",
  "#06b6d4", "#0ea5e9", "#3b82f6", "#6366f1", "#8b5cf6", "#a855f7", "#d946ef", "#ec4899",
];

export interface EditorProps {
  token: CalendarTokenDef;
  value: string | undefined;
  fallback: string;
  accent: string;
  ui: Ui;
  onSet(value: string): void;
  onClear(): void;
  onDone(): void;
}

export default function TokenEditor(p: EditorProps) {
  const current = p.value ?? p.fallback;
  // Opened, it takes the focus, so that its Escape is the one that answers; the chosen colour first.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const swatches = box.current?.querySelectorAll<HTMLElement>(".designer-swatch");
    const to = swatches?.[Math.max(0, QUICK_PALETTE.indexOf(p.value ?? ""))];
    to?.focus();
    to?.scrollIntoView?.({ block: "nearest" });
  }, []);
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
    <div
      ref={box}
      className="designer-editor"
      // Escape closes this editor only, not the designer around it; the focus goes back to the swatch.
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        const back = e.currentTarget.closest("[data-token]")?.querySelector<HTMLElement>(".designer-token-swatch");
        p.onDone();
        back?.focus();
      }}
      style={{ padding: 12, margin: "6px 0 10px", border: `1px solid ${p.ui.border}`, borderRadius: 10, background: p.ui.bg, display: "flex", flexDirection: "column", gap: 10 }}>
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
