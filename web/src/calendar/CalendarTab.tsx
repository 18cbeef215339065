// The Calendar screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";

export type CalendarTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function CalendarTab(props: CalendarTabProps) {
  return <ScreenPanel title="Calendar" theme={props.theme} />;
}
