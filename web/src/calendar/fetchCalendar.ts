// The calendar listing the frame runs for the Calendar and Stats screens.
import { invoke } from "../shared/bridge";
import { getNetworkOverride, isOnline } from "../shared/connectivity";
import { writeLocal } from "../shared/localStore";
import { listedRange } from "../shared/week";
import { isAuthError, refreshGoogleAccessToken } from "./googleAccount";
import { notifyLogout } from "../shared/notifyService";

export const LISTING_TIMEOUT_MS = 8000;
export const LISTING_START_DELAY_MS = 50;
export const CAL_EVENTS_KEY = "cached_cal_events";

export interface CalendarFetchHooks {
  isMobile(): boolean;
  // The latest shown date and view, read when the listing starts (timers start listings too).
  shownDate(): Date;
  view(): string;
  email(): string | null;
  machineId(): string;
  setTokenExists(v: boolean): void;
  setCalLoading(v: boolean): void;
  setSessionExpired(v: boolean): void;
  setSlowNetwork(v: boolean): void;
  setCalEvents(events: unknown[]): void;
  // An applied listing: the upload statuses of its events are fetched next.
  onListed(events: unknown[]): void;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const isSlow = (e: unknown) => e instanceof Error && e.message === "SLOW_NETWORK";

export function createCalendarFetcher(h: CalendarFetchHooks): (silent?: boolean) => Promise<void> {
  let latest = 0;
  let slowEpisodeChecked = false;
  // Overlapping non-silent listings: loading ends with the last of them, not the first.
  let loadingRuns = 0;

  async function signOutRevoked(): Promise<void> {
    const email = h.email();
    if (email) notifyLogout(email, h.machineId()).catch(() => {});
    try {
      await invoke("logout_google");
    } catch (e) {
      console.warn("Google logout after a revoked sign-in failed:", e);
    }
    h.setSlowNetwork(false);
    h.setSessionExpired(true);
    h.setTokenExists(false);
  }

  async function list(retried: boolean): Promise<void> {
    const mine = ++latest;
    const range = listedRange(h.shownDate(), h.view());
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error("SLOW_NETWORK")), LISTING_TIMEOUT_MS);
    });
    let answer: unknown;
    try {
      answer = await Promise.race([invoke<string>("fetch_calendar_json", range), timeout]);
    } catch (e) {
      clearTimeout(timer);
      if (mine !== latest) return;
      // A renewed sign-in lists once more; a revoked one signs out; anything else keeps the state.
      const recover = async (onRenewed?: () => void) => {
        const r = await refreshGoogleAccessToken();
        if (r === "renewed") {
          onRenewed?.();
          if (!retried) await list(true);
        } else if (r === "revoked") await signOutRevoked();
      };
      if (isSlow(e)) {
        h.setSlowNetwork(true);
        if (slowEpisodeChecked) return;
        slowEpisodeChecked = true;
        await recover(() => {
          h.setSlowNetwork(false);
          slowEpisodeChecked = false;
        });
        return;
      }
      if (isAuthError(e)) {
        await recover();
        return;
      }
      console.error("Failed to fetch calendar:", e);
      return;
    }
    clearTimeout(timer);
    h.setSlowNetwork(false);
    slowEpisodeChecked = false;
    if (mine !== latest) return;
    let events: unknown[];
    try {
      const parsed = typeof answer === "string" ? (JSON.parse(answer) as unknown) : answer;
      events = Array.isArray(parsed) ? parsed : [];
    } catch (e) {
      console.error("Failed to fetch calendar:", e);
      return;
    }
    h.setCalEvents(events);
    writeLocal(CAL_EVENTS_KEY, JSON.stringify(events));
    h.onListed(events);
    h.setSessionExpired(false);
  }

  return async function fetchCalendar(silent = false): Promise<void> {
    if ((h.isMobile() && !isOnline()) || getNetworkOverride() === "offline") return;
    let token: boolean;
    try {
      token = (await invoke<boolean>("check_token_exists")) === true;
    } catch (e) {
      console.error("Failed to check the Google sign-in:", e);
      return;
    }
    h.setTokenExists(token);
    if (!token) return;
    if (!silent) {
      loadingRuns++;
      h.setCalLoading(true);
      h.setSessionExpired(false);
    }
    try {
      if (!silent) await wait(LISTING_START_DELAY_MS);
      await list(false);
    } finally {
      if (!silent && --loadingRuns === 0) h.setCalLoading(false);
    }
  };
}
