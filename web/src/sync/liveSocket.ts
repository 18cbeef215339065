// The live connection to the notification service while signed in: auth on every open, a ping
// every 30 s, a reconnect 5 s after any close, and a forced reconnect when it has gone silent.
// The calendar and upload-answer messages reach the frame through the options, the media-upload
// reports the upload tracker, chat traffic and typing the chat store, banners the desktop.
import { liveSocketUrl } from "../shared/notifyService";
import { applyMediaUploadChange, clearUploadTrackerCaches, refreshTodaysShoots } from "../shared/uploadTracker";
import { reportUnreadStore } from "./reports/reportUnreadStore";
import { SyncCache, type LiveMessage } from "./syncCache";
import { showDesktopBanner } from "./desktopBanner";
import { parseOutsideJson } from "../shared/markRuns";

export const PING_MS = 30_000;
export const SILENT_MS = 65_000;
export const RECONNECT_MS = 5_000;

export interface LiveSocketOptions {
  email: string;
  machineId: string;
  os: string;
  onCalendarRefresh(): void;
  onUploadStatusChanged(eventId: string, answers: { floorPlan: unknown; matterport: unknown }): void;
  // Whether the window has focus (banners are only shown in the background).
  hasFocus?: () => boolean;
}

const isChatType = (t: string) => t.startsWith("chat_") || t.startsWith("channel_") || t.startsWith("admins_") || t === "sync_unread_changed";

export interface LiveSocket {
  // Closes the socket when it is open and has been silent too long (it then reconnects).
  checkSilence(): void;
  // Clears the timers and closes without reconnecting.
  close(): void;
}

function setDown(down: boolean): void {
  if (SyncCache.socketDown === down) return;
  SyncCache.socketDown = down;
  SyncCache.emitChange();
}

export function openLiveSocket(o: LiveSocketOptions): LiveSocket {
  let ws: WebSocket | null = null;
  let lastTraffic = 0;
  let ping: ReturnType<typeof setInterval> | undefined;
  let reconnect: ReturnType<typeof setTimeout> | undefined;
  const touch = () => {
    lastTraffic = Date.now();
  };
  const isOpen = () => ws !== null && ws.readyState === WebSocket.OPEN;
  const send = (m: unknown) => {
    try {
      if (isOpen()) ws!.send(JSON.stringify(m));
    } catch {
      // a failed send is retried by nothing; the next open sends auth again
    }
  };

  function handle(m: Record<string, unknown>): void {
    if (m.type === "calendar_refresh") {
      console.log("⚡ LIVE ENGINE: Shoot", String(m.action ?? "").toUpperCase(), m.title ?? "");
      o.onCalendarRefresh();
      // A changed booking can move a shoot: forget the tracker's days and attributions.
      clearUploadTrackerCaches();
      void refreshTodaysShoots();
    } else if (m.type === "media_upload_changed" && typeof m.eventId === "string") {
      applyMediaUploadChange(m);
    } else if (m.type === "upload_status_changed" && typeof m.eventId === "string") {
      o.onUploadStatusChanged(m.eventId, { floorPlan: m.floorPlan ?? null, matterport: m.matterport ?? null });
    }
    if (typeof m.type === "string" && isChatType(m.type)) SyncCache.ingestLiveMessage(m as LiveMessage);
    if (m.type === "sync_unread_changed") void reportUnreadStore.refresh();
    if (m.type === "typing" && typeof m.threadKey === "string" && typeof m.senderEmail === "string")
      SyncCache.ingestTyping({ threadKey: m.threadKey, senderEmail: m.senderEmail });
    if (m.type === "desktop_notification") void showDesktopBanner(m, o.hasFocus);
  }

  function checkSilence(): void {
    if (isOpen() && Date.now() - lastTraffic > SILENT_MS) {
      console.warn("💀 WebSocket looks silently dead (no traffic in a while) — forcing reconnect");
      ws!.close();
    }
  }

  function connect(): void {
    let s: WebSocket;
    try {
      s = new WebSocket(liveSocketUrl());
    } catch {
      console.error("❌ CRITICAL: Failed to initialize WebSocket. CSP blocked?");
      return;
    }
    ws = s;
    touch();
    s.onopen = () => {
      console.log("🔗 Desktop WebSocket Tunnel Established!");
      setDown(false);
      touch();
      send({ type: "auth", email: o.email, machineId: o.machineId, os: o.os });
      if (SyncCache.activeThreadKey) send({ type: "active_thread", threadKey: SyncCache.activeThreadKey });
      clearInterval(ping);
      ping = setInterval(() => {
        checkSilence();
        send({ type: "ping" });
      }, PING_MS);
    };
    s.onmessage = (ev: MessageEvent) => {
      touch();
      let m: unknown;
      try {
        m = parseOutsideJson(String(ev.data));
      } catch {
        console.warn("⚠️ WS Parse Error");
        return;
      }
      if (m !== null && typeof m === "object") handle(m as Record<string, unknown>);
    };
    s.onerror = () => s.close();
    s.onclose = () => {
      console.log("🔌 WebSocket Disconnected. Retrying in 5s...");
      setDown(true);
      clearInterval(ping);
      reconnect = setTimeout(connect, RECONNECT_MS);
    };
  }

  const onVisibility = () => send({ type: document.visibilityState === "hidden" ? "app_backgrounded" : "app_foregrounded" });
  document.addEventListener("visibilitychange", onVisibility);
  const reportActiveThread = (threadKey: string | null) => send({ type: "active_thread", threadKey });
  const sendTyping = (threadKey: string) => send({ type: "typing", threadKey });
  SyncCache.reportActiveThread = reportActiveThread;
  SyncCache.sendTyping = sendTyping;
  connect();

  return {
    checkSilence,
    close() {
      clearTimeout(reconnect);
      clearInterval(ping);
      document.removeEventListener("visibilitychange", onVisibility);
      if (SyncCache.reportActiveThread === reportActiveThread) SyncCache.reportActiveThread = null;
      if (SyncCache.sendTyping === sendTyping) SyncCache.sendTyping = null;
      setDown(false);
      if (ws) {
        ws.onclose = null;
        ws.onerror = null;
        ws.close();
      }
    },
  };
}
