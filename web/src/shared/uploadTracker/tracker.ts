// The upload tracker: every file the core reports as uploaded is attributed to its shoot (the
// calendar event named by the shoot folder in its local path) and reported to the notification
// service in batches. It also keeps today's shoots with their reports for the Upload tab.
// Module-level state for the whole page; only the queue of unsent reports outlives a reload.
import type { CalendarEvent } from "../calendarEvent";
import { invoke, listen } from "../bridge";
import { readLocalJson, writeLocal } from "../localStore";
import { classifyMediaFile } from "../mediaKinds";
import { notifyRequest, readAnswer, signedInEmail } from "../notifyService";
import {
  dateFolderToDateKey, eventStartMinutes, parseEventTime, parseShootCounts, parseShootFolderPath, todayKey,
  type MediaUploadReport, type ShootRecord,
} from "./shootCounts";
import { outsideAnswer } from "../markRuns";

export const PENDING_REPORTS_KEY = "mediaUpload_pendingReports";
export const SEND_DELAY_MS = 2_000;
export const SEND_AT_ONCE_FILES = 200;
export const MAX_UNASSIGNED = 500;

export interface UploadedFile {
  name: string;
  size: number;
}

export interface PendingUploadReport {
  eventId: string;
  expectedImages: number;
  needsVideo: boolean;
  files: UploadedFile[];
}

export type TodaysShootsStatus = "loading" | "ok" | "error";

export interface UploadFileDone {
  local_path: string;
  relative_path: string;
  size: number;
  skipped: boolean;
}

type Listener = () => void;

const dayEvents = new Map<string, CalendarEvent[]>();
const dayFetches = new Map<string, Promise<CalendarEvent[]>>();
const failedDays = new Set<string>();
const attributions = new Map<string, ShootRecord | null>();
let todaysShoots = new Map<string, ShootRecord>();
let todaysStatus: TodaysShootsStatus = "loading";
let lastRefreshDay: string | null = null;
// Each pending report with the set of its names, so a repeated name costs no scan.
const pending = new Map<string, { report: PendingUploadReport; names: Set<string> }>();
let sendTimer: ReturnType<typeof setTimeout> | undefined;
let lastQueuedAt = 0;
let sending = false;
let queuedDuringSend = false;
let saveQueued = false;
const reports = new Map<string, MediaUploadReport>();
let unassigned: UploadedFile[] = [];
const listeners = new Set<Listener>();
let started = false;

