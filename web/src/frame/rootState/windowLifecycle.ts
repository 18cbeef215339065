// What the root does around the window's life: the version it shows, the host's resume ping, the
// screen wake lock during a batch, and the repaint when the window comes back.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { invoke, listen } from "../../shared/bridge";
import { uploadSession } from "../../upload/uploadSession";
import type { LiveSocket } from "../../sync/liveSocket";
import type { TabKey } from "../navigation";

export function useAppVersion(): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    invoke<string>("plugin:app|version").then(
      (v) => setVersion(String(v)),
      (e) => {
        console.error("Failed to get version", e);
        setVersion("?.?.?");
      },
    );
  }, []);
  return version;
}

// Hosts that send a resume ping get a heartbeat back, and the live socket checks its silence.
export function useResumeHeartbeat(liveSocket: MutableRefObject<LiveSocket | null>): void {
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    listen("native-resume-ping", () => {
      invoke("plugin:event|emit", { event: "js-heartbeat" }).catch(() => {});
      liveSocket.current?.checkSilence();
    }).then((u) => (gone ? u() : (off = u)), () => {});
    return () => {
      gone = true;
      off?.();
    };
  }, []);
}

type WakeLockApi = { request(t: "screen"): Promise<{ release(): Promise<void> }> };

// The screen stays on while a batch transfers; the web view may offer no wake lock.
export function useScreenWakeLockDuringBatch(batchActive: boolean): void {
  const wakeRef = useRef<{ lock: { release(): Promise<void> } | null; pending: boolean }>({ lock: null, pending: false });
  useEffect(() => {
    const wl = (navigator as Navigator & { wakeLock?: WakeLockApi }).wakeLock;
    const state = wakeRef.current;
    const acquire = async () => {
      if (!wl || state.lock || state.pending) return;
      state.pending = true;
      try {
        state.lock = await wl.request("screen");
        uploadSession.log("Screen wake lock enabled.", "info");
      } catch {
        // refused or hidden window: tried again when the window shows
      } finally {
        state.pending = false;
      }
    };
    const release = () => {
      const l = state.lock;
      if (!l) return;
      state.lock = null;
      l.release().then(() => uploadSession.log("Screen wake lock released.", "info"), () => {});
    };
    if (!batchActive) {
      release();
      return;
    }
    void acquire();
    const onVisible = () => {
      if (document.visibilityState === "visible") void acquire();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      release();
    };
  }, [batchActive]);
}

export interface RepaintInputs {
  tokenExists: boolean;
  activeTab: TabKey;
  activeTabRef: MutableRefObject<TabKey>;
  currentWeekStart: Date;
  fetchCalendar(silent?: boolean): unknown;
}

// Away this long (hidden or without the focus) before a return lists the calendar again: the
// focus coming back from one of the program's own dialogs is no return from the background.
export const RESUME_LISTING_AWAY_MS = 10_000;
export const RESUME_LISTING_DELAY_MS = 1500;

// WebKit can come back from the background with a stale surface: repaint, then list the calendar
// again if it shows, once for the events of one return.
export function useRepaintOnResume(p: RepaintInputs): void {
  const { tokenExists, activeTab, activeTabRef, currentWeekStart, fetchCalendar } = p;
  useEffect(() => {
    let awaySince: number | null = null;
    let listing: ReturnType<typeof setTimeout> | undefined;
    const away = () => {
      if (awaySince === null) awaySince = Date.now();
    };
    const repaint = () => {
      const wasAway = awaySince !== null && Date.now() - awaySince >= RESUME_LISTING_AWAY_MS;
      awaySince = null;
      const root = document.documentElement;
      root.style.transform = "translateZ(0)";
      requestAnimationFrame(() => {
        root.style.transform = "";
        const body = document.body;
        const display = body.style.display;
        body.style.display = "none";
        void body.offsetHeight;
        body.style.display = display;
      });
      if (!wasAway || listing !== undefined) return;
      listing = setTimeout(() => {
        listing = undefined;
        if (tokenExists && activeTabRef.current === "calendar") fetchCalendar(true);
      }, RESUME_LISTING_DELAY_MS);
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") repaint();
      else away();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", repaint);
    window.addEventListener("blur", away);
    window.addEventListener("pagehide", away);
    window.addEventListener("pageshow", repaint);
    return () => {
      clearTimeout(listing);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", repaint);
      window.removeEventListener("blur", away);
      window.removeEventListener("pagehide", away);
      window.removeEventListener("pageshow", repaint);
    };
  }, [tokenExists, activeTab, currentWeekStart, fetchCalendar]);
}
