// Whether desktop notifications may be shown, asked for once when undecided.
import { invoke } from "./bridge";

type WebPermission = "default" | "granted" | "denied";

function webNotification(): { permission: WebPermission; requestPermission(): Promise<WebPermission> } | null {
  const n = (globalThis as { Notification?: unknown }).Notification;
  return n && typeof n === "function" ? (n as unknown as { permission: WebPermission; requestPermission(): Promise<WebPermission> }) : null;
}

// Desktop notifications go through the platform's notification module, which grants exactly when
// a notification server answers on the session bus. The phone build decides in the web view first.
export async function hasNotificationPermission(small: boolean): Promise<boolean> {
  const web = small ? webNotification() : null;
  if (web && web.permission !== "default") return web.permission === "granted";
  try {
    if ((await invoke<boolean>("plugin:notification|is_permission_granted")) === true) return true;
  } catch (e) {
    console.warn("Notification permission check failed:", e);
  }
  try {
    if (web) return (await web.requestPermission()) === "granted";
    return (await invoke<string>("plugin:notification|request_permission")) === "granted";
  } catch (e) {
    console.warn("Notification permission request failed:", e);
    return false;
  }
}
