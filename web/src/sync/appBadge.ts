// The application badge: the sum of the Sync, Upload and report counts, one update at a time.
import { invoke, osInfo } from "../shared/bridge";

export async function checkBadgePermission(): Promise<void> {
  try {
    const granted = await invoke<boolean>("plugin:notification|is_permission_granted");
    if (granted !== true) await invoke("plugin:notification|request_permission");
  } catch (e) {
    console.warn("[Badge] notification permission check failed:", e);
  }
}

let chain: Promise<void> = Promise.resolve();

async function apply(count: number): Promise<void> {
  const os = osInfo()?.osType ?? osInfo()?.platform ?? "";
  if (os === "android") return;
  try {
    if (os === "ios") await invoke("set_app_badge", { count });
    else await invoke("plugin:window|set_badge_count", { count: count > 0 ? count : null });
  } catch (e) {
    console.warn("[Badge] could not set the badge to", count, e);
  }
}

// Queued behind the previous update so that the last count always wins.
export function setAppBadge(count: number): Promise<void> {
  const n = Math.max(0, Math.floor(count));
  chain = chain.then(() => apply(n));
  return chain;
}
