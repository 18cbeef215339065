// The Stats screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type StatsTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function StatsTab(props: StatsTabProps) {
  return <ScreenPanel title="Stats" theme={props.theme} />;
}
