// Colour and shape tokens every screen draws with, in a dark and a light variant.

export interface AppTheme {
  bg: string;
  text: string;
  footerBg: string;
  borderColor: string;
  inputBg: string;
  inputBorder: string;
  tabInactive: string;
  cardBg: string;
  cardHover: string;
  highlight: string;
  modalOverlay: string;
  radiusSm: string;
  radiusMd: string;
  radiusLg: string;
  shadowCard: string;
  sidebarBg: string;
  sidebarActiveBg: string;
  sidebarIconInactive: string;
  accent: string;
  statusSafe: string;
  statusWarning: string;
  statusDanger: string;
}

const BLUE = "#007bff";

const SHARED = {
  highlight: BLUE,
  modalOverlay: "rgba(0, 0, 0, 0.7)",
  radiusSm: "8px",
  radiusMd: "12px",
  radiusLg: "18px",
  sidebarActiveBg: BLUE,
  accent: BLUE,
  statusSafe: "#27ae60",
  statusWarning: "#f1c40f",
  statusDanger: "#e74c3c",
} as const;

const DARK: AppTheme = {
  ...SHARED,
  bg: "#1e1e1e",
  text: "#e0e0e0",
  footerBg: "#252526",
  borderColor: "#444444",
  inputBg: "#333333",
  inputBorder: "#555",
  tabInactive: "#888",
  cardBg: "#2d2d30",
  cardHover: "#3e3e42",
  shadowCard: "0 4px 16px rgba(0, 0, 0, 0.4)",
  sidebarBg: "#181818",
  sidebarIconInactive: "#6e6e73",
};

const LIGHT: AppTheme = {
  ...SHARED,
  bg: "#ffffff",
  text: "#333333",
  footerBg: "#f5f5f7",
  borderColor: "#e0e0e0",
  inputBg: "#fff",
  inputBorder: "#ccc",
  tabInactive: "#999",
  cardBg: "#ffffff",
  cardHover: "#f0f0f0",
  shadowCard: "0 4px 16px rgba(0, 0, 0, 0.08)",
  sidebarBg: "#f0f0f2",
  sidebarIconInactive: "#8e8e93",
};

// A fresh object each call, so a screen that mutates its copy cannot change another's.
export function baseTheme(darkMode: boolean): AppTheme {
  return { ...(darkMode ? DARK : LIGHT) };
}

// Variables the shared stylesheet reads from the frame's outermost element.
export function themeStyleVariables(theme: AppTheme, darkMode: boolean): Record<string, string> {
  return {
    "--btn-bg": darkMode ? "#3e3e42" : "#f0f0f0",
    "--btn-hover": darkMode ? "#505055" : "#e0e0e0",
    "--theme-text": theme.text,
    "--theme-border": theme.borderColor,
    "--theme-input-bg": theme.inputBg,
    "--theme-input-border": theme.inputBorder,
    "--card-bg": theme.cardBg,
    "--card-hover": theme.cardHover,
    "--calendar-invert": darkMode ? "invert(1)" : "none",
    "--sidebar-hover-bg": darkMode ? "rgba(255,255,255,0.08)" : "rgba(0,0,0,0.06)",
    "--sidebar-hover-color": darkMode ? "#ffffff" : theme.text,
    "--sidebar-icon-inactive": theme.sidebarIconInactive,
    "--sidebar-active-bg": theme.sidebarActiveBg,
    "--shadow-card": theme.shadowCard,
    "--focus-ring": darkMode ? "#4da3ff" : "#0056b3",
  };
}
