// The Upload screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";

export interface UploadTabProps {
  theme: AppTheme;
  conflictAction: string;
  uploadSpeedLimit: number;
  downloadSpeedLimit: number;
}

export default function UploadTab(props: UploadTabProps) {
  return <ScreenPanel title="Upload" theme={props.theme} />;
}
