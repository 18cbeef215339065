// The Calendar screen. Until the schedule and its side menu land, it offers the menu's two
// catalogue tools directly: the Price Sheet and Service Examples.
import PriceSheet, { usePriceSheetFilter } from "./PriceSheet";
import { useSheetPresence } from "./CalendarSheet";
import ServiceExamples from "./ServiceExamples";
import { calendarCssVars, type CalendarTheme } from "./calendarTheme";
import { calendarAnimationCssVars } from "./CalendarAnimationEngine";
import type { ConnectionRetry } from "../shared/connectivity";
import type { UploadAnswers, UploadStatusMap } from "./uploadStatuses";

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
  saveUploadStatus(eventId: string, answers: UploadAnswers): Promise<void>;
  defaultReviewed: string;
  defaultFONotes: string;
  defaultProcessing: string;
  defaultShowInstructions: boolean;
  defaultShowClientSpecific: boolean;
  onNavigateToUpload(): void;
}

// Only what the screen draws today is required; the schedule's inputs stay optional until it lands,
// so a test mounts the screen with only what it exercises.
export interface CalendarTabProps extends Partial<CalendarFrameInputs> {
  theme: CalendarTheme;
  // the sheets take the phone layout when set
  isMobile?: boolean;
}

export default function CalendarTab(props: CalendarTabProps) {
  const { theme } = props;
  const isMobile = props.isMobile === true;
  const prices = useSheetPresence();
  const examples = useSheetPresence();
  const [filter, setFilter] = usePriceSheetFilter();

  const tool = { borderRadius: theme.radiusSm, padding: "8px 14px", fontSize: "0.9rem" };
  return (
    <section
      className="screen-panel calendar-tab"
      data-screen="Calendar"
      style={{ ...calendarCssVars(theme), ...calendarAnimationCssVars(theme), padding: "1.5rem", color: theme.text, minHeight: "100%", boxSizing: "border-box" }}
    >
      <h2 style={{ margin: 0, fontSize: "1.2rem" }}>Calendar</h2>
      <div className="calendar-tools" style={{ display: "flex", gap: 8, marginTop: 16 }}>
        <button type="button" data-tool="price-sheet" onClick={prices.open} style={tool}>Price Sheet</button>
        <button type="button" data-tool="service-examples" onClick={examples.open} style={tool}>Service Examples</button>
      </div>
      {prices.mounted && (
        <PriceSheet theme={theme} isMobile={isMobile} visible={prices.visible} onClose={prices.close} filter={filter} onFilterChange={setFilter} />
      )}
      {examples.mounted && <ServiceExamples theme={theme} isMobile={isMobile} visible={examples.visible} onClose={examples.close} />}
    </section>
  );
}
