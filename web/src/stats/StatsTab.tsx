// The Stats screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";

export interface StatsTabProps {
  theme: AppTheme;
  isMobile: boolean;
  tokenExists: boolean;
  fetchCalendar(silent?: boolean): Promise<void>;
}

export default function StatsTab(props: StatsTabProps) {
  return <ScreenPanel title="Stats" theme={props.theme} />;
}
