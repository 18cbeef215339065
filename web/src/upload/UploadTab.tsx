// The Upload screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type UploadTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function UploadTab(props: UploadTabProps) {
  return <ScreenPanel title="Upload" theme={props.theme} />;
}
