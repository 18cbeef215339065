// What the Upload tab reads of the upload tracker: today's shoots with their upload reports and
// the uploads that no shoot has claimed yet. The tab draws only through this surface, so its tests
// can put a fake in; the page runs on the shared tracker.
import type { CalendarEvent } from "../shared/calendarEvent";
import * as tracker from "../shared/uploadTracker";

export interface TrackedShoot {
  id: string;
  time: string;
  location: string;
  summary: string;
  baseCount: number;
  aerialCount: number;
  expectedFiles: number;
  needsVideo: boolean;
}

export interface ShootUploadSummary {
  uploadedImages: number;
  uploadedVideos: number;
  settled: boolean;
  answeredNo: boolean;
}

export type TodaysStatus = "loading" | "ready" | "error";

// One event of a day offered by the shoot picker.
export type ShootPickerOption = TrackedShoot;

export interface UploadTrackerSurface {
  getTodaysShoots(): TrackedShoot[];
  todaysStatus(): TodaysStatus;
  hasShootStarted(shoot: TrackedShoot, now?: Date): boolean;
  summarizeUploadReport(shoot: TrackedShoot): ShootUploadSummary;
  countPendingUploadFiles(): number;
  countUnassignedImages(): number;
  clearUnassignedUploads(): void;
  // True when the uploads were given to a shoot built from the event and the folder shown.
  assignUnassignedUploads(option: ShootPickerOption, localPath: string): boolean;
  fetchShootEventsOfDay(dateKey: string): Promise<ShootPickerOption[]>;
  refreshTodaysShoots(): Promise<void>;
  sendPendingUploadReports(): Promise<void>;
  refreshTodaysUploadReports(): Promise<void>;
  isTodaysListStale(): boolean;
  subscribe(listener: () => void): () => void;
}

export const inertTracker: UploadTrackerSurface = {
  getTodaysShoots: () => [],
  todaysStatus: () => "ready",
  hasShootStarted: () => false,
  summarizeUploadReport: () => ({ uploadedImages: 0, uploadedVideos: 0, settled: false, answeredNo: false }),
  countPendingUploadFiles: () => 0,
  countUnassignedImages: () => 0,
  clearUnassignedUploads: () => {},
  assignUnassignedUploads: () => false,
  fetchShootEventsOfDay: async () => [],
  refreshTodaysShoots: async () => {},
  sendPendingUploadReports: async () => {},
  refreshTodaysUploadReports: async () => {},
  isTodaysListStale: () => false,
  subscribe: () => () => {},
};

const asTracked = (r: tracker.ShootRecord): TrackedShoot => ({
  id: r.eventId,
  time: r.time,
  location: r.eventLocation,
  summary: r.eventTitle,
  baseCount: r.baseCount,
  aerialCount: r.aerialCount,
  expectedFiles: r.expectedImages,
  needsVideo: r.needsVideo,
});

// The picker offers events of a day; a pick is turned back into the event it came from.
const pickedEvents = new Map<string, CalendarEvent>();

export const sharedTracker: UploadTrackerSurface = {
  getTodaysShoots: () => tracker.getTodaysShoots().map(asTracked),
  todaysStatus: () => {
    const s = tracker.getTodaysShootsStatus();
    return s === "ok" ? "ready" : s;
  },
  hasShootStarted: (shoot, now) => {
    const r = tracker.getTodaysShoots().find((x) => x.eventId === shoot.id);
    return r ? tracker.hasShootStarted(r, now) : false;
  },
  summarizeUploadReport: (shoot) => {
    const r = tracker.getTodaysShoots().find((x) => x.eventId === shoot.id);
    if (!r) return { uploadedImages: 0, uploadedVideos: 0, settled: false, answeredNo: false };
    const s = tracker.summarizeUploadReport(r, tracker.getMediaUploadReport(r.eventId));
    return { uploadedImages: s.uploaded, uploadedVideos: s.videos, settled: s.settled, answeredNo: s.saidNo };
  },
  countPendingUploadFiles: tracker.countPendingUploadFiles,
  countUnassignedImages: tracker.countUnassignedImages,
  clearUnassignedUploads: tracker.clearUnassignedUploads,
  assignUnassignedUploads: (option, localPath) => {
    const event = pickedEvents.get(option.id);
    const shoot = event ? tracker.toShootRecord(event, localPath) : null;
    if (!shoot) return false;
    tracker.assignUnassignedUploads(shoot);
    return true;
  },
  fetchShootEventsOfDay: async (dateKey) => {
    const events = await tracker.fetchShootEventsOfDay(dateKey);
    const options: ShootPickerOption[] = [];
    for (const e of events) {
      const r = tracker.toShootRecord(e, "");
      if (!r) continue;
      pickedEvents.set(e.id, e);
      options.push(asTracked(r));
    }
    return options;
  },
  refreshTodaysShoots: tracker.refreshTodaysShoots,
  sendPendingUploadReports: tracker.sendPendingUploadReports,
  refreshTodaysUploadReports: tracker.refreshTodaysUploadReports,
  isTodaysListStale: tracker.isTodaysListStale,
  subscribe: tracker.subscribeUploadTracker,
};

