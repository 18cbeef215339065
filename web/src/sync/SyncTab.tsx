// The Sync screen. It receives what the frame hands it; its subsystem fills it in.
import ScreenPanel from "../shared/ScreenPanel";
import type { AppTheme } from "../shared/theme";

export interface SyncTabProps {
  theme: AppTheme;
  isMobile: boolean;
  isOfflineMode: boolean;
  tokenExists: boolean;
  authenticating: boolean;
  loginToGoogle(): void;
  userEmail: string;
  userName: { first: string; last: string };
  // the phone layout hides the navigation while the composer has the keyboard
  onComposerFocusChange(focused: boolean): void;
}

export default function SyncTab(props: SyncTabProps) {
  return <ScreenPanel title="Sync" theme={props.theme} />;
}
