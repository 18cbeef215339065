// The Google account as the frame sees it: the sign-in, the token refresh and the error test.
// The core's Google commands and the notification service's sign-in page are not part of this
// build yet, so the sign-in and the refresh say so instead of pretending to work.
import { errorText } from "../shared/bridge";
import { readSavedTokenEntry } from "../shared/savedToken";

export const GOOGLE_UNAVAILABLE = "Google sign-in is not available in this build.";

export function isAuthError(e: unknown): boolean {
  const t = errorText(e);
  if (t.includes("GOOGLE_AUTH_REVOKED")) return true;
  const l = t.toLowerCase();
  return ["token", "auth", "expired", "401", "403", "forbidden", "invalid_grant", "unauthorized", "unauthenticated"].some((w) => l.includes(w));
}

export type RefreshOutcome = "renewed" | "revoked" | "transient";

export async function refreshGoogleAccessToken(): Promise<RefreshOutcome> {
  console.warn("Google token refresh skipped: " + GOOGLE_UNAVAILABLE);
  return "transient";
}

// A token entry written by an older build (a refresh token without an expiry) is refreshed once
// so that the file is rewritten in the current form.
export async function upgradeGoogleTokenFile(): Promise<void> {
  try {
    const entry = await readSavedTokenEntry();
    if (entry && typeof entry.refresh_token === "string" && entry.expires_at === undefined && entry.expiry === undefined) {
      await refreshGoogleAccessToken();
    }
  } catch {
    // no token file, or one this build cannot read: nothing to upgrade
  }
}

export interface SignInHooks {
  machineId: string;
  os: string;
  reminders(): Record<string, unknown>;
  setAuthenticating(v: boolean): void;
  setTokenExists(v: boolean): void;
  setUserName(n: { first: string; last: string }): void;
}

export async function loginToGoogle(h: SignInHooks): Promise<void> {
  h.setAuthenticating(true);
  try {
    console.warn(GOOGLE_UNAVAILABLE);
  } finally {
    h.setAuthenticating(false);
  }
}