let current: UploadTrackerSurface = sharedTracker;

export const uploadTracker = (): UploadTrackerSurface => current;

// Tests put their own surface in here.
export function installUploadTracker(t: UploadTrackerSurface): void {
  current = t;
}

export const UNASSIGNED_BANNER_MIN = 10;

export function showUnassignedBanner(unassigned: number, transferInProgress: boolean, dismissed: boolean): boolean {
  return !transferInProgress && !dismissed && unassigned >= UNASSIGNED_BANNER_MIN;
}

export const TRACKER_REFRESH_MS = 5 * 60 * 1000;
export const TRACKER_TICK_MS = 30 * 1000;

export interface ChecklistRow {
  shoot: TrackedShoot;
  live: boolean;
  settled: boolean;
  mark: "check" | "no" | "some" | "none" | "idle";
  tooltip: string;
  label: string;
  progress: string;
}

export interface Checklist {
  header: string;
  allDone: boolean;
  rows: ChecklistRow[];
}

// The footer's lines for today's shoots; null when there are none (the caller shows the status).
export function buildChecklist(t: UploadTrackerSurface, now: Date = new Date()): Checklist | null {
  const shoots = t.getTodaysShoots();
  if (shoots.length === 0) return null;
  let missing = 0;
  let upcoming = 0;
  const rows = shoots.map((shoot): ChecklistRow => {
    const started = t.hasShootStarted(shoot, now);
    const s = t.summarizeUploadReport(shoot);
    if (!s.settled && (started || s.answeredNo)) missing++;
    if (!started && !s.settled && !s.answeredNo) upcoming++;
    const live = started || s.uploadedImages > 0 || s.uploadedVideos > 0 || s.settled || s.answeredNo;
    const images = shoot.baseCount + shoot.aerialCount;
    const mark = s.settled ? "check" : !live ? "idle" : s.answeredNo ? "no" : s.uploadedImages > 0 ? "some" : "none";
    let progress = "";
    if (!live) progress = "upcoming";
    else if (!s.settled) {
      progress = `${s.uploadedImages} of ${shoot.expectedFiles}`;
      if (shoot.needsVideo && s.uploadedVideos === 0) progress += " +video";
    }
    return {
      shoot,
      live,
      settled: s.settled,
      mark,
      tooltip: `Expecting ${images} images × 3 brackets = ${shoot.expectedFiles} files${shoot.needsVideo ? " + video" : ""}`,
      label: `${shoot.time} · ${shoot.location || shoot.summary}`,
      progress,
    };
  });
  let header: string;
  let allDone = false;
  if (missing > 0) header = `${missing} shoot${missing === 1 ? "" : "s"} missing files for today`;
  else if (upcoming > 0) header = "Nothing outstanding yet";
  else {
    header = "All shoots uploaded for today";
    allDone = true;
  }
  if (upcoming > 0) header += ` · ${upcoming} still to come`;
  const waiting = t.countPendingUploadFiles();
  if (waiting > 0) header += ` · ${waiting} waiting to sync`;
  return { header, allDone, rows };
}
