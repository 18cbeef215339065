// The Calendar screen: the shown period's shoots day by day, the search, the event window with
// its notes editor, the address tools, and the catalogue sheets.
import { useCallback, useMemo, useState } from "react";
import PriceSheet, { usePriceSheetFilter } from "./PriceSheet";
import { useSheetPresence } from "./CalendarSheet";
import ServiceExamples from "./ServiceExamples";
import { calendarCssVars, type CalendarTheme } from "./calendarTheme";
import { calendarAnimationCssVars } from "./CalendarAnimationEngine";
import type { ConnectionRetry } from "../shared/connectivity";
import type { UploadAnswers as StoredAnswers, UploadStatusMap } from "./uploadStatuses";
import { isWorkEvent, notesStateOf, parsePhotogNotes } from "../shared/eventDescription";
import { getMediaUploadReport, parseShootCounts } from "../shared/uploadTracker";
import { shootCardCssVars } from "./ShootCard";
import EventWindow from "./EventWindow";
import NotesEditor from "./NotesEditor";
import { GalleryChooser, SafetyMatrix, useGallery } from "./AddressTools";
import { useSafetyScores } from "./safetyScores";
import { autoFill } from "./notesForm";
import CalendarSideMenu, { MenuEdgeStrip } from "./CalendarSideMenu";
import ManageAvailability from "./ManageAvailability";
import { loadCustomShortcuts, type CustomShortcut } from "./shortcuts";
import type { CalendarEvent } from "../shared/calendarEvent";
import { formatDateKey, getToday, shownDates } from "../shared/week";
import { useSwipe } from "./gestures";
import type { ListingState } from "./fetchCalendar";
import { answersOf, isUnknownDay, listingBanner, toEvent, type TabEvent } from "./calendarEvents";
import { useUploadReports } from "./useUploadReports";
import { useShootWindows } from "./useShootWindows";
import { useCardLooks } from "./useCardLooks";
import { useDayList } from "./useDayList";
import { LIST_TOP_PADDING_PX, useTodayScroll } from "./useTodayScroll";
import CalendarHeader from "./CalendarHeader";
import SignedOutCard from "./SignedOutCard";
import DayCard from "./DayCard";
import EventModal from "./EventModal";
import MapChooser from "./MapChooser";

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

