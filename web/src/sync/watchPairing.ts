// Hands the Google sign-in to a paired watch. Only the phone build can pair one; elsewhere the core
// refuses and the refusal is only a warning.
import { invoke } from "../shared/bridge";
import { readStoredGoogleTokens } from "../shared/googleAuth";

export interface PairingTokens {
  refreshToken?: string;
  accessToken?: string;
}

async function savedAccessToken(): Promise<string | undefined> {
  try {
    return (await readStoredGoogleTokens())?.accessToken ?? undefined;
  } catch {
    return undefined;
  }
}

export async function watchPairingPayload(tokens: PairingTokens | null, clearGoogleToken = false): Promise<void> {
  try {
    let accessToken = tokens?.accessToken;
    if (accessToken === undefined && !clearGoogleToken) accessToken = await savedAccessToken();
    const payload = JSON.stringify({
      refreshToken: tokens?.refreshToken ?? null,
      accessToken: accessToken ?? null,
      clearGoogleToken,
      syncedAt: Date.now(),
    });
    await invoke("pair_watch", { payload });
  } catch (e) {
    console.warn("⌚ Watch pairing sync skipped:", e);
  }
}
