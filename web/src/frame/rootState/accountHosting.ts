// The Google account's services as the root hosts them: the calendar listing, the upload statuses,
// sign-in and logout.
import { useCallback, useMemo, useRef } from "react";
import { readLocal } from "../../shared/localStore";
import { getMachineId } from "../../shared/connectivity";
import { invoke, osInfo } from "../../shared/bridge";
import { createCalendarFetcher } from "../../calendar/fetchCalendar";
import { createUploadStatusService, type UploadAnswers } from "../../calendar/uploadStatuses";
import { loginToGoogle as signInWithGoogle } from "../../calendar/googleAccount";
import { logoutEverywhere as logoutFromAll } from "../../sync/logout";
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
  const { setUploadStatuses, setCalEvents, setCalLoading, setSessionExpired, setAuthenticating, setUserName, shownRef, viewRef } = p.cal;
  const { setTokenExists, setSlowNetwork } = p;
  const isMobileRef = useRef(p.isMobile);
  isMobileRef.current = p.isMobile;
  const remindersRef = useRef(p.reminders);
  remindersRef.current = p.reminders;

  const uploadStatusService = useMemo(
    () => createUploadStatusService({ email: () => readLocal("user_email_cache"), update: setUploadStatuses }),
    [setUploadStatuses],
  );

  const fetchCalendar = useMemo(
    () =>
      createCalendarFetcher({
        isMobile: () => isMobileRef.current,
        shownDate: () => shownRef.current,
        view: () => viewRef.current,
        email: () => readLocal("user_email_cache"),
        machineId: getMachineId,
        setTokenExists,
        setCalLoading,
        setSessionExpired,
        setSlowNetwork,
        setCalEvents,
        onListed: (events) => void uploadStatusService.refreshFor(events),
      }),
    [setTokenExists, setCalLoading, setSessionExpired, setSlowNetwork, setCalEvents, shownRef, viewRef, uploadStatusService],
  );

  const loginToGoogle = useCallback(() => {
    void signInWithGoogle({
      machineId: getMachineId(),
      os: osInfo()?.osType ?? "",
      reminders: () => remindersRef.current(),
      setAuthenticating,
      setTokenExists,
      setUserName,
    });
  }, [setAuthenticating, setTokenExists, setUserName]);

  const logoutEverywhere = useCallback(() => {
    void logoutFromAll({
      email: readLocal("user_email_cache"),
      machineId: readLocal("machine_id"),
      setTokenExists,
      clearCalEvents: () => setCalEvents([]),
      clearUploadStatuses: () => setUploadStatuses({}),
      alert: (t) => window.alert(t),
    });
  }, [setTokenExists, setCalEvents, setUploadStatuses]);

  // The listing of a day range for the screens that name folders after the shoots.
  const fetchCalendarJson = useCallback((start: string, end: string) => invoke<string>("fetch_calendar_json", { start, end }), []);

  const saveUploadStatus = useCallback((id: string, a: UploadAnswers) => uploadStatusService.saveUploadStatus(id, a), [uploadStatusService]);

  return { fetchCalendar, fetchCalendarJson, uploadStatusService, loginToGoogle, logoutEverywhere, saveUploadStatus };
}
