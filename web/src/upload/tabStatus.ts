// How the tab shows the state of things: the connection in the header, the marks of today's
// shoots and the lines of the log.
import type { AppTheme } from "../shared/theme";
import type { ChecklistRow } from "./tracker";
import type { LogEntry } from "./uploadSession";

export const RED = "#ef4444";
export const GREEN = "#22c55e";
export const AMBER = "#f59e0b";

// A batch that lost the server shows as reconnecting even while the tab still counts as connected;
// one waiting for a server that sends nothing keeps the host's name beside an amber dot.
export function connectionLook(state: { connected: boolean; linkDown: boolean; reconnecting: boolean; host: string; waiting?: boolean }, theme: AppTheme): { text: string; dot: string } {
  const { connected, linkDown, reconnecting, host } = state;
  if (connected && !linkDown) return { text: host, dot: state.waiting ? AMBER : GREEN };
  if (reconnecting || linkDown) return { text: "Reconnecting...", dot: AMBER };
  return { text: "Not Connected", dot: theme.tabInactive };
}

export function markColour(mark: ChecklistRow["mark"], theme: AppTheme): string {
  return mark === "check" ? GREEN : mark === "no" ? RED : mark === "some" ? theme.highlight : mark === "idle" ? theme.tabInactive : AMBER;
}

export const logColour = (type: LogEntry["type"]): string | undefined => (type === "error" ? RED : type === "success" ? GREEN : undefined);
