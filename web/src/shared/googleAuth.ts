// The page's side of the Google token: the rejected-token test, the saved tokens, the access-token
// refresh the core runs, and the calendar listing that refreshes once.
// No token or client secret ever reaches the console or an error text.
import { errorText, invoke } from "./bridge";

export const SESSION_EXPIRED_TEXT = "Session expired. Please sign in again.";
export const GOOGLE_UNREACHABLE_TEXT = "Couldn't reach Google just now. Please try again.";
const NO_TOKEN_TEXT = "No token found.";

// Only a rejected sign-in is one: a 403 (a rate limit, a missing permission) is Google refusing the
// request, which a new access token cannot change.
const AUTH_WORDS = ["token", "auth", "expired", "invalid_grant", "unauthorized", "unauthenticated"];
// The status code counts only as a number of its own: a port 55401 or a 4011-byte answer is no refusal.
const AUTH_CODES = /(^|[^0-9])401([^0-9]|$)/;
// The core's text for a request Google refused (any 403 but a rate limit), and for limits and
// outages that outlasted its retries; Google's own message in them may mention authentication.
const GOOGLE_REFUSALS = ["Google refused the request: ", "Google is limiting requests or unavailable just now"];

export function isAuthError(e: unknown): boolean {
  const t = errorText(e);
  if (t.includes("GOOGLE_AUTH_REVOKED")) return true;
  if (GOOGLE_REFUSALS.some((r) => t.includes(r))) return false;
  const l = t.toLowerCase();
  return AUTH_WORDS.some((w) => l.includes(w)) || AUTH_CODES.test(t);
}

// A rejection of a token that has just been renewed: the revoked text or a 401, not the other
// sign-in words (a core text about the token request itself).
export function isRejectedAfterRefresh(e: unknown): boolean {
  const t = errorText(e);
  if (t.includes("GOOGLE_AUTH_REVOKED")) return true;
  if (GOOGLE_REFUSALS.some((r) => t.includes(r))) return false;
  return AUTH_CODES.test(t);
}

export interface StoredTokens {
  refreshToken: string;
  accessToken: string | null;
}

// The core's token file as the core answers it. The parser's own message would quote the text.
async function readTokenFile(): Promise<unknown> {
  const text = String(await invoke<string>("read_token_file"));
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error("the token file's text is not JSON");
  }
}

// The first saved entry with a refresh token; null when there is none. A failed read throws.
export async function readStoredGoogleTokens(): Promise<StoredTokens | null> {
  const list = await readTokenFile();
  if (!Array.isArray(list)) return null;
  for (const entry of list) {
    const token = (entry as { token?: { refresh_token?: unknown; access_token?: unknown } } | null)?.token;
    if (typeof token?.refresh_token === "string" && token.refresh_token !== "") {
      return { refreshToken: token.refresh_token, accessToken: typeof token.access_token === "string" ? token.access_token : null };
    }
  }
  return null;
}

// Deletes the core's token file. A file already gone counts as logged out; other failures throw.
export async function logoutGoogle(): Promise<void> {
  try {
    await invoke("logout_google");
  } catch (e) {
    if (errorText(e) !== NO_TOKEN_TEXT) throw e;
  }
}

export type RefreshResult = "refreshed" | "transient" | "revoked";

// The build's OAuth client identifier and secret, as the core hands them over (only to take the
// secret out of a problem report).
export async function googleClientCredentials(): Promise<{ clientId: string; clientSecret: string }> {
  const creds = await invoke<unknown>("get_google_credentials");
  const [clientId, clientSecret] = Array.isArray(creds) ? creds.map((v) => (typeof v === "string" ? v : "")) : ["", ""];
  return { clientId: clientId ?? "", clientSecret: clientSecret ?? "" };
}

// The core renews the access token with its own client settings (credentials.json), so the page
// and the calendar commands can never disagree on the client. Only Google's refusal of the refresh
// token itself (the revoked text) ends the session; a refused client or an unreachable endpoint
// keeps it.
export async function refreshGoogleAccessToken(): Promise<RefreshResult> {
  let stored: StoredTokens | null;
  try {
    stored = await readStoredGoogleTokens();
  } catch (e) {
    console.warn("[GoogleAuth] Could not read token.json:", errorText(e));
    return "transient";
  }
  if (!stored) {
    console.warn("[GoogleAuth] No refresh token on disk — re-login required.");
    return "revoked";
  }
  try {
    await invoke("refresh_google_token");
  } catch (e) {
    const t = errorText(e);
    if (t.includes("GOOGLE_AUTH_REVOKED")) {
      console.warn("[GoogleAuth] Google rejected the refresh: " + t);
      return "revoked";
    }
    console.warn("[GoogleAuth] Refresh failed for now:", t);
    return "transient";
  }
  console.log("[GoogleAuth] Access token refreshed.");
  return "refreshed";
}

// Told when a listing finds the session revoked, so the root shows the user as signed out.
const sessionEndedListeners = new Set<() => void>();
export function onGoogleSessionEnded(listener: () => void): () => void {
  sessionEndedListeners.add(listener);
  return () => {
    sessionEndedListeners.delete(listener);
  };
}

// The calendar listing for screens that fetch their own days: a rejected token is refreshed once.
export async function fetchCalendarJson(start: string, end: string): Promise<string> {
  try {
    return await invoke<string>("fetch_calendar_json", { start, end });
  } catch (e) {
    if (!isAuthError(e)) throw e;
  }
  console.log("🔄 Access token rejected. Attempting silent refresh...");
  let r = await refreshGoogleAccessToken();
  if (r === "refreshed") {
    try {
      return await invoke<string>("fetch_calendar_json", { start, end });
    } catch (e) {
      // Google rejects the token it has just issued: the session is over.
      if (!isRejectedAfterRefresh(e)) throw e;
      r = "revoked";
    }
  }
  if (r === "transient") throw new Error(GOOGLE_UNREACHABLE_TEXT);
  try {
    await logoutGoogle();
  } catch {
    // the session is over either way
  }
  for (const l of [...sessionEndedListeners]) l();
  throw new Error(SESSION_EXPIRED_TEXT);
}

// At start with a token saved: the read brings an older or damaged file to the current form.
export async function upgradeGoogleTokenFile(): Promise<void> {
  try {
    await readTokenFile();
  } catch (e) {
    console.warn("[GoogleAuth] Token upgrade skipped:", errorText(e));
  }
}
