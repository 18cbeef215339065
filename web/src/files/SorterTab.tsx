// The Files screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";

export interface SorterTabProps {
  theme: AppTheme;
  // the Calendar tab's colours, for the shoot's status chips
  calendarTheme: AppTheme & Record<string, string>;
  isMobile: boolean;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  numberVideosInOrder: boolean;
  defaultExposure: string;
  baseOutputFolder: string;
  rawMediaFolder: string;
  // the automatic cleanup's notice
  showCleanupNotice: boolean;
  outputCleanupAge: string;
  mediaCleanupAge: string;
  trashCleanupAge: string;
  onDismissCleanupNotice(): void;
  onSnoozeCleanupNotice(): void;
  onOpenCleanupSettings(): void;
}

export default function SorterTab(props: SorterTabProps) {
  return <ScreenPanel title="Files" theme={props.theme} />;
}
