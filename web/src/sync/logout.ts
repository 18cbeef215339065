// Logout from every service: the notification service, then the Google sign-in in the core.
import { errorText } from "../shared/bridge";
import { logoutGoogle } from "../shared/googleAuth";
import { sendLogoutNotice } from "../shared/notifyService";
import { watchPairingPayload } from "./watchPairing";

export interface LogoutHooks {
  setTokenExists(v: boolean): void;
  clearCalEvents(): void;
  clearUploadStatuses(): void;
  alert(text: string): void;
}

// The local sign-in ends whatever the core answers: a session revoked elsewhere (its token file
// already gone) must still be able to log out. A real failure is still shown.
export async function logoutEverywhere(h: LogoutHooks): Promise<void> {
  await sendLogoutNotice();
  let failure: unknown = undefined;
  try {
    await logoutGoogle();
  } catch (e) {
    failure = e;
  }
  h.setTokenExists(false);
  h.clearCalEvents();
  h.clearUploadStatuses();
  void watchPairingPayload(null, true);
  if (failure !== undefined) {
    console.error("❌ Logout failed:", errorText(failure));
    h.alert("❌ Logout failed:\n" + errorText(failure));
  }
}
