// The designer's own look, from the app theme: surfaces, inputs, buttons and chips.
import type { CSSProperties } from "react";
import type { AppTheme } from "../shared/theme";

export interface Ui {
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

export function makeUi(t: AppTheme, darkMode: boolean): Ui {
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