const SWIPE_MIN_PX = 60;
const noop = () => {};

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
  const todayKey = props.getToday ? props.getToday() : formatDateKey(new Date());
  const prices = useSheetPresence();
  const examples = useSheetPresence();
  const [filter, setFilter] = usePriceSheetFilter();
  const menu = useSheetPresence();
  const [availabilityOpen, setAvailabilityOpen] = useState(false);
  const [shortcuts, setShortcuts] = useState<CustomShortcut[]>(loadCustomShortcuts);

  const allEvents = useMemo(() => (props.calEvents ?? []).map(toEvent).filter((e): e is TabEvent => e !== null), [props.calEvents]);
  // A booking the photographer declined is left out, as Google's own calendar leaves it out.
  const workEvents = useMemo(
    () => allEvents.filter((e) => isWorkEvent({ ...e, guests: typeof e.guests === "number" ? e.guests : 0 }) && e.declined !== true),
    [allEvents],
  );
  const dates = useMemo(() => shownDates(refDate, view), [refDate, view]);
  const uploadStatuses = props.uploadStatuses;
  const unknownDay = (date: string) => isUnknownDay(date, listingFailed, loadedRange);
  const shownUnknown = listingFailed && dates.some(unknownDay);

  const reportsVersion = useUploadReports(allEvents, todayKey);
  const w = useShootWindows({
    offline, isMobile, uploadStatuses, setSelectedEvent: props.setSelectedEvent, saveUploadStatus: props.saveUploadStatus, fetchCalendar: props.fetchCalendar,
  });
  const { win, selected, editing, openWindowRef, openEditorRef } = w;

  // ---- address tools
  const safety = useSafetyScores(workEvents, offline, loading);
  const gallery = useGallery(selected?.location ?? "");

  // ---- cards
  const looks = useCardLooks(workEvents, uploadStatuses, offline, todayKey, safety, reportsVersion);
  const list = useDayList({ workEvents, dates, enabled: signedIn && !loading, uploadStatuses });
  const { eventsById, engine } = list;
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
  const setMatrixOpen = w.setMatrixOpen;
  const onSafetyInfo = useCallback(() => setMatrixOpen(true), []);

  const scrollToToday = useTodayScroll(list.listRef, loading);

  // ---- phone swipes
  const swipe = useSwipe((direction) => props.changeWeek?.(direction === "left" ? 1 : -1), SWIPE_MIN_PX, isMobile && !loading);

  // ---- drawing
  const header = (
    <CalendarHeader
      theme={theme} isMobile={isMobile} loading={loading} darkMode={props.darkMode} view={view} refDate={refDate}
      banner={listingBanner({ offline, retry: props.connectionRetry, listingFailed, signedIn, shownUnknown, view, problem: props.listing?.problem })}
      connectionRetry={props.connectionRetry} onRetryConnection={props.onRetryConnection}
      events={allEvents} onPick={(found) => { const ev = toEvent(found); if (ev) w.openWindow(ev); }}
      onMenu={menu.open} onPriceSheet={prices.open} onServiceExamples={examples.open}
      onJumpToDate={props.handleJumpToDate}
      onPrevious={() => props.changeWeek?.(-1)}
      onToday={() => { props.goToday?.(); if (props.autoScroll !== false) scrollToToday(); }}
      onNext={() => props.changeWeek?.(1)}
      onRefresh={() => void props.fetchCalendar?.(false)}
    />
  );

  const dayList = (
    <div ref={list.listRef} className="calendar-day-list" onTouchStart={swipe.onTouchStart} onTouchEnd={swipe.onTouchEnd} onScroll={list.onListScroll}
      style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: `${LIST_TOP_PADDING_PX}px 16px 24px`, background: theme.calDayListBg, opacity: loading ? 0.5 : 1, transition: "opacity 0.2s", display: "flex", flexDirection: "column", gap: 14, position: "relative" }}>
      {dates.map((date) => {
        // the engine places the day's cards as the list draws
        const { items, placeholder } = engine.decorateDay(date, list.byDay.get(date) ?? []);
        return (
          <DayCard
            key={date} date={date} today={date === todayKey} unknown={unknownDay(date)} items={items} placeholder={placeholder}
            drawn={list.drawn} looks={looks} engine={engine} theme={theme} isMobile={isMobile} onCardAnimationEnd={list.onCardAnimationEnd}
            onCardOpen={onCardOpen} onCardNotes={onCardNotes} onCardUpload={onCardUpload} onSafetyInfo={onSafetyInfo}
          />
        );
      })}
    </div>
  );

  // ---- windows
  const report = selected ? getMediaUploadReport(selected.id) : null;
  // read once a description, not at every click in its window: a description can be megabytes
  const description = selected?.description;
  const counts = useMemo(() => (description !== undefined ? parseShootCounts(description) : null), [description]);
  const selectedNotes = useMemo(() => (description !== undefined ? parsePhotogNotes(description) : null), [description]);

  return (
    <section
      className="screen-panel calendar-tab"
      data-screen="Calendar"
      style={{ ...calendarCssVars(theme), ...calendarAnimationCssVars(theme), ...shootCardCssVars(theme), color: theme.text, background: theme.calPageBg, height: "100%", minHeight: 0, display: "flex", flexDirection: "column", boxSizing: "border-box", position: "relative" }}
    >
      {header}
      {signedIn ? dayList : (
        <div style={{ flex: 1, overflowY: "auto", padding: 16 }}>
          <SignedOutCard theme={theme} sessionExpired={props.sessionExpired} authenticating={props.authenticating} onSignIn={() => props.loginToGoogle?.()} />
        </div>
      )}
      {signedIn && loading && (
        <div className="calendar-loading" style={{ position: "absolute", inset: 0, background: theme.calLoadingOverlay, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 12, zIndex: 20 }}>
          <span className="tab-spinner" style={{ width: 28, height: 28, border: `3px solid ${theme.accent}`, borderTopColor: "transparent", borderRadius: "50%" }} />
          <span>Loading schedule...</span>
        </div>
      )}
      {selected && !editing && (
        <EventModal kind="window" win={win} title={selected.summary} theme={theme} isMobile={isMobile} onEscape={() => win.close()}>
          <EventWindow
            event={selected} theme={theme} isMobile={isMobile} offline={offline}
            notesState={notesStateOf(selected.description, selected.tags, answersOf(uploadStatuses, selected.id))}
            hasPhotogSection={selectedNotes?.hasPhotogSection === true}
            showInstructions={props.defaultShowInstructions !== false} showClientSpecific={props.defaultShowClientSpecific !== false}
            showFull={w.showFull} setShowFull={w.setShowFull} galleryBusy={gallery.busy} onGallery={() => void gallery.press()} onMaps={w.onMaps}
            onNotes={() => w.openEditor(selected)} onClose={() => win.close()}
          />
        </EventModal>
      )}
      {selected && editing && (
        <EventModal kind="editor" win={win} title={selected.summary} theme={theme} isMobile={isMobile} onEscape={() => w.setEditing(false)} busy={w.saving}>
          <NotesEditor
            theme={theme} isMobile={isMobile} form={w.form} setForm={w.setForm} tags={selected.tags} answers={w.editAnswers} setAnswers={w.setEditAnswers}
            counts={counts} media={w.media} setMedia={w.setMedia} report={report} saving={w.saving}
            onAutoFill={() => w.setForm(autoFill(w.form, selected.description, selected.endTime, {
              defaultReviewed: props.defaultReviewed ?? "Yes", defaultFONotes: props.defaultFONotes ?? "No Notes", defaultProcessing: props.defaultProcessing ?? "",
            }))}
            onCancel={() => w.setEditing(false)} onSave={() => void w.save()}
          />
        </EventModal>
      )}
      {w.matrixOpen && <SafetyMatrix theme={theme} onClose={() => setMatrixOpen(false)} />}
      {gallery.chooser && <GalleryChooser probe={gallery.chooser} theme={theme} onClose={gallery.closeChooser} />}
      {w.mapPrompt !== null && <MapChooser location={w.mapPrompt} theme={theme} loading={loading} onChoose={w.chooseMap} />}
      {prices.mounted && (
        <PriceSheet theme={theme} isMobile={isMobile} visible={prices.visible} onClose={prices.close} filter={filter} onFilterChange={setFilter} />
      )}
      {examples.mounted && <ServiceExamples theme={theme} isMobile={isMobile} visible={examples.visible} onClose={examples.close} />}
      {isMobile && !menu.mounted && <MenuEdgeStrip onOpen={menu.open} />}
      <CalendarSideMenu
        theme={theme} mounted={menu.mounted} visible={menu.visible} onClose={menu.close} isPhone={isMobile} isPhoneOrTablet={isMobile}
        calendarView={view} setCalendarView={props.setCalendarView ?? noop} goToday={props.goToday ?? noop} autoScroll={props.autoScroll === true}
        scrollToToday={scrollToToday}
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
