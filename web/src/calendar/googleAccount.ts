// The Google sign-in the root runs: the notification service's sign-in page in the browser, the
// core's one-shot loopback receiver for the redirect, and the tokens the redirect carries.
import { errorText, invoke } from "../shared/bridge";
import { writeLocal } from "../shared/localStore";
import { boundMarks } from "../shared/markRuns";
import { EMAIL_KEY, googleSignInUrl } from "../shared/notifyService";
import { maskUrlSecrets } from "../shared/secretMask";

export const FIRST_NAME_KEY = "user_first_name";
export const LAST_NAME_KEY = "user_last_name";
export const NO_SHEET_TEXT = "The system sign-in sheet is not available on this platform";

export interface CallbackFields {
  token: string;
  access: string;
  email: string;
  firstName: string;
  lastName: string;
}

// The query of a callback address: after its first "?" and before any further one.
export function parseCallback(url: string): CallbackFields {
  const q = url.indexOf("?");
  if (q < 0) throw new Error("No query string in callback URL");
  const rest = url.slice(q + 1);
  const end = rest.indexOf("?");
  const params = new URLSearchParams(end < 0 ? rest : rest.slice(0, end));
  const get = (k: string) => params.get(k) ?? "";
  // the names are shown in the header and the chat
  return { token: get("token"), access: get("access"), email: get("email"), firstName: boundMarks(get("firstName")), lastName: boundMarks(get("lastName")) };
}

export interface SignInHooks {
  machineId: string;
  os: string;
  setAuthenticating(v: boolean): void;
  setTokenExists(v: boolean): void;
  setUserName(n: { first: string; last: string }): void;
  // Hands the new tokens to the watch pairing.
  pairWatch(tokens: { refreshToken: string; accessToken: string }): void;
  // Sends the reminder settings to the notification service (not awaited).
  syncSettings(): void;
}

async function callbackAddress(h: SignInHooks): Promise<string> {
  if (h.os === "windows" || h.os === "linux") {
    console.log("Starting Loopback Auth on Port 3456...");
    const target = await invoke<string>("start_oauth_loopback", { authUrl: googleSignInUrl(h.machineId, true) });
    return "http://localhost" + String(target ?? "");
  }
  console.log("Opening secure native modal for session: " + h.machineId);
  throw new Error(NO_SHEET_TEXT);
}

export async function loginToGoogle(h: SignInHooks): Promise<void> {
  h.setAuthenticating(true);
  try {
    const url = await callbackAddress(h);
    console.log("✅ Auth finished! URL Caught:", maskUrlSecrets(url));
    const f = parseCallback(url);
    if (!f.token || !f.access || !f.email) throw new Error("Tokens missing from callback URL");
    writeLocal(EMAIL_KEY, f.email);
    if (f.firstName || f.lastName) {
      writeLocal(FIRST_NAME_KEY, f.firstName);
      writeLocal(LAST_NAME_KEY, f.lastName);
      h.setUserName({ first: f.firstName, last: f.lastName });
    }
    console.log("⏳ Handing the Google tokens to the core...");
    await invoke("save_google_token", { refresh: f.token, access: f.access });
    console.log("✅ Google tokens saved.");
    h.setTokenExists(true);
    h.setAuthenticating(false);
    h.pairWatch({ refreshToken: f.token, accessToken: f.access });
    console.log("⚙️ Syncing the reminder settings...");
    h.syncSettings();
  } catch (e) {
    console.error("❌ Login cancelled or failed:", errorText(e));
    h.setAuthenticating(false);
  }
}
