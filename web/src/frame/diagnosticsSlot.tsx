// The place where the diagnostics side (developer console, What's New) joins the frame.
// The page's entry registers its components before the first render; until then the console tab
// shows a neutral panel and no What's New modal is drawn.
import type { ComponentType, ReactNode } from "react";
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";

export interface DevConsoleProps {
  theme: AppTheme;
  isMobile: boolean;
}

export interface WhatsNewHostProps {
  version: string;
  isFreshInstall: boolean;
  isMobile: boolean;
  theme: AppTheme;
}

export interface DiagnosticsComponents {
  DevConsole: ComponentType<DevConsoleProps>;
  // Draws the What's New modal above the frame when it has an entry to show, else nothing.
  WhatsNew: ComponentType<WhatsNewHostProps> | null;
}

function DefaultConsole({ theme }: DevConsoleProps): ReactNode {
  return <ScreenPanel title="Console" theme={theme} />;
}

let current: DiagnosticsComponents = { DevConsole: DefaultConsole, WhatsNew: null };

export function registerDiagnostics(parts: Partial<DiagnosticsComponents>): void {
  current = { ...current, ...parts };
}

export function diagnostics(): DiagnosticsComponents {
  return current;
}
