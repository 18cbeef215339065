// The listing of the shown period that the root runs for the Calendar and Stats screens: the race
// against a slow connection, the rejected-token refresh, and the one diagnosis of a slow spell.
import { errorText, invoke } from "../shared/bridge";
import { isNetworkOverridden, isOnline, isSlowNetwork, raceListing } from "../shared/connectivity";
import { isAuthError, isRejectedAfterRefresh, logoutGoogle, refreshGoogleAccessToken } from "../shared/googleAuth";
import { writeLocal } from "../shared/localStore";
import { sendLogoutNotice } from "../shared/notifyService";
import { listedRange } from "../shared/week";
import { outsideAnswer } from "../shared/markRuns";

export const LISTING_START_DELAY_MS = 50;
export const CAL_EVENTS_KEY = "cached_cal_events";

export interface CalendarFetchHooks {
  isMobile(): boolean;
  // The latest shown date and view, read when the body starts (a move meanwhile is honoured).
  shownDate(): Date;
  view(): string;
  setTokenExists(v: boolean): void;
  setCalLoading(v: boolean): void;
  setSessionExpired(v: boolean): void;
  setSlowNetwork(v: boolean): void;
  setCalEvents(events: unknown[]): void;
  // An applied listing: the upload answers of its events are fetched next.
  onListed(events: unknown[]): void;
  // The outcome of the latest listing: the range it covers when applied, null when it failed (the
  // shown list then stays as it was and the tab says so).
  setListingOutcome?(outcome: ListingOutcome): void;
}

// A failed listing of a range viewed before in this run names that range in `kept`: its events,
// as last listed, are shown again.
export type ListingOutcome = { ok: true; start: string; end: string } | { ok: false; kept?: { start: string; end: string }; problem?: ListingProblem };

// What Google said when it answered a listing with no: a refusal in its own words, or a rate
// limit with the seconds before the listing is tried again by itself.
export type ListingProblem = { kind: "refused"; text: string } | { kind: "limited"; seconds: number };

// The longest a rate-limited listing waits before it is tried again.
export const LIMITED_RETRY_MAX_S = 30;

export function listingProblem(e: unknown): ListingProblem | undefined {
  const detail = (e as { detail?: unknown } | null)?.detail as { refused?: unknown; rateLimited?: unknown; retryAfterSeconds?: unknown } | null | undefined;
  if (typeof detail !== "object" || detail === null) return undefined;
  if (detail.refused === true) return { kind: "refused", text: errorText(e).replace(/^Google API Error: /, "").trim() };
  if (detail.rateLimited === true) {
    const n = Number(detail.retryAfterSeconds);
    return { kind: "limited", seconds: Number.isFinite(n) ? Math.min(LIMITED_RETRY_MAX_S, Math.max(1, Math.ceil(n))) : LIMITED_RETRY_MAX_S };
  }
  return undefined;
}

// The ranges viewed in this run that a failed listing can fall back to, the latest kept.
export const KEPT_LISTINGS = 8;

export type CalendarFetcher = ((silent?: boolean) => Promise<void>) & {
  // Drops the kept ranges (a sign-out: another account's weeks must not come back).
  forgetListings(): void;
};