export function subscribeUploadTracker(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function notify(): void {
  for (const l of [...listeners]) {
    try {
      l();
    } catch (e) {
      console.warn("[UploadTracker] listener failed", e);
    }
  }
}

// ---- the calendar -----------------------------------------------------------------------

function eventList(answer: unknown): CalendarEvent[] {
  const v = outsideAnswer(answer);
  if (!Array.isArray(v)) throw new Error("the calendar answer is not a list");
  return v as CalendarEvent[];
}

// The day's events, one request per day at a time; [] (and the day marked failed) on failure.
export function fetchDayEvents(day: string): Promise<CalendarEvent[]> {
  const cached = dayEvents.get(day);
  if (cached) {
    failedDays.delete(day);
    return Promise.resolve(cached);
  }
  const running = dayFetches.get(day);
  if (running) return running;
  const run = (async () => {
    try {
      const list = eventList(await invoke("fetch_calendar_json", { start: day, end: day }));
      dayEvents.set(day, list);
      failedDays.delete(day);
      return list;
    } catch (e) {
      console.warn("[UploadTracker] Could not fetch calendar for", day, e);
      failedDays.add(day);
      return [];
    } finally {
      dayFetches.delete(day);
    }
  })();
  dayFetches.set(day, run);
  return run;
}

export async function fetchShootEventsOfDay(day: string): Promise<CalendarEvent[]> {
  return (await fetchDayEvents(day)).filter((e) => parseShootCounts(e.description) !== null);
}

export function toShootRecord(event: CalendarEvent, path: string): ShootRecord | null {
  const counts = parseShootCounts(event.description);
  if (!counts) return null;
  return {
    eventId: event.id,
    eventTitle: event.summary ?? "",
    eventLocation: event.location ?? "",
    date: event.date,
    time: event.time,
    startMinutes: eventStartMinutes(event.time),
    shootFolder: path.split(/[\\/]/).filter((p) => p !== "").pop() ?? "",
    shootPath: path,
    ...counts,
  };
}

// The shoot a local path belongs to; cached per shoot folder, so a folder costs one lookup.
export async function attributeUploadPath(localPath: string): Promise<ShootRecord | null> {
  const p = parseShootFolderPath(localPath);
  if (!p) return null;
  if (attributions.has(p.shootPath)) return attributions.get(p.shootPath) ?? null;
  const day = dateFolderToDateKey(p.dateFolder);
  if (!day) return null;
  const events = await fetchDayEvents(day);
  // A failed or empty day is asked again next time.
  if (events.length === 0) return null;
  // Another file of the folder may have settled it while this one waited.
  if (attributions.has(p.shootPath)) return attributions.get(p.shootPath) ?? null;
  const event = events.find((e) => {
    const t = parseEventTime(e.time);
    return t !== null && t.hours === p.hours && t.minutes === p.minutes;
  });
  const record = event ? toShootRecord(event, p.shootPath) : null;
  attributions.set(p.shootPath, record);
  return record;
}

export function clearUploadTrackerCaches(): void {
  dayEvents.clear();
  attributions.clear();
}

// ---- today's shoots ---------------------------------------------------------------------

export async function refreshTodaysShoots(): Promise<void> {
  const day = todayKey();
  dayEvents.delete(day);
  const events = await fetchDayEvents(day);
  if (failedDays.has(day)) {
    todaysStatus = "error";
    notify();
    return;
  }
  const next = new Map<string, ShootRecord>();
  for (const e of events) {
    if (e.date !== day || !parseEventTime(e.time)) continue;
    const r = toShootRecord(e, "");
    if (r) next.set(r.eventId, r);
  }
  todaysShoots = next;
  todaysStatus = "ok";
  lastRefreshDay = day;
  if (next.size > 0) await fetchMediaUploadReports([...next.keys()]);
  notify();
}

export const getTodaysShoots = (): ShootRecord[] => [...todaysShoots.values()];

export const getTodaysShootsStatus = (): TodaysShootsStatus => todaysStatus;

// The list was built on an earlier day: the date has changed since.
export const isTodaysListStale = (): boolean => lastRefreshDay !== null && lastRefreshDay < todayKey();

export function hasShootStarted(shoot: ShootRecord, now: Date = new Date()): boolean {
  const today = todayKey();
  if (shoot.date < today) return true;
  return shoot.date === today && shoot.startMinutes <= now.getHours() * 60 + now.getMinutes();
}

function trackShootToday(shoot: ShootRecord): void {
  if (shoot.date !== todayKey() || todaysShoots.has(shoot.eventId)) return;
  todaysShoots.set(shoot.eventId, shoot);
  void fetchMediaUploadReports([shoot.eventId]);
}

// ---- the queue --------------------------------------------------------------------------

function saveNow(): void {
  saveQueued = false;
  writeLocal(PENDING_REPORTS_KEY, JSON.stringify([...pending.values()].map((p) => p.report)));
}

// One write per run of queued files: thousands of files of one batch would otherwise rewrite
// the whole queue once each. The write happens before the page yields to anything else.
function saveSoon(): void {
  if (saveQueued) return;
  saveQueued = true;
  queueMicrotask(saveNow);
}

function restorePending(): void {
  const v = readLocalJson(PENDING_REPORTS_KEY);
  if (!Array.isArray(v)) return;
  for (const e of v) {
    if (!e || typeof e !== "object") continue;
    const r = e as Record<string, unknown>;
    if (typeof r.eventId !== "string" || !Array.isArray(r.files)) continue;
    const files: UploadedFile[] = [];
    const names = new Set<string>();
    for (const f of r.files as unknown[]) {
      const file = f as Record<string, unknown> | null;
      if (!file || typeof file.name !== "string" || names.has(file.name)) continue;
      names.add(file.name);
      files.push({ name: file.name, size: Number(file.size) || 0 });
    }
    pending.set(r.eventId, {
      report: { eventId: r.eventId, expectedImages: Number(r.expectedImages) || 0, needsVideo: r.needsVideo === true, files },
      names,
    });
  }
}

export function countPendingUploadFiles(): number {
  let n = 0;
  for (const p of pending.values()) n += p.report.files.length;
  return n;
}

// The send goes 2,000 ms after the last queued file. One timer re-arms itself for what is left
// of the delay instead of being restarted per file, which costs thousands of timers in a batch.
function armSendTimer(ms: number): void {
  sendTimer = setTimeout(() => {
    sendTimer = undefined;
    const left = lastQueuedAt + SEND_DELAY_MS - Date.now();
    if (left > 0) armSendTimer(left);
    else void sendPendingUploadReports();
  }, ms);
}

function stopSendTimer(): void {
  clearTimeout(sendTimer);
  sendTimer = undefined;
}

function scheduleSend(): void {
  lastQueuedAt = Date.now();
  if (sendTimer === undefined) armSendTimer(SEND_DELAY_MS);
  if (countPendingUploadFiles() >= SEND_AT_ONCE_FILES) void sendPendingUploadReports();
}

export function queueUploadedFile(shoot: ShootRecord, name: string, size: number): void {
  if (!classifyMediaFile(name)) return;
  let entry = pending.get(shoot.eventId);
  if (!entry) {
    entry = { report: { eventId: shoot.eventId, expectedImages: shoot.expectedImages, needsVideo: shoot.needsVideo, files: [] }, names: new Set() };
    pending.set(shoot.eventId, entry);
  }
  if (!entry.names.has(name)) {
    entry.names.add(name);
    entry.report.files.push({ name, size });
  }
  if (sending) queuedDuringSend = true;
  saveSoon();
  scheduleSend();
}

// One send at a time; a report the service refuses stays queued for the next send.
export async function sendPendingUploadReports(): Promise<void> {
  if (sending || pending.size === 0) return;
  const email = signedInEmail();
  if (!email) return;
  sending = true;
  queuedDuringSend = false;
  stopSendTimer();
  try {
    for (const [eventId, entry] of [...pending]) {
      if (entry.report.files.length === 0) {
        if (pending.get(eventId) === entry) pending.delete(eventId);
        continue;
      }
      const files = entry.report.files.slice();
      const { expectedImages, needsVideo } = entry.report;
      let answer: MediaUploadReport;
      try {
        const r = await notifyRequest("POST", "/media-upload", { json: { calendarId: email, eventId, expectedImages, needsVideo, files } });
        answer = await readAnswer<MediaUploadReport>(r);
      } catch {
        continue;
      }
      // Files queued while the request ran stay for the next send.
      const now = pending.get(eventId);
      if (now) {
        const sent = new Set(files.map((f) => f.name));
        now.report.files = now.report.files.filter((f) => !sent.has(f.name));
        for (const n of sent) now.names.delete(n);
        if (now.report.files.length === 0) pending.delete(eventId);
      }
      storeMediaUploadReport(answer);
    }
  } finally {
    saveNow();
    sending = false;
  }
  // The timer of a file queued during the send may have fired while it ran; send those too.
  if (queuedDuringSend && pending.size > 0) {
    queuedDuringSend = false;
    scheduleSend();
  }
}

// ---- reports ----------------------------------------------------------------------------

export const getMediaUploadReport = (eventId: string): MediaUploadReport | null => reports.get(eventId) ?? null;

export function storeMediaUploadReport(report: MediaUploadReport | null | undefined): void {
  if (!report || typeof report !== "object" || typeof report.eventId !== "string") return;
  reports.set(report.eventId, report);
  notify();
}

// The live socket's `media_upload_changed` message carries the event's report.
export function applyMediaUploadChange(message: Record<string, unknown>): void {
  const { type: _type, ...report } = message;
  storeMediaUploadReport(report as MediaUploadReport);
}

export async function fetchMediaUploadReports(eventIds: readonly string[]): Promise<void> {
  const email = signedInEmail();
  if (!email || eventIds.length === 0) return;
  let answer: unknown;
  try {
    answer = await readAnswer(await notifyRequest("GET", "/media-upload", { query: { user: email, eventIds } }));
  } catch {
    return;
  }
  if (!answer || typeof answer !== "object") return;
  for (const r of Object.values(answer as Record<string, unknown>)) {
    const report = r as MediaUploadReport | null;
    if (report && typeof report === "object" && typeof report.eventId === "string") reports.set(report.eventId, report);
  }
  notify();
}

export const refreshTodaysUploadReports = (): Promise<void> => fetchMediaUploadReports([...todaysShoots.keys()]);

// The user's own answer to "Did you upload the media?"; the one operation that throws.
export async function setMediaUploadOverride(eventId: string, value: "yes" | "no"): Promise<MediaUploadReport> {
  const email = signedInEmail();
  if (!email) throw new Error("Not signed in");
  const r = await notifyRequest("POST", "/media-upload/override", { json: { calendarId: email, eventId, override: value } });
  if (!r.ok) throw new Error(`Server responded ${r.status}`);
  const answer = await readAnswer<MediaUploadReport>(r);
  if (value === "no" && pending.delete(eventId)) saveNow();
  storeMediaUploadReport(answer);
  return answer;
}

// ---- uploads no shoot claimed -----------------------------------------------------------

export const getUnassignedUploads = (): readonly UploadedFile[] => unassigned;

export const countUnassignedImages = (): number => unassigned.filter((f) => classifyMediaFile(f.name) === "image").length;

export function clearUnassignedUploads(): void {
  unassigned = [];
  notify();
}

export function assignUnassignedUploads(shoot: ShootRecord): void {
  const files = unassigned;
  unassigned = [];
  for (const f of files) queueUploadedFile(shoot, f.name, f.size);
  trackShootToday(shoot);
  notify();
}

// ---- start ------------------------------------------------------------------------------

const slashes = (p: string) => p.replace(/\\/g, "/");

async function onFileDone(p: UploadFileDone): Promise<void> {
  const localPath = String(p.local_path ?? "");
  const relativePath = String(p.relative_path ?? "");
  const size = Number(p.size) || 0;
  try {
    const shoot = await attributeUploadPath(localPath);
    if (!shoot) {
      if (classifyMediaFile(relativePath) && unassigned.length < MAX_UNASSIGNED) {
        unassigned.push({ name: relativePath, size });
        notify();
      }
      return;
    }
    const local = slashes(localPath);
    const prefix = slashes(shoot.shootPath) + "/";
    queueUploadedFile(shoot, local.startsWith(prefix) ? local.slice(prefix.length) : relativePath, size);
    trackShootToday(shoot);
    notify();
  } catch (e) {
    console.warn("[UploadTracker] Could not attribute uploaded file", localPath, e);
  }
}

// Once per page: restore the queue, send it, and follow the core's finished files.
export function startUploadTracker(): void {
  if (started) return;
  started = true;
  restorePending();
  void sendPendingUploadReports();
  listen<UploadFileDone>("upload-file-done", (p) => void onFileDone(p)).catch(() => {});
}
