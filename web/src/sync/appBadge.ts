// The application badge: the sum of the Sync, Upload and report counts, one update at a time.
import { invoke, osInfo } from "../shared/bridge";

export async function checkBadgePermission(): Promise<void> {
  try {
    const granted = await invoke<boolean>("plugin:notification|is_permission_granted");
    console.log("[Badge] notification permission granted?", granted);
    if (granted !== true) console.log("[Badge] requestPermission() result:", await invoke("plugin:notification|request_permission"));
  } catch (e) {
    console.warn("[Badge] permission check/request threw:", e);
  }
}

let chain: Promise<void> = Promise.resolve();

async function apply(total: number): Promise<void> {
  const os = osInfo()?.osType ?? osInfo()?.platform ?? "";
  if (os === "android") return;
  // No value clears the badge rather than showing 0.
  const value = total > 0 ? total : null;
  try {
    if (os === "ios") {
      await invoke("set_app_badge", { count: total });
      console.log("[Badge] set to", value, "native command");
    } else {
      await invoke("plugin:window|set_badge_count", { count: value });
      console.log("[Badge] set to", value, "window API");
    }
  } catch (e) {
    console.warn("[Badge] set failed for", value, e);
  }
}

// Queued behind the previous update so that the writes keep the order of the changes.
export function setAppBadge(count: number): Promise<void> {
  const n = Math.max(0, Math.floor(count));
  chain = chain.then(() => apply(n));
  return chain;
}
