// The Files screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type SorterTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function SorterTab(props: SorterTabProps) {
  return <ScreenPanel title="Files" theme={props.theme} />;
}
