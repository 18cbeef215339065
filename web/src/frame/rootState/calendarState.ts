// The calendar state the root keeps for the Calendar, Sync and Stats screens, with its persistence.
import { useCallback, useEffect, useRef, useState } from "react";
import { readLocal, writeLocal } from "../../shared/localStore";
import { parseOutsideJson } from "../../shared/markRuns";
import { readCachedUploadStatuses, UPLOAD_STATUS_KEY, type UploadStatusMap } from "../../calendar/uploadStatuses";
import { CAL_EVENTS_KEY, type ListingOutcome, type ListingState } from "../../calendar/fetchCalendar";
import { dateFromInput, initialShownDate, stepShownDate } from "../../shared/week";

export const VIEW_KEY = "calendar_view_preference";
export const SELECTED_EVENT_KEY = "calendar_selected_event";
export const WEEK_KEY = "saved_week_start";

// Stored copies of the calendar's texts, bounded again as an earlier run may have kept them whole.
function cachedOutside(key: string): unknown {
  try {
    return parseOutsideJson(readLocal(key) ?? "");
  } catch {
    return undefined;
  }
}

function cachedEvents(): unknown[] {
  const v = cachedOutside(CAL_EVENTS_KEY);
  return Array.isArray(v) ? v : [];
}

function cachedSelectedEvent(): Record<string, unknown> | null {
  const v = cachedOutside(SELECTED_EVENT_KEY);
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export interface UserName {
  first: string;
  last: string;
}

export function useCalendarState() {
  const [calEvents, setCalEvents] = useState<unknown[]>(cachedEvents);
  const [calLoading, setCalLoading] = useState(false);
  const [calendarView, setCalendarView] = useState<string>(() => readLocal(VIEW_KEY) ?? "Week");
  const [selectedEvent, setSelectedEvent] = useState<Record<string, unknown> | null>(cachedSelectedEvent);
  const [currentWeekStart, setWeek] = useState<Date>(() => initialShownDate(readLocal(WEEK_KEY), new Date()));
  const [uploadStatuses, setUploadStatuses] = useState<UploadStatusMap>(readCachedUploadStatuses);
  const [tokenExists, setTokenExists] = useState(false);
  const [sessionExpired, setSessionExpired] = useState(false);
  const [authenticating, setAuthenticating] = useState(false);
  // Whether the latest listing failed, and the range of the last applied one (null while the list
  // is the cache's, whose range is not known).
  const [listing, setListing] = useState<ListingState>({ failed: false, loaded: null });
  const setListingOutcome = useCallback((o: ListingOutcome) => {
    setListing((prev) => {
      if (o.ok) return { failed: false, loaded: { start: o.start, end: o.end } };
      const next: ListingState = o.kept ? { failed: true, loaded: o.kept } : { failed: true, loaded: prev.loaded };
      if (o.problem) return { ...next, problem: o.problem };
      return prev.failed && !o.kept && !prev.problem ? prev : next;
    });
  }, []);
  const [userName, setUserName] = useState<UserName>(() => ({ first: readLocal("user_first_name") ?? "", last: readLocal("user_last_name") ?? "" }));

  // Timer-started listings read these, so they see the week and view of now, not of their start.
  const shownRef = useRef(currentWeekStart);
  const viewRef = useRef(calendarView);
  const loadingRef = useRef(calLoading);
  viewRef.current = calendarView;
  loadingRef.current = calLoading;

  const setShown = useCallback((d: Date) => {
    shownRef.current = d;
    setWeek(d);
  }, []);

  const changeWeek = useCallback(
    (n: number) => {
      if (loadingRef.current) return;
      setShown(stepShownDate(shownRef.current, viewRef.current, n));
    },
    [setShown],
  );
  const goToday = useCallback(() => {
    if (loadingRef.current) return;
    setShown(new Date());
  }, [setShown]);
  const handleJumpToDate = useCallback(
    (e: { target: { value: string } }) => {
      const value = e?.target?.value ?? "";
      if (value === "" || loadingRef.current) return;
      const d = dateFromInput(value);
      if (d) setShown(d);
    },
    [setShown],
  );

  useEffect(() => writeLocal(VIEW_KEY, calendarView), [calendarView]);
  useEffect(() => writeLocal(UPLOAD_STATUS_KEY, JSON.stringify(uploadStatuses)), [uploadStatuses]);
  useEffect(() => writeLocal(WEEK_KEY, currentWeekStart.toISOString()), [currentWeekStart]);

  return {
    calEvents, setCalEvents, calLoading, setCalLoading, calendarView, setCalendarView, selectedEvent, setSelectedEvent,
    currentWeekStart, shownRef, viewRef, changeWeek, goToday, handleJumpToDate, uploadStatuses, setUploadStatuses,
    listing, setListingOutcome, tokenExists, setTokenExists, sessionExpired, setSessionExpired, authenticating, setAuthenticating, userName, setUserName,
  };
}
