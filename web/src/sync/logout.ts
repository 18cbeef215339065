// Logout from every service: the notification service, then the Google sign-in in the core.
import { errorText, invoke } from "../shared/bridge";
import { notifyLogout } from "../shared/notifyService";
import { watchPairingPayload } from "./watchPairing";

export interface LogoutHooks {
  email: string | null;
  machineId: string | null;
  setTokenExists(v: boolean): void;
  clearCalEvents(): void;
  clearUploadStatuses(): void;
  alert(text: string): void;
}

export async function logoutEverywhere(h: LogoutHooks): Promise<void> {
  try {
    if (h.email && h.machineId) {
      try {
        await notifyLogout(h.email, h.machineId);
      } catch (e) {
        console.warn("Notification service logout failed (non-fatal):", e);
      }
    }
    await invoke("logout_google");
    h.setTokenExists(false);
    h.clearCalEvents();
    h.clearUploadStatuses();
    void watchPairingPayload(null, true);
  } catch (e) {
    h.alert("❌ Logout failed:\n" + errorText(e));
  }
}
