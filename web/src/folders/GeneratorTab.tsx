// The Folders screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type GeneratorTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function GeneratorTab(props: GeneratorTabProps) {
  return <ScreenPanel title="Folders" theme={props.theme} />;
}
