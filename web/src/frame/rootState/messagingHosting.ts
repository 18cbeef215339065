// The messaging services the root hosts: the live socket, the application badge and the mobile
// device registration.
import { useEffect, useRef, type MutableRefObject } from "react";
import { readLocal } from "../../shared/localStore";
import { osInfo } from "../../shared/bridge";
import { SyncCache } from "../../sync/syncCache";
import { reportUnreadStore } from "../../sync/reports/reportUnreadStore";
import { openLiveSocket, type LiveSocket, type LiveSocketOptions } from "../../sync/liveSocket";
import { checkBadgePermission, setAppBadge } from "../../sync/appBadge";
import { getMachineId, registerDevice } from "../../shared/notifyService";

export interface LiveSocketInputs {
  tokenExists: boolean;
  onCalendarRefresh(): void;
  onUploadStatusChanged: LiveSocketOptions["onUploadStatusChanged"];
  open?: (o: LiveSocketOptions) => LiveSocket;
}

// Open while signed in with a cached e-mail; the ref lets the resume heartbeat ask for a silence check.
export function useLiveSocket(p: LiveSocketInputs, socket: MutableRefObject<LiveSocket | null>): void {
  const hooks = useRef(p);
  hooks.current = p;
  useEffect(() => {
    if (!p.tokenExists) {
      // signed out: the Sync icon, the reports' count and with them the launcher badge go to 0
      SyncCache.signOut();
      reportUnreadStore.userEmail = null;
      void reportUnreadStore.refresh();
      return;
    }
    const email = readLocal("user_email_cache");
    if (!email) return;
    SyncCache.userEmail = email;
    reportUnreadStore.userEmail = email;
    void SyncCache.refreshUnreadCount();
    void reportUnreadStore.refresh();
    const open = hooks.current.open ?? openLiveSocket;
    const s = open({
      email,
      machineId: getMachineId(),
      os: osInfo()?.osType ?? "",
      onCalendarRefresh: () => hooks.current.onCalendarRefresh(),
      onUploadStatusChanged: (id, a) => hooks.current.onUploadStatusChanged(id, a),
    });
    socket.current = s;
    return () => {
      s.close();
      if (socket.current === s) socket.current = null;
    };
  }, [p.tokenExists, socket]);
}

export function useAppBadge(sum: number): void {
  useEffect(() => {
    void checkBadgePermission();
  }, []);
  useEffect(() => {
    void setAppBadge(sum);
  }, [sum]);
}

export function useDeviceRegistration(p: { isMobile: boolean; tokenExists: boolean; online: boolean }): void {
  useEffect(() => {
    if (!p.isMobile || !p.tokenExists || !p.online) return;
    const run = () => {
      const email = readLocal("user_email_cache");
      const token = readLocal("APNS_TOKEN");
      if (!email || !token) return;
      registerDevice(email, getMachineId(), token).then(
        () => console.log("✅ Mobile device registered for notifications."),
        (e: unknown) => console.error("❌ Failed to register mobile device:", e instanceof Error ? e.message : String(e)),
      );
    };
    run();
    window.addEventListener("apns-token", run);
    return () => window.removeEventListener("apns-token", run);
  }, [p.isMobile, p.tokenExists, p.online]);
}
