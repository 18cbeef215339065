// The Sync screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type SyncTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function SyncTab(props: SyncTabProps) {
  return <ScreenPanel title="Sync" theme={props.theme} />;
}
