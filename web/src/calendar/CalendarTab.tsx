// The Calendar screen: the shown period's shoots day by day, the search, the event window with
// its notes editor, the address tools, and the catalogue sheets.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import PriceSheet, { usePriceSheetFilter } from "./PriceSheet";
import { useSheetPresence } from "./CalendarSheet";
import ServiceExamples from "./ServiceExamples";
import { calendarCssVars, type CalendarTheme } from "./calendarTheme";
import { calendarAnimationCssVars } from "./CalendarAnimationEngine";
import { useCalendarAnimationEngine } from "./useCalendarAnimationEngine";
import { sortByStartTime, startMinutes, type SeenShoot } from "./animationSchedule";
import { drawOrder, useCardSlices, type ViewAnchor } from "./cardSlices";
import type { ConnectionRetry } from "../shared/connectivity";
import type { UploadAnswers as StoredAnswers, UploadStatusMap } from "./uploadStatuses";
import { invoke } from "../shared/bridge";
import { isHoldTitle, isWorkEvent, notesStateOf, parsePhotogNotes, type NotesState, type PhotogNotes, type UploadAnswers } from "../shared/eventDescription";
import {
  fetchMediaUploadReports, getMediaUploadReport, isMediaMissing, parseShootCounts, setMediaUploadOverride, subscribeUploadTracker,
} from "../shared/uploadTracker";
import ShootCard, { shootCardCssVars, type CardAction, type CardLook } from "./ShootCard";
import EventWindow, { type WindowEvent } from "./EventWindow";
import NotesEditor from "./NotesEditor";
import CalendarSearch from "./CalendarSearch";
import { GalleryChooser, SafetyMatrix, useGallery } from "./AddressTools";
import { safetyKey, useSafetyScores } from "./safetyScores";
import { useEventWindow } from "./useEventWindow";
import { autoFill, saveNotes, type MediaAnswer } from "./notesForm";
import {
  EDIT_FORM_KEY, EDIT_MEDIA_OVERRIDE_KEY, EDIT_UPLOAD_STATUS_KEY, IS_EDITING_KEY, MAP_PROMPT_KEY, noAnswers, readEditAnswers, readEditForm,
  readEditing, readMediaAnswer, useStoredState,
} from "./tabStorage";
import { readLocal } from "../shared/localStore";
import { appleMapsUrl, googleMapsUrl, openUrl } from "./links";
import CalendarSideMenu, { MenuEdgeStrip } from "./CalendarSideMenu";
import ManageAvailability from "./ManageAvailability";
import { loadCustomShortcuts, type CustomShortcut } from "./shortcuts";
import type { CalendarEvent } from "../shared/calendarEvent";
import { formatDateKey, getToday, shownDates } from "../shared/week";
import { useDragDown, useSwipe } from "./gestures";
import type { ListingState } from "./fetchCalendar";

// What the frame hands the screen for the schedule.
export interface CalendarFrameInputs {
  darkMode: boolean;
  isOfflineMode: boolean;
  connectionRetry: ConnectionRetry;
  onRetryConnection(): void;
  // the Google account
  tokenExists: boolean;
  sessionExpired: boolean;
  authenticating: boolean;
  userName: { first: string; last: string };
  loginToGoogle(): void;
  // the listing and the shown range
  calEvents: unknown[];
  listing: ListingState;
  calLoading: boolean;
  currentWeekStart: Date;
  calendarView: string;
  setCalendarView(view: string): void;
  fetchCalendar(silent?: boolean): Promise<void>;
  changeWeek(n: number): void;
  goToday(): void;
  handleJumpToDate(e: { target: { value: string } }): void;
  getToday(): string;
  formatDateKey(d: Date): string;
  selectedEvent: Record<string, unknown> | null;
  setSelectedEvent(event: Record<string, unknown> | null): void;
  autoScroll: boolean;
  // the answers kept per event, and the defaults of a new event's answers
  uploadStatuses: UploadStatusMap;
  saveUploadStatus(eventId: string, answers: StoredAnswers): Promise<void>;
  defaultReviewed: string;
  defaultFONotes: string;
  defaultProcessing: string;
  defaultShowInstructions: boolean;
  defaultShowClientSpecific: boolean;
  onNavigateToUpload(): void;
}

// A test mounts the screen with only what it exercises; the rest take harmless defaults.
export interface CalendarTabProps extends Partial<CalendarFrameInputs> {
  theme: CalendarTheme;
  // the sheets and windows take the phone layout when set
  isMobile?: boolean;
}

