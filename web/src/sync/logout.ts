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

export async function logoutEverywhere(h: LogoutHooks): Promise<void> {
  await sendLogoutNotice();
  try {
    await logoutGoogle();
    h.setTokenExists(false);
    h.clearCalEvents();
    h.clearUploadStatuses();
    void watchPairingPayload(null, true);
  } catch (e) {
    console.error("❌ Logout failed:", errorText(e));
    h.alert("❌ Logout failed:\n" + errorText(e));
  }
}
