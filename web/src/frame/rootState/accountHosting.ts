// The Google account's services as the root hosts them: the calendar listing, the upload statuses,
// sign-in and logout.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { getMachineId, sendReminderSettings, signedInEmail } from "../../shared/notifyService";
import { fetchCalendarJson as listCalendar, onGoogleSessionEnded } from "../../shared/googleAuth";
import { osInfo } from "../../shared/bridge";
import { createCalendarFetcher } from "../../calendar/fetchCalendar";
import { createUploadStatusService, type UploadAnswers } from "../../calendar/uploadStatuses";
import { loginToGoogle as signInWithGoogle } from "../../calendar/googleAccount";
import { logoutEverywhere as logoutFromAll } from "../../sync/logout";
import { watchPairingPayload } from "../../sync/watchPairing";
import type { useCalendarState } from "./calendarState";

export interface AccountInputs {
  cal: ReturnType<typeof useCalendarState>;
  isMobile: boolean;
  setTokenExists(v: boolean): void;
  setSlowNetwork(v: boolean): void;
  // The current reminder settings, read when a sign-in finishes.
  reminders(): Record<string, unknown>;
}

export function useAccountServices(p: AccountInputs) {
  const { setUploadStatuses, setCalEvents, setCalLoading, setSessionExpired, setAuthenticating, setUserName, shownRef, viewRef, setListingOutcome } = p.cal;
  const { setTokenExists, setSlowNetwork } = p;
  const isMobileRef = useRef(p.isMobile);
  isMobileRef.current = p.isMobile;
  const remindersRef = useRef(p.reminders);
  remindersRef.current = p.reminders;

  const uploadStatusService = useMemo(() => createUploadStatusService({ email: signedInEmail, update: setUploadStatuses }), [setUploadStatuses]);

  const fetchCalendar = useMemo(
    () =>
      createCalendarFetcher({
        isMobile: () => isMobileRef.current,
        shownDate: () => shownRef.current,
        view: () => viewRef.current,
        setTokenExists,
        setCalLoading,
        setSessionExpired,
        setSlowNetwork,
        setCalEvents,
        setListingOutcome,
        onListed: (events) => void uploadStatusService.refreshFor(events),
      }),
    [setTokenExists, setCalLoading, setSessionExpired, setSlowNetwork, setCalEvents, setListingOutcome, shownRef, viewRef, uploadStatusService],
  );

  // A screen's own listing that finds the session revoked signs the user out here too.
  useEffect(
    () =>
      onGoogleSessionEnded(() => {
        setSessionExpired(true);
        setTokenExists(false);
      }),
    [setSessionExpired, setTokenExists],
  );

  const loginToGoogle = useCallback(() => {
    void signInWithGoogle({
      machineId: getMachineId(),
      os: osInfo()?.osType ?? "",
      setAuthenticating,
      setTokenExists,
      setUserName,
      pairWatch: (tokens) => void watchPairingPayload(tokens),
      syncSettings: () => {
        const email = signedInEmail();
        if (email) sendReminderSettings(email, getMachineId(), remindersRef.current()).catch((e) => console.error("❌ Failed to sync settings on login:", e instanceof Error ? e.message : String(e)));
      },
    });
  }, [setAuthenticating, setTokenExists, setUserName]);

  const logoutEverywhere = useCallback(() => {
    void logoutFromAll({
      setTokenExists,
      clearCalEvents: () => {
        fetchCalendar.forgetListings();
        setCalEvents([]);
      },
      clearUploadStatuses: () => setUploadStatuses({}),
      alert: (t) => window.alert(t),
    });
  }, [setTokenExists, setCalEvents, setUploadStatuses, fetchCalendar]);

  // The listing of a day range for the screens that name folders after the shoots: the same
  // listing as the calendar's, with its one token refresh and its sign-out on a revoked session.
  const fetchCalendarJson = useCallback((start: string, end: string) => listCalendar(start, end), []);

  const saveUploadStatus = useCallback((id: string, a: UploadAnswers) => uploadStatusService.saveUploadStatus(id, a), [uploadStatusService]);

  return { fetchCalendar, fetchCalendarJson, uploadStatusService, loginToGoogle, logoutEverywhere, saveUploadStatus };
}