export interface TabEvent extends WindowEvent {
  recurrence?: unknown;
  recurringEventId?: unknown;
  startTimestamp?: unknown;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");

function toEvent(raw: unknown): TabEvent | null {
  if (raw === null || typeof raw !== "object") return null;
  const e = raw as Record<string, unknown>;
  if (typeof e.id !== "string") return null;
  return {
    ...e,
    id: e.id, summary: str(e.summary), date: str(e.date), time: str(e.time), endTime: str(e.endTime), location: str(e.location),
    description: str(e.description), tags: Array.isArray(e.tags) ? e.tags.map(String) : [],
  };
}

const answerOf = (v: unknown): "yes" | "no" | null => (v === "yes" || v === "no" ? v : null);
function answersOf(map: UploadStatusMap | undefined, id: string): UploadAnswers {
  const a = map?.[id];
  return a ? { floorPlan: answerOf(a.floorPlan), matterport: answerOf(a.matterport) } : noAnswers();
}

const LONG_DAY = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const SHORT_MONTH = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function keyOf(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

const PENDING_CARD: CSSProperties = { opacity: 0 };
// A settled card off screen is neither laid out nor painted until it scrolls near.
const SETTLED_SLOT: CSSProperties = { display: "grid", gridTemplateRows: "1fr", contentVisibility: "auto", containIntrinsicSize: "auto 110px" };
// A card not drawn yet holds the room a drawn one is given off screen.
const UNDRAWN_SLOT: CSSProperties = { height: 110 };
const PENDING_SLOT: CSSProperties = { display: "grid", gridTemplateRows: "0fr", overflow: "hidden" };
const ENTERING_SLOT: CSSProperties = { display: "grid", gridTemplateRows: "1fr", overflow: "hidden", animation: "calSlotExpand 300ms ease-out both" };
const ENTERING_CARD: CSSProperties = { animation: "calCardIn 450ms ease-out 200ms both" };
const SWIPE_MIN_PX = 60;
export const TODAY_POLL_MS = 50;
export const TODAY_POLL_TRIES = 41;
const noop = () => {};

export const TODAY_FOLLOW_MS = 3_000;
const EDGE_MARGIN_PX = 24;
const LIST_TOP_PADDING_PX = 16;

export default function CalendarTab(props: CalendarTabProps) {
  const { theme } = props;
  const isMobile = props.isMobile === true;
  const offline = props.isOfflineMode === true;
  const listingFailed = props.listing?.failed === true;
  const loadedRange = props.listing?.loaded ?? null;
  const loading = props.calLoading === true;
  const signedIn = props.tokenExists === true;
  const view = props.calendarView ?? "Week";
  const refDate = props.currentWeekStart ?? new Date();
  const todayKey = props.getToday ? props.getToday() : keyOf(new Date());
  const prices = useSheetPresence();
  const examples = useSheetPresence();
  const [filter, setFilter] = usePriceSheetFilter();
  const menu = useSheetPresence();
  const [availabilityOpen, setAvailabilityOpen] = useState(false);
  const [shortcuts, setShortcuts] = useState<CustomShortcut[]>(loadCustomShortcuts);

  const allEvents = useMemo(() => (props.calEvents ?? []).map(toEvent).filter((e): e is TabEvent => e !== null), [props.calEvents]);
  const workEvents = useMemo(() => allEvents.filter((e) => isWorkEvent(e)), [allEvents]);
  const dates = useMemo(() => shownDates(refDate, view), [refDate, view]);
  const uploadStatuses = props.uploadStatuses;
  // After a failed listing a day outside the last applied range is not known to be free.
  const unknownDay = (date: string) => listingFailed && (loadedRange === null || date < loadedRange.start || date > loadedRange.end);
  const shownUnknown = listingFailed && dates.some(unknownDay);
  const periodWord = view === "Month" ? "month" : "week";

  // ---- upload tracker
  const [reportsVersion, bumpReports] = useState(0);
  useEffect(() => subscribeUploadTracker(() => bumpReports((n) => n + 1)), []);
  useEffect(() => {
    const ids = allEvents.filter((e) => e.date <= todayKey && parseShootCounts(e.description) !== null).map((e) => e.id);
    if (ids.length > 0) fetchMediaUploadReports(ids).catch((e) => console.warn("Failed to refresh upload reports:", e));
  }, [allEvents, todayKey]);

  // ---- selection and the editor
  const setRootSelected = props.setSelectedEvent;
  const win = useEventWindow<TabEvent>((ev) => setRootSelected?.(ev));
  const selected = win.selected;
  const [editing, setEditing] = useStoredState<boolean>(IS_EDITING_KEY, readEditing, (v) => (v ? "true" : "false"));
  const [form, setForm] = useStoredState<PhotogNotes>(EDIT_FORM_KEY, readEditForm);
  const [editAnswers, setEditAnswers] = useStoredState<UploadAnswers>(EDIT_UPLOAD_STATUS_KEY, readEditAnswers);
  const [media, setMedia] = useStoredState<MediaAnswer>(EDIT_MEDIA_OVERRIDE_KEY, readMediaAnswer);
  const [mapPrompt, setMapPrompt] = useStoredState<string | null>(MAP_PROMPT_KEY, () => readLocal(MAP_PROMPT_KEY), (v) => v);
  const [saving, setSaving] = useState(false);
  const [showFull, setShowFull] = useState(false);
  const [matrixOpen, setMatrixOpen] = useState(false);
  // on a phone the search box shows from its button in the title row
  const [searchShown, setSearchShown] = useState(false);

  useEffect(() => {
    if (!selected) setShowFull(false);
  }, [selected]);
  useEffect(() => {
    if (!selected) return;
    fetchMediaUploadReports([selected.id]).catch((e) => console.warn("Failed to refresh the upload report:", e));
  }, [selected?.id]);

  // a card or a search result shows the window, even when an editor flag was left behind
  const openWindow = useCallback((ev: TabEvent) => {
    setEditing(false);
    win.open(ev);
  }, [win.open, setEditing]);
  const openEditor = useCallback((ev: TabEvent) => {
    if (offline) return;
    setForm(parsePhotogNotes(ev.description).data);
    setEditAnswers(answersOf(uploadStatuses, ev.id));
    setMedia("untouched");
    setEditing(true);
    win.open(ev);
  }, [offline, uploadStatuses, setForm, setEditAnswers, setMedia, setEditing, win.open]);

  const openWindowRef = useRef(openWindow);
  openWindowRef.current = openWindow;
  const openEditorRef = useRef(openEditor);
  openEditorRef.current = openEditor;

  const save = async () => {
    if (!selected || saving) return;
    setSaving(true);
    try {
      const newDescription = await saveNotes(
        {
          updateDescription: (eventId, d) => invoke("update_event_description", { eventId, newDescription: d }),
          saveUploadStatus: (id, a) => (props.saveUploadStatus ? props.saveUploadStatus(id, a) : Promise.reject(new Error("Not signed in"))),
          setMediaUploadOverride,
          alert: (t) => window.alert(t),
        },
        { event: selected, form, editorAnswers: editAnswers, storedAnswers: answersOf(uploadStatuses, selected.id), media, report: getMediaUploadReport(selected.id) },
      );
      if (newDescription === null) return;
      setMedia("untouched");
      void props.fetchCalendar?.(true);
      setEditing(false);
      win.open({ ...selected, description: newDescription });
    } finally {
      setSaving(false);
    }
  };

  // ---- address tools
  const safety = useSafetyScores(workEvents, offline, loading);
  const gallery = useGallery(selected?.location ?? "");

  const onMaps = () => {
    if (!selected?.location) return;
    if (!isMobile) {
      openUrl(googleMapsUrl(selected.location)).catch((e) => console.error("Failed to open maps url", e));
      return;
    }
    setMapPrompt(selected.location);
  };
  const chooseMap = (url: string | null) => {
    setMapPrompt(null);
    if (url) openUrl(url).catch((e) => console.error("Failed to open maps url", e));
  };

  // ---- cards
  // Descriptions are read once per listing or answers change, not on every draw.
  const notesStates = useMemo(() => {
    const m = new Map<string, NotesState>();
    for (const ev of workEvents) m.set(ev.id, notesStateOf(ev.description, ev.tags, answersOf(uploadStatuses, ev.id)));
    return m;
  }, [workEvents, uploadStatuses]);
  // A card whose look did not change keeps the same object, so it is not drawn again.
  const lookCache = useRef(new Map<string, CardLook>());
  const looks = useMemo(() => {
    const next = new Map<string, CardLook>();
    for (const ev of workEvents) {
      const notesState = notesStates.get(ev.id) ?? "none";
      let action: CardAction = null;
      if (!offline && notesState !== "none") action = "notes";
      else if (!offline && ev.date <= todayKey && isMediaMissing(ev.description, getMediaUploadReport(ev.id))) action = "upload";
      const score = action !== null ? safety[safetyKey(ev)] : undefined;
      const look: CardLook = { notesState, hold: isHoldTitle(ev.summary), action, safety: score ?? null };
      const old = lookCache.current.get(ev.id);
      next.set(ev.id, old && old.notesState === look.notesState && old.hold === look.hold && old.action === look.action && old.safety === look.safety ? old : look);
    }
    lookCache.current = next;
    return next;
  }, [workEvents, notesStates, offline, todayKey, safety, reportsVersion]);

  const eventsById = useRef(new Map<string, TabEvent>());
  eventsById.current = new Map(workEvents.map((e) => [e.id, e]));
  const onCardOpen = useCallback((id: string) => {
    const ev = eventsById.current.get(id);
    if (ev) openWindowRef.current(ev);
  }, []);
  const onCardNotes = useCallback((id: string) => {
    const ev = eventsById.current.get(id);
    if (ev) openEditorRef.current(ev);
  }, []);
  const onNavigateToUpload = props.onNavigateToUpload;
  const onCardUpload = useCallback(() => onNavigateToUpload?.(), [onNavigateToUpload]);
  const onSafetyInfo = useCallback(() => setMatrixOpen(true), []);

  const makeSnapshot = useCallback((ev: TabEvent): SeenShoot => ({
    id: ev.id, date: ev.date, time: ev.time, endTime: ev.endTime, summary: ev.summary, location: ev.location, tags: [...ev.tags],
    notesState: notesStateOf(ev.description, ev.tags, answersOf(uploadStatuses, ev.id)),
  }), [uploadStatuses]);

  const listRef = useRef<HTMLDivElement>(null);
  const engine = useCalendarAnimationEngine<TabEvent>({ events: workEvents, displayedDates: dates, scrollRootRef: listRef, enabled: signedIn && !loading, makeSnapshot });

  const onCardAnimationEnd = useCallback((id: string, e: { animationName: string }) => engine.onEnterCardAnimationEnd(id)(e), [engine]);

  const byDay = useMemo(() => {
    const m = new Map<string, TabEvent[]>();
    for (const e of workEvents) {
      const list = m.get(e.date) ?? [];
      list.push(e);
      m.set(e.date, list);
    }
    return m;
  }, [workEvents]);

  // ---- drawing a big listing over several frames, from the view outwards
  const anchor = useRef<ViewAnchor | null>(null);
  const drawOrderIds = useMemo(() => drawOrder(
    dates.flatMap((d) => sortByStartTime(byDay.get(d) ?? [], (e) => e.time).map((e) => ({ id: e.id, date: d, minutes: startMinutes(e.time) }))),
    anchor.current,
  ), [dates, byDay]);
  const drawn = useCardSlices(drawOrderIds);
  // The first card at the top of the view, read once a frame while the list scrolls.
  const anchorFrame = useRef(0);
  const onListScroll = () => {
    if (anchorFrame.current) return;
    anchorFrame.current = requestAnimationFrame(() => {
      anchorFrame.current = 0;
      const area = listRef.current;
      if (!area) return;
      const slots = area.querySelectorAll<HTMLElement>(".card-slot[data-slot-id]");
      let lo = 0;
      let hi = slots.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (slots[mid].offsetTop + slots[mid].offsetHeight <= area.scrollTop) lo = mid + 1;
        else hi = mid;
      }
      const ev = lo < slots.length ? eventsById.current.get(slots[lo].dataset.slotId ?? "") : undefined;
      anchor.current = ev ? { date: ev.date, minutes: startMinutes(ev.time) } : null;
    });
  };
  useEffect(() => () => cancelAnimationFrame(anchorFrame.current), []);

  // ---- scroll to today after "Today"
  const [scrollRequest, setScrollRequest] = useState(0);
  useEffect(() => {
    if (scrollRequest === 0 || loading) return;
    let tries = 0;
    let follow: ResizeObserver | null = null;
    let stopFollow: ReturnType<typeof setTimeout> | null = null;
    let debounce: ReturnType<typeof setTimeout> | null = null;
    const poll = setInterval(() => {
      const card = document.getElementById("today-card");
      const area = listRef.current;
      if (!card || !area) {
        if (++tries >= TODAY_POLL_TRIES) clearInterval(poll);
        return;
      }
      clearInterval(poll);
      const top = card.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop - LIST_TOP_PADDING_PX;
      area.scrollTo({ top: Math.max(0, top), behavior: "smooth" });
      if (typeof ResizeObserver === "undefined") return;
      follow = new ResizeObserver(() => {
        if (debounce) clearTimeout(debounce);
        debounce = setTimeout(() => {
          const c = card.getBoundingClientRect();
          const a = area.getBoundingClientRect();
          const max = area.scrollHeight - area.clientHeight;
          if (c.bottom > a.bottom - EDGE_MARGIN_PX) area.scrollTop = Math.min(max, area.scrollTop + (c.bottom - (a.bottom - EDGE_MARGIN_PX)));
          else if (c.top < a.top + EDGE_MARGIN_PX) area.scrollTop = Math.max(0, area.scrollTop - (a.top + EDGE_MARGIN_PX - c.top));
        }, 100);
      });
      follow.observe(card);
      stopFollow = setTimeout(() => follow?.disconnect(), TODAY_FOLLOW_MS);
    }, TODAY_POLL_MS);
    return () => {
      clearInterval(poll);
      follow?.disconnect();
      if (stopFollow) clearTimeout(stopFollow);
      if (debounce) clearTimeout(debounce);
    };
  }, [scrollRequest, loading]);

  // ---- phone swipes
  const swipe = useSwipe((direction) => props.changeWeek?.(direction === "left" ? 1 : -1), SWIPE_MIN_PX, isMobile && !loading);

  // ---- drawing
  const title = view === "Day" ? "Daily Schedule" : view === "Month" ? "Monthly Schedule" : "Weekly Schedule";
  const navBtn: CSSProperties = {
    background: theme.calNavPillBg, color: theme.calHeaderText, border: `1px solid ${theme.calNavPillBorder}`, borderRadius: 999,
    padding: "6px 12px", fontSize: "0.85rem", cursor: loading ? "default" : "pointer",
  };
  const tool: CSSProperties = { ...navBtn, borderRadius: theme.radiusSm };

  const refreshButton = (
    <button type="button" className="calendar-refresh" disabled={loading} onClick={() => void props.fetchCalendar?.(false)}
      title={isMobile ? "Refresh" : undefined} aria-label={isMobile ? "Refresh" : undefined}
      style={{ ...navBtn, background: theme.calRefreshBtnBg, color: theme.calRefreshBtnText, border: `1px solid ${theme.calRefreshBtnBorder}` }}>
      {isMobile ? "↻" : "Refresh"}
    </button>
  );
  const search = <CalendarSearch theme={theme} events={allEvents} onPick={(found) => { const ev = toEvent(found); if (ev) openWindow(ev); }} />;
  const header = (
    <div className="calendar-header" style={{ background: theme.calHeaderBg, color: theme.calHeaderText, borderBottom: `1px solid ${theme.calHeaderBorder}`, padding: "14px 18px", display: "flex", flexDirection: "column", gap: 10 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 10, flexWrap: "wrap" }}>
        <h2 style={{ margin: 0, fontSize: "1.2rem", flex: "0 0 auto" }}>{title}</h2>
        <div className="calendar-tools" style={{ display: "flex", gap: 8, marginLeft: "auto" }}>
          <button type="button" data-tool="menu" aria-label="Menu" onClick={menu.open} style={tool}>☰</button>
          <button type="button" data-tool="price-sheet" onClick={prices.open} style={tool}>Price Sheet</button>
          <button type="button" data-tool="service-examples" onClick={examples.open} style={tool}>Service Examples</button>
          {isMobile && (
            <button type="button" title="Search" aria-label="Search" className="calendar-search-toggle" onClick={() => setSearchShown((v) => !v)} style={tool}>⌕</button>
          )}
          {isMobile && refreshButton}
        </div>
      </div>
      {(offline || (listingFailed && signedIn)) && (
        <div className="offline-banner" role="alert" style={{ display: "flex", alignItems: "center", gap: 10, background: theme.calOfflineBannerBg, color: theme.calOfflineBannerText, borderRadius: theme.radiusSm, padding: "8px 12px", fontSize: "0.85rem" }}>
          <span style={{ flex: 1 }}>
            {"⚠️ " +
              (offline
                ? props.connectionRetry === "failed" ? "Still Offline: Check Your Connection" : "Offline Mode: Bad Connection"
                : "Couldn't reach Google Calendar — " + (shownUnknown ? `this ${periodWord} isn't loaded` : `showing the last ${periodWord} loaded`))}
          </span>
          <button type="button" title="Retry connection" disabled={props.connectionRetry === "checking"} onClick={() => props.onRetryConnection?.()}
            className={props.connectionRetry === "checking" ? "tab-spinner" : undefined}
            style={{ background: "transparent", border: "none", color: "inherit", cursor: "pointer", fontSize: "1rem" }}>
            ↻
          </button>
        </div>
      )}
      <div style={{ display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" }}>
        <input type="date" title="Jump to date" value={keyOf(refDate)} disabled={loading} onChange={(e) => props.handleJumpToDate?.(e)}
          style={{ background: theme.calDatePickerBg, color: theme.calDatePickerText, border: `1px solid ${theme.calDatePickerBorder}`, borderRadius: theme.radiusSm, padding: "5px 8px", colorScheme: props.darkMode ? "dark" : "light" }} />
        <button type="button" disabled={loading} onClick={() => props.changeWeek?.(-1)} style={navBtn}>Previous</button>
        <button type="button" disabled={loading} onClick={() => { props.goToday?.(); if (props.autoScroll !== false) setScrollRequest((n) => n + 1); }} style={{ ...navBtn, color: theme.calTodayBtnText }}>Today</button>
        <button type="button" disabled={loading} onClick={() => props.changeWeek?.(1)} style={navBtn}>Next</button>
        {!isMobile && refreshButton}
        {(!isMobile || searchShown) && search}
      </div>
    </div>
  );

  const signedOut = (
    <div className="calendar-signed-out" style={{ margin: "40px auto", maxWidth: 420, textAlign: "center", background: theme.calDayCardBg, border: `1px solid ${theme.calDayCardBorder}`, borderRadius: theme.radiusLg, padding: 28 }}>
      <h3 style={{ margin: "0 0 8px" }}>{props.sessionExpired ? "Session Expired" : "Connect Your Calendar"}</h3>
      <p style={{ margin: "0 0 18px", color: theme.tabInactive, lineHeight: 1.45 }}>
        {props.sessionExpired
          ? "Your Google sign-in has expired. Please sign in again to continue viewing your calendar."
          : "Sign in with your Google Account to view and manage your schedule."}
      </p>
      <button type="button" disabled={props.authenticating} onClick={() => props.loginToGoogle?.()}
        style={{ background: theme.accent, color: "#fff", border: "none", borderRadius: theme.radiusSm, padding: "10px 18px", fontWeight: 600, cursor: "pointer" }}>
        {props.authenticating ? "Authorizing..." : "Sign in with Google"}
      </button>
    </div>
  );

  const dayCard = (date: string) => {
    const { items, placeholder } = engine.decorateDay(date, byDay.get(date) ?? []);
    const d = new Date(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
    const today = date === todayKey;
    return (
      <div key={date} id={today ? "today-card" : undefined} className={"day-card" + (today ? " is-today" : "")} data-date={date}
        style={{ background: theme.calDayCardBg, border: `1px solid ${theme.calDayCardBorder}`, borderRadius: theme.radiusLg, overflow: "hidden", flexShrink: 0 }}>
        <div className="day-header" style={{ display: "flex", alignItems: "center", gap: 10, padding: "10px 14px", background: today ? theme.calTodayHeaderBg : theme.calDayHeaderBg, color: today ? theme.calTodayHeaderText : theme.calDayHeaderText }}>
          <span style={{ minWidth: 34, height: 34, borderRadius: 999, display: "inline-flex", alignItems: "center", justifyContent: "center", fontWeight: 700, background: today ? theme.calTodayNumberBg : theme.calDayNumberBg }}>
            {d.getDate()}
          </span>
          <span style={{ fontWeight: 600 }}>{LONG_DAY[d.getDay()]}</span>
          <span style={{ opacity: 0.8 }}>{SHORT_MONTH[d.getMonth()]}</span>
          {today && <span className="today-label" style={{ marginLeft: "auto", fontSize: "0.75rem", fontWeight: 800, letterSpacing: "0.08em" }}>TODAY</span>}
        </div>
        <div className="day-items" style={{ padding: "8px 10px", display: "flex", flexDirection: "column" }}>
          {placeholder !== "hidden" && !unknownDay(date) && (
            <div className="day-placeholder" style={{
              display: "grid", gridTemplateRows: "1fr",
              animation: placeholder === "entering" ? "calPlaceholderIn 260ms ease-out both" : placeholder === "leaving" ? "calPlaceholderOut 260ms ease-in forwards" : undefined,
            }}>
              <div style={{ overflow: "hidden" }}>
                <div style={{ padding: "10px 12px", margin: "4px 0", border: `1px dashed ${theme.calEmptyBorder}`, borderRadius: theme.radiusMd, color: theme.calEmptyText, fontSize: "0.85rem", textAlign: "center" }}>
                  No shoots scheduled
                </div>
              </div>
            </div>
          )}
          {items.map((it) => {
            if (it.kind === "live") {
              const ev = it.ev;
              const entering = it.phase === "entering";
              const pending = it.phase === "pending-enter";
              if (!entering && !pending && !drawn.has(ev.id)) {
                return <div key={ev.id} ref={engine.registerNode(ev.id)} className="card-slot" data-slot-id={ev.id} data-phase="undrawn" style={UNDRAWN_SLOT} />;
              }
              return (
                <div key={ev.id} ref={engine.registerNode(ev.id)} className="card-slot" data-slot-id={ev.id} data-phase={it.phase ?? "settled"}
                  style={entering ? ENTERING_SLOT : pending ? PENDING_SLOT : SETTLED_SLOT}>
                  <div style={{ minHeight: 0, padding: "4px 0" }}>
                    <ShootCard
                      shoot={ev} look={looks.get(ev.id)!} theme={theme} isMobile={isMobile}
                      className={entering ? "cal-card-entering" : undefined}
                      style={pending ? PENDING_CARD : entering ? ENTERING_CARD : undefined}
                      onAnimationEnd={entering ? onCardAnimationEnd : undefined}
                      onOpen={onCardOpen} onNotes={onCardNotes} onUpload={onCardUpload} onSafetyInfo={onSafetyInfo}
                    />
                  </div>
                </div>
              );
            }
            const s = it.snapshot;
            const exiting = it.phase === "exiting";
            return (
              <div key={"exit-" + s.id} ref={engine.registerNode("exit-" + s.id)} className="card-slot is-leaving" onAnimationEnd={engine.onExitWrapperAnimationEnd(s.id)}
                style={{ display: "grid", gridTemplateRows: "1fr", overflow: "hidden", ...(exiting ? { animation: "calSlotCollapse 300ms ease-in 240ms forwards" } : {}) }}>
                <div style={{ minHeight: 0, padding: "4px 0" }}>
                  <ShootCard inert shoot={s} look={{ notesState: s.notesState as NotesState, hold: isHoldTitle(s.summary), action: null, safety: null }} theme={theme} isMobile={isMobile}
                    style={exiting ? { animation: "calCardOut 240ms ease-in forwards" } : undefined} />
                </div>
              </div>
            );
          })}
        </div>
      </div>
    );
  };

  const list = (
    <div ref={listRef} className="calendar-day-list" onTouchStart={swipe.onTouchStart} onTouchEnd={swipe.onTouchEnd} onScroll={onListScroll}
      style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: `${LIST_TOP_PADDING_PX}px 16px 24px`, background: theme.calDayListBg, opacity: loading ? 0.5 : 1, transition: "opacity 0.2s", display: "flex", flexDirection: "column", gap: 14, position: "relative" }}>
      {dates.map(dayCard)}
    </div>
  );

  // ---- windows
  const report = selected ? getMediaUploadReport(selected.id) : null;
  const counts = selected ? parseShootCounts(selected.description) : null;
  const selectedNotes = selected ? parsePhotogNotes(selected.description) : null;
  const modal = (inner: ReactNode, kind: "window" | "editor") => {
    const closingNow = win.state === "closing";
    const sheet: CSSProperties = isMobile
      ? { width: "100%", maxHeight: "92vh", borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0`, animation: closingNow ? "cal-sheet-out 300ms ease forwards" : "cal-sheet-in 300ms cubic-bezier(0.32, 0.72, 0, 1) both", ["--sheet-from" as string]: `${win.dragFrom}px` }
      : { width: 640, maxWidth: "calc(100vw - 32px)", maxHeight: "88vh", borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}` };
    return (
      <div
        ref={kind === "window" ? win.overlayRef : undefined}
        className={"calendar-modal-overlay " + (kind === "window" ? "event-window" : "notes-editor")}
        data-modal-state={kind === "window" ? win.state : undefined}
        onAnimationEnd={kind === "window" ? win.onOverlayAnimationEnd : undefined}
        onClick={(e) => {
          if (e.target === e.currentTarget && kind === "window") win.close();
        }}
        style={{
          position: "fixed", inset: 0, zIndex: 1000, background: theme.modalOverlay, display: "flex", alignItems: isMobile ? "flex-end" : "center", justifyContent: "center",
          animation: closingNow && kind === "window" ? "cal-overlay-out 300ms ease forwards" : "cal-overlay-in 300ms ease both",
          pointerEvents: closingNow && kind === "window" ? "none" : undefined,
        }}
      >
        <div role="dialog" aria-label={kind === "window" ? selected?.summary : "Edit Notes"}
          style={{ background: theme.calModalBg, color: theme.calModalText, display: "flex", flexDirection: "column", overflow: "hidden", boxShadow: theme.shadowCard, boxSizing: "border-box", ...sheet }}>
          {kind === "window" && isMobile && <SheetGrip theme={theme} onDragClose={(dy) => win.close(dy)} />}
          {inner}
        </div>
      </div>
    );
  };

  return (
    <section
      className="screen-panel calendar-tab"
      data-screen="Calendar"
      style={{ ...calendarCssVars(theme), ...calendarAnimationCssVars(theme), ...shootCardCssVars(theme), color: theme.text, background: theme.calPageBg, height: "100%", minHeight: 0, display: "flex", flexDirection: "column", boxSizing: "border-box", position: "relative" }}
    >
      {header}
      {signedIn ? list : <div style={{ flex: 1, overflowY: "auto", padding: 16 }}>{signedOut}</div>}
      {signedIn && loading && (
        <div className="calendar-loading" style={{ position: "absolute", inset: 0, background: theme.calLoadingOverlay, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 12, zIndex: 20 }}>
          <span className="tab-spinner" style={{ width: 28, height: 28, border: `3px solid ${theme.accent}`, borderTopColor: "transparent", borderRadius: "50%" }} />
          <span>Loading schedule...</span>
        </div>
      )}
      {selected && !editing && modal(
        <EventWindow
          event={selected} theme={theme} isMobile={isMobile} offline={offline}
          notesState={notesStateOf(selected.description, selected.tags, answersOf(uploadStatuses, selected.id))}
          hasPhotogSection={selectedNotes?.hasPhotogSection === true}
          showInstructions={props.defaultShowInstructions !== false} showClientSpecific={props.defaultShowClientSpecific !== false}
          showFull={showFull} setShowFull={setShowFull} galleryBusy={gallery.busy} onGallery={() => void gallery.press()} onMaps={onMaps}
          onNotes={() => openEditor(selected)} onClose={() => win.close()}
        />, "window")}
      {selected && editing && modal(
        <NotesEditor
          theme={theme} isMobile={isMobile} form={form} setForm={setForm} tags={selected.tags} answers={editAnswers} setAnswers={setEditAnswers}
          counts={counts} media={media} setMedia={setMedia} report={report} saving={saving}
          onAutoFill={() => setForm(autoFill(form, selected.description, selected.endTime, {
            defaultReviewed: props.defaultReviewed ?? "Yes", defaultFONotes: props.defaultFONotes ?? "No Notes", defaultProcessing: props.defaultProcessing ?? "",
          }))}
          onCancel={() => setEditing(false)} onSave={() => void save()}
        />, "editor")}
      {matrixOpen && <SafetyMatrix theme={theme} onClose={() => setMatrixOpen(false)} />}
      {gallery.chooser && <GalleryChooser probe={gallery.chooser} theme={theme} onClose={gallery.closeChooser} />}
      {mapPrompt !== null && (
        <div className="calendar-modal-overlay map-chooser" onClick={(e) => { if (e.target === e.currentTarget) chooseMap(null); }}
          style={{ position: "fixed", inset: 0, zIndex: 1200, background: theme.modalOverlay, display: "flex", alignItems: "flex-end", justifyContent: "center" }}>
          <div role="dialog" aria-label="Open with" style={{ width: "100%", background: theme.calModalBg, color: theme.calModalText, borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0`, padding: 16, display: "flex", flexDirection: "column", gap: 8 }}>
            <h3 style={{ margin: "0 0 6px", textAlign: "center" }}>Open with</h3>
            <button type="button" onClick={() => chooseMap(appleMapsUrl(mapPrompt))} style={tool}>Apple Maps</button>
            <button type="button" onClick={() => chooseMap(googleMapsUrl(mapPrompt))} style={tool}>Google Maps</button>
            <button type="button" onClick={() => chooseMap(null)} style={tool}>Cancel</button>
          </div>
        </div>
      )}
      {prices.mounted && (
        <PriceSheet theme={theme} isMobile={isMobile} visible={prices.visible} onClose={prices.close} filter={filter} onFilterChange={setFilter} />
      )}
      {examples.mounted && <ServiceExamples theme={theme} isMobile={isMobile} visible={examples.visible} onClose={examples.close} />}
      {isMobile && !menu.mounted && <MenuEdgeStrip onOpen={menu.open} />}
      <CalendarSideMenu
        theme={theme} mounted={menu.mounted} visible={menu.visible} onClose={menu.close} isPhone={isMobile} isPhoneOrTablet={isMobile}
        calendarView={view} setCalendarView={props.setCalendarView ?? noop} goToday={props.goToday ?? noop} autoScroll={props.autoScroll === true}
        scrollToToday={() => setScrollRequest((n) => n + 1)}
        isOfflineMode={offline} userName={props.userName} onOpenPriceSheet={prices.open} onOpenServiceExamples={examples.open}
        onOpenManageAvailability={() => setAvailabilityOpen(true)} shortcuts={shortcuts} setShortcuts={setShortcuts}
      />
      {availabilityOpen && (
        <ManageAvailability
          theme={theme} darkMode={props.darkMode !== false} isMobile={isMobile} calEvents={(props.calEvents ?? []) as CalendarEvent[]}
          calLoading={loading} currentWeekStart={refDate} calendarView={view}
          selectedEvent={(props.selectedEvent ?? null) as CalendarEvent | null}
          setSelectedEvent={(e) => props.setSelectedEvent?.(e as Record<string, unknown> | null)}
          fetchCalendar={(silent) => props.fetchCalendar?.(silent)} changeWeek={props.changeWeek ?? noop} goToday={props.goToday ?? noop}
          handleJumpToDate={props.handleJumpToDate ?? noop} getToday={props.getToday ?? getToday} formatDateKey={props.formatDateKey ?? formatDateKey}
          tokenExists={signedIn} sessionExpired={props.sessionExpired === true} loginToGoogle={props.loginToGoogle ?? noop}
          autoScroll={props.autoScroll === true} onClose={() => setAvailabilityOpen(false)}
        />
      )}
    </section>
  );
}

export const DRAG_CLOSE_PX = 80;

// The phone sheet's handle: dragged down far enough it closes the window, else springs back.
function SheetGrip({ theme, onDragClose }: { theme: CalendarTheme; onDragClose(dy: number): void }) {
  const drag = useDragDown(DRAG_CLOSE_PX, onDragClose);
  return (
    <div {...drag.handlers} style={{ padding: "8px 0 4px", touchAction: "none", transform: `translateY(${drag.dy}px)` }}>
      <div aria-hidden="true" style={{ width: 40, height: 5, borderRadius: 3, background: theme.tabInactive, opacity: 0.5, margin: "0 auto" }} />
    </div>
  );
}
