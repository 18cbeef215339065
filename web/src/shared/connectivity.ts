// Online state, the developer's network override, the platform test, the listing's race against a
// slow connection and the retry behind the offline banner.
import { invoke, osInfo } from "./bridge";

export type NetworkOverride = "offline" | "slow" | null;

const OVERRIDE_KEY = "dev_force_offline";

function readStoredOverride(): NetworkOverride {
  try {
    const v = window.localStorage.getItem(OVERRIDE_KEY);
    return v === "offline" || v === "slow" ? v : null;
  } catch {
    return null;
  }
}

let override: NetworkOverride = typeof window === "undefined" ? null : readStoredOverride();
const listeners = new Set<() => void>();

export function getNetworkOverride(): NetworkOverride {
  return override;
}

export function isNetworkOverridden(): boolean {
  return override !== null;
}

export function isOnline(): boolean {
  if (override === "offline") return false;
  return typeof navigator === "undefined" ? true : navigator.onLine;
}

export function setNetworkOverride(value: NetworkOverride): void {
  if (value === override) return;
  const wasOnline = isOnline();
  override = value;
  try {
    if (value === null) window.localStorage.removeItem(OVERRIDE_KEY);
    else window.localStorage.setItem(OVERRIDE_KEY, value);
  } catch {
    // the in-memory value still holds for this run
  }
  for (const l of [...listeners]) l();
  const nowOnline = isOnline();
  if (nowOnline !== wasOnline) window.dispatchEvent(new Event(nowOnline ? "online" : "offline"));
}

export function subscribeNetworkOverride(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function describeNetworkOverride(): string {
  if (override === "offline") return "FORCED OFFLINE (no connection)";
  if (override === "slow") return "FORCED SLOW (poor connection)";
  return "off (using the real network state)";
}

// Re-reads the stored override; for tests that change local storage between cases.
export function reloadNetworkOverrideForTests(): void {
  override = readStoredOverride();
  listeners.clear();
}

export function isMobilePlatform(): boolean {
  const os = osInfo();
  const type = os?.osType || os?.platform;
  if (type) return type === "ios" || type === "android";
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (/iPad|iPhone|iPod|Android/.test(ua)) return true;
  return ua.includes("Macintosh") && (navigator.maxTouchPoints ?? 0) > 0;
}

export function isOfflineModeFrom(s: { overridden: boolean; isMobile: boolean; online: boolean; slowNetwork: boolean }): boolean {
  return s.overridden || (s.isMobile && (!s.online || s.slowNetwork));
}

export type ConnectionRetry = "idle" | "checking" | "failed";

export const LISTING_TIMEOUT_MS = 8000;
export const OVERRIDE_RETRY_MS = 600;
export const SLOW_NETWORK = "SLOW_NETWORK";

// The core's calendar listing, or SLOW_NETWORK after 8 s; a late answer is ignored (the core call
// is not cancelled).
export async function raceListing(start: string, end: string): Promise<string> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(SLOW_NETWORK)), LISTING_TIMEOUT_MS);
  });
  try {
    return await Promise.race([invoke<string>("fetch_calendar_json", { start, end }), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export const isSlowNetwork = (e: unknown) => e instanceof Error && e.message === SLOW_NETWORK;

export interface RetryHooks {
  getState(): ConnectionRetry;
  setState(s: ConnectionRetry): void;
  setOnline(v: boolean): void;
  clearSlowNetwork(): void;
  todayKey(): string;
  isAuthError(e: unknown): boolean;
  fetchCalendar(): void;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// The retry behind the Calendar tab's offline banner: today's listing is the probe.
export async function runConnectionRetry(h: RetryHooks): Promise<void> {
  if (h.getState() === "checking") return;
  h.setState("checking");
  h.setOnline(isOnline());
  if (isNetworkOverridden()) {
    console.warn('🚧 Connection retry is a no-op while the network override is on — run ', '"offline off"', " in the Dev Console.");
    await wait(OVERRIDE_RETRY_MS);
    h.setState("failed");
    return;
  }
  const day = h.todayKey();
  try {
    await raceListing(day, day);
  } catch (e) {
    if (isSlowNetwork(e) || !h.isAuthError(e)) {
      console.log("🔌 Connection retry failed — still offline.");
      h.setState("failed");
      return;
    }
  }
  console.log("🔌 Connection retry succeeded — leaving offline mode.");
  h.setOnline(true);
  h.clearSlowNetwork();
  h.setState("idle");
  h.fetchCalendar();
}
