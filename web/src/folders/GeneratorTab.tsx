// The Folders screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";

export interface GeneratorTabProps {
  theme: AppTheme;
  // date keys ("YYYY-MM-DD") of the range to generate
  startDate: string;
  setStartDate(day: string): void;
  endDate: string;
  setEndDate(day: string): void;
  selectedPath: string | null;
  setSelectedPath(path: string | null): void;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  store: SettingsStore | null;
  tokenExists: boolean;
}

export default function GeneratorTab(props: GeneratorTabProps) {
  return <ScreenPanel title="Folders" theme={props.theme} />;
}
