// The Settings screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type SettingsTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function SettingsTab(props: SettingsTabProps) {
  return <ScreenPanel title="Settings" theme={props.theme} />;
}
