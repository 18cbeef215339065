// The colours a report window draws with: the base theme without the sidebar's, so that the crash
// screen's fixed theme fits too.
import type { AppTheme } from "../../shared/theme";

export type ReportTheme = Omit<AppTheme, "sidebarBg" | "sidebarActiveBg" | "sidebarIconInactive">;
