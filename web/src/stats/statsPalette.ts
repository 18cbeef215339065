// The statistics screen's own colours, on top of the base theme.
import type { AppTheme } from "../shared/theme";

export interface StatsPalette {
  bg: string;
  card: string;
  border: string;
  text: string;
  accent: string;
  success: string;
  warning: string;
  standard: string;
  luxury: string;
  addon: string;
  red: string;
  label: string;
  grid: string;
  font: string;
}

export function statsPalette(theme: AppTheme): StatsPalette {
  return {
    bg: theme.bg,
    card: theme.cardBg,
    border: theme.borderColor,
    text: theme.text,
    accent: theme.highlight,
    success: "#2ea043",
    warning: "#d29922",
    standard: "#4A5568",
    luxury: "#bc8cff",
    addon: "#ff9f43",
    red: "#f85149",
    label: "#8b949e",
    grid: "rgba(139, 148, 158, 0.18)",
    font: "'Courier New', Courier, monospace",
  };
}
