// The pure readers of the upload tracker: what a shoot's description orders, which shoot folder
// a local path lies in, and how a shoot's report compares with the order.
import { lineForm, packageCounts } from "../eventDescription";
import { dateFolderToIso, isDateFolderName, parseTimeMinutes, readShootFolderTime, todayIso } from "../shootNaming";

export interface ShootCounts {
  baseCount: number;
  aerialCount: number;
  // Three bracketed exposures for every base and aerial photo.
  expectedImages: number;
  needsVideo: boolean;
}

export interface MediaUploadReport {
  eventId: string;
  imageCount?: number;
  videoCount?: number;
  override?: "yes" | "no" | null;
  overrideSource?: "manual" | "auto" | null;
  [key: string]: unknown;
}

export interface ShootRecord extends ShootCounts {
  eventId: string;
  eventTitle: string;
  eventLocation: string;
  date: string;
  time: string;
  startMinutes: number;
  shootFolder: string;
  shootPath: string;
}

export interface ShootFolderPath {
  dateFolder: string;
  shootFolder: string;
  shootPath: string;
  hours: number;
  minutes: number;
}

export interface HoursMinutes {
  hours: number;
  minutes: number;
}

// The package lines' counts; null when the event orders no photos (it is then no shoot here).
export function parseShootCounts(description: string | null | undefined): ShootCounts | null {
  if (!description) return null;
  const text = lineForm(description).replace(/&nbsp;/gi, " ").replace(/&amp;/gi, "&");
  const { base, aerial } = packageCounts(text);
  const baseCount = base ?? 0;
  const aerialCount = aerial ?? 0;
  if (baseCount + aerialCount <= 0) return null;
  let needsVideo = false;
  const at = text.indexOf("Services:");
  if (at >= 0) {
    const end = text.indexOf("%", at);
    const services = text.slice(at, end < 0 ? undefined : end).toUpperCase();
    needsVideo = services.includes("VIDEO") || services.includes("FIZZ");
  }
  return { baseCount, aerialCount, expectedImages: 3 * (baseCount + aerialCount), needsVideo };
}

const to24h = (hours: number, minutes: number, meridiem: string): HoursMinutes => {
  const pm = meridiem.toLowerCase() === "pm";
  if (hours === 12 && !pm) hours = 0;
  else if (hours < 12 && pm) hours += 12;
  return { hours, minutes };
};

// The start time of a shoot folder: "9" or "12" is the hour, "930" H:MM, "1230" HH:MM.
export function parseFolderTime(digits: string, meridiem: string): HoursMinutes | null {
  if (!/^\d{1,4}$/.test(digits)) return null;
  const [h, m] = digits.length <= 2 ? [Number(digits), 0] : [Number(digits.slice(0, -2)), Number(digits.slice(-2))];
  if (h > 12 || m > 59) return null;
  return to24h(h, m, meridiem);
}

// The innermost shoot folder of a path whose parent is a date folder.
export function parseShootFolderPath(path: string): ShootFolderPath | null {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  for (let i = parts.length - 1; i >= 1; i--) {
    const time = readShootFolderTime(parts[i]);
    if (!time || !isDateFolderName(parts[i - 1])) continue;
    const hm = parseFolderTime(time.digits, time.meridiem);
    if (!hm) return null;
    const joined = parts.slice(0, i + 1).join(path.includes("\\") ? "\\" : "/");
    return { dateFolder: parts[i - 1], shootFolder: parts[i], shootPath: (path.startsWith("/") ? "/" : "") + joined, ...hm };
  }
  return null;
}

export const dateFolderToDateKey = (name: string): string | null => dateFolderToIso(name);

export const todayKey = (): string => todayIso();

// The first "h:mm am" of an event's time text.
export function parseEventTime(text: string | null | undefined): HoursMinutes | null {
  const m = /(\d{1,2}):(\d{2})\s*(am|pm)/i.exec(text ?? "");
  return m ? to24h(Number(m[1]), Number(m[2]), m[3]) : null;
}

export const eventStartMinutes = (text: string | null | undefined): number => parseTimeMinutes(text ?? "");

// Whether a shoot card should say its media is missing; no order or no report says nothing.
export function isMediaMissing(description: string | null | undefined, report: MediaUploadReport | null | undefined): boolean {
  const counts = parseShootCounts(description);
  if (!counts || !report || report.override === "yes") return false;
  if (report.override === "no") return true;
  if ((report.imageCount ?? 0) < counts.expectedImages) return true;
  return counts.needsVideo && (report.videoCount ?? 0) < 1;
}

export interface UploadSummary {
  uploaded: number;
  videos: number;
  expected: number;
  saidNo: boolean;
  settled: boolean;
  manualYes: boolean;
}

export function summarizeUploadReport(shoot: ShootRecord, report: MediaUploadReport | null | undefined): UploadSummary {
  const uploaded = report?.imageCount ?? 0;
  const videos = report?.videoCount ?? 0;
  const expected = shoot.expectedImages;
  const saidNo = report?.override === "no";
  const complete = !saidNo && uploaded >= expected && (!shoot.needsVideo || videos > 0);
  return {
    uploaded,
    videos,
    expected,
    saidNo,
    settled: report?.override === "yes" || complete,
    manualYes: report?.override === "yes" && report?.overrideSource === "manual",
  };
}