// What the tab is told: whether the latest listing failed, and the range of the last applied one
// (null while the shown list is the cache's, whose range is not known).
export interface ListingState {
  failed: boolean;
  loaded: { start: string; end: string } | null;
  // Set while the latest failure was Google's refusal or rate limit.
  problem?: ListingProblem;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createCalendarFetcher(h: CalendarFetchHooks): CalendarFetcher {
  let fetchSeq = 0;
  const kept = new Map<string, unknown[]>();
  let diagnosing = false;
  // Overlapping visible listings: loading ends with the last of them, not the first.
  let loadingRuns = 0;
  // The listing asked again once a rate limit's wait is over; any newer listing replaces it.
  let limitedRetry: ReturnType<typeof setTimeout> | undefined;

  async function endSession(): Promise<void> {
    await sendLogoutNotice();
    try {
      await logoutGoogle();
    } catch {
      // the session is over either way
    }
    kept.clear();
    h.setSessionExpired(true);
    h.setTokenExists(false);
  }

  async function diagnose(): Promise<void> {
    const r = await refreshGoogleAccessToken();
    if (r === "revoked") {
      console.warn("🚨 Timed out because the Google session is dead, not because the network is slow.");
      h.setSlowNetwork(false);
      await endSession();
    } else if (r === "refreshed") {
      console.log("🔑 Token renewed after a timeout — leaving offline mode.");
      h.setSlowNetwork(false);
      void fetchCalendar(false);
    } else {
      console.warn("⏱️ Timed out and couldn't reach Google to check why — treating it as a bad connection.");
    }
  }

  // `refreshed` is set on the run after a token refresh: a second rejection then stops, so a core
  // that keeps refusing the new token cannot start an endless refresh loop.
  async function body(seq: number, silent: boolean, refreshed: boolean): Promise<void> {
    const { start, end } = listedRange(h.shownDate(), h.view());
    if (!silent) console.log("[Frontend] Fetching calendar: " + start + " -> " + end);
    let events: unknown[];
    const key = start + "|" + end;
    const failed = (problem?: ListingProblem) => {
      if (seq !== fetchSeq) return;
      const earlier = kept.get(key);
      if (earlier) h.setCalEvents(earlier);
      const outcome: ListingOutcome = earlier ? { ok: false, kept: { start, end } } : { ok: false };
      h.setListingOutcome?.(problem ? { ...outcome, problem } : outcome);
      if (problem?.kind === "limited") {
        console.warn(`⏳ Google is limiting requests; listing again in ${problem.seconds} s.`);
        limitedRetry = setTimeout(() => {
          limitedRetry = undefined;
          if (seq === fetchSeq) void fetchCalendar(true);
        }, problem.seconds * 1000);
      }
    };
    try {
      const text = await raceListing(start, end);
      h.setSlowNetwork(false);
      diagnosing = false;
      const parsed = outsideAnswer(text);
      events = Array.isArray(parsed) ? parsed : [];
    } catch (e) {
      console.error("Failed to fetch calendar:", errorText(e));
      if (isSlowNetwork(e)) {
        failed();
        console.warn("⏱️ Network is too slow. Snapping to offline mode.");
        h.setSlowNetwork(true);
        if (!diagnosing) {
          diagnosing = true;
          void diagnose();
        }
      } else if (refreshed && isRejectedAfterRefresh(e)) {
        console.warn("🚨 Google rejected the renewed token. Clearing the session.");
        await endSession();
      } else if (isAuthError(e) && !refreshed) {
        console.log("🔄 Access token rejected. Attempting silent refresh...");
        const r = await refreshGoogleAccessToken();
        if (r === "refreshed") {
          if (!silent) await wait(LISTING_START_DELAY_MS);
          await body(seq, silent, true);
        } else if (r === "transient") {
          console.warn("⚠️ Refresh failed for now — keeping the session and retrying later.");
          failed();
        } else {
          console.warn("🚨 Credentials revoked by Google. Clearing the session.");
          await endSession();
        }
      } else {
        failed(listingProblem(e));
      }
      return;
    }
    if (seq !== fetchSeq) {
      if (!silent) console.log("[Frontend] Discarding stale calendar response (seq " + seq + ", latest " + fetchSeq + ")");
      return;
    }
    h.setCalEvents(events);
    h.setListingOutcome?.({ ok: true, start, end });
    kept.delete(key);
    kept.set(key, events);
    if (kept.size > KEPT_LISTINGS) kept.delete(kept.keys().next().value as string);
    writeLocal(CAL_EVENTS_KEY, JSON.stringify(events));
    h.onListed(events);
    h.setSessionExpired(false);
  }

  async function fetchCalendar(silent = false): Promise<void> {
    if (!isOnline() && (h.isMobile() || isNetworkOverridden())) return;
    clearTimeout(limitedRetry);
    limitedRetry = undefined;
    const seq = ++fetchSeq;
    let token: boolean;
    try {
      token = (await invoke<boolean>("check_token_exists")) === true;
    } catch (e) {
      console.error("Failed to fetch calendar:", errorText(e));
      if (seq === fetchSeq) h.setListingOutcome?.({ ok: false });
      return;
    }
    h.setTokenExists(token);
    if (!token) {
      kept.clear();
      return;
    }
    if (!silent) {
      loadingRuns++;
      h.setCalLoading(true);
    }
    h.setSessionExpired(false);
    const run = async () => {
      try {
        await body(seq, silent, false);
      } finally {
        if (!silent && --loadingRuns === 0) h.setCalLoading(false);
      }
    };
    if (silent) void run();
    else setTimeout(() => void run(), LISTING_START_DELAY_MS);
  }

  return Object.assign(fetchCalendar, { forgetListings: () => kept.clear() });
}
