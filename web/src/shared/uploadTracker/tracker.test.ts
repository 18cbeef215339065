// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount, type Reply, type SeenRequest } from "../../test/fakeAccount";
import type { CalendarEvent } from "../calendarEvent";

type Tracker = typeof import("./index");

const EMAIL = "ann@example.com";
const SHOOT = "/Users/a/Shoots/3-7-25/2_930am_12 Oak Ln_Smith";
const DESCRIPTION = "PHOTOG ONLY<br>Services: Full Shoot: 25 &amp; more<br>Aerial Photos: 5<br>%%";

function event(over: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    id: "ev-930", summary: "Smith - Photos", date: "2025-03-07", time: "9:30am", endTime: "11:00am", location: "12 Oak Ln, Dallas",
    tags: [], description: DESCRIPTION, recurrence: null, recurringEventId: null, startTimestamp: 0, ...over,
  };
}

let fake: FakeAccount;
let fileDone: ((p: unknown) => void) | null;
let events: CalendarEvent[];

// A fresh module each time: its state lives for the page, and the queue is read back at start.
async function load(): Promise<Tracker> {
  vi.resetModules();
  const t = await import("./index");
  t.startUploadTracker();
  await vi.advanceTimersByTimeAsync(0);
  return t;
}

const done = (local_path: string, size = 100, relative_path = local_path.split("/").slice(-2).join("/")) =>
  fileDone!({ local_path, relative_path, size, skipped: false });

const posts = () => fake.sent("/media-upload").filter((r) => r.method === "POST").map((r) => JSON.parse(r.body) as Record<string, any>);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date(2025, 2, 7, 10, 0));
  localStorage.clear();
  localStorage.setItem("user_email_cache", EMAIL);
  fake = installFakeAccount();
  fileDone = null;
  events = [event()];
  window.__LUMENFOLD__!.listen = (name, handler) => {
    if (name === "upload-file-done") fileDone = handler;
    return () => {};
  };
  fake.handlers.set("fetch_calendar_json", () => JSON.stringify(events));
  fake.reply = (r) => (r.method === "POST" ? { json: { eventId: JSON.parse(r.body).eventId, imageCount: 3, videoCount: 0 } } : { json: {} });
});

afterEach(() => {
  removeFakeAccount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the readers", () => {
  it.each([
    ["Full Shoot: 25<br/>Aerial Photos: 5", { baseCount: 25, aerialCount: 5, expectedImages: 90, needsVideo: false }],
    ["Mini Shoot:&nbsp;10<BR>Services: photos, video tour % VIDEO", { baseCount: 10, aerialCount: 0, expectedImages: 30, needsVideo: true }],
    ["Standard 8 Services: Photos % video after the percent", { baseCount: 8, aerialCount: 0, expectedImages: 24, needsVideo: false }],
    ["Aerial Curb Appeal Video and Photo: 4 Services: fizz reel", { baseCount: 0, aerialCount: 4, expectedImages: 12, needsVideo: true }],
    ["services: video, Full Shoot 2", { baseCount: 2, aerialCount: 0, expectedImages: 6, needsVideo: false }],
    ["Floor plan only", null],
    ["Full Shoot: 0", null],
    ["", null],
  ])("parseShootCounts(%j)", async (text, want) => {
    const { parseShootCounts } = await import("./shootCounts");
    expect(parseShootCounts(text)).toEqual(want);
  });

  it.each([
    ["12", "am", { hours: 0, minutes: 0 }],
    ["1230", "pm", { hours: 12, minutes: 30 }],
    ["930", "AM", { hours: 9, minutes: 30 }],
    ["5", "pm", { hours: 17, minutes: 0 }],
    ["1260", "pm", null],
    ["13", "pm", null],
    ["1330", "pm", null],
  ])("parseFolderTime(%s, %s)", async (digits, ampm, want) => {
    const { parseFolderTime } = await import("./shootCounts");
    expect(parseFolderTime(digits, ampm)).toEqual(want);
  });

  it("finds the innermost shoot folder under a date folder, in either slash", async () => {
    const { parseShootFolderPath, dateFolderToDateKey, parseEventTime, eventStartMinutes } = await import("./shootCounts");
    expect(parseShootFolderPath(`${SHOOT}/Main/IMG_1.jpg`)).toEqual({
      dateFolder: "3-7-25", shootFolder: "2_930am_12 Oak Ln_Smith", shootPath: SHOOT, hours: 9, minutes: 30,
    });
    expect(parseShootFolderPath("C:\\Shoots\\12-14-24\\1_10AM_x_y\\Videos\\a.mp4")).toMatchObject({ shootPath: "C:\\Shoots\\12-14-24\\1_10AM_x_y", hours: 10 });
    // the inner pair is refused for its time, and the search ends there
    expect(parseShootFolderPath("/s/3-7-25/1_9am_a/3-8-25/2_1330pm_b/x.jpg")).toBeNull();
    expect(parseShootFolderPath("/s/3-7-25/Main/x.jpg")).toBeNull();
    expect(parseShootFolderPath("2_930am_x/y.jpg")).toBeNull();
    expect(dateFolderToDateKey("3-7-25")).toBe("2025-03-07");
    expect(dateFolderToDateKey("03-07-2025")).toBeNull();
    expect(parseEventTime("12:15 AM")).toEqual({ hours: 0, minutes: 15 });
    expect(parseEventTime("noon")).toBeNull();
    expect(eventStartMinutes("1:05pm")).toBe(785);
    expect(eventStartMinutes("")).toBe(0);
  });

  it.each([
    // [description, report, missing]
    [DESCRIPTION, { eventId: "e", imageCount: 90, override: "no" }, true],
    [DESCRIPTION, { eventId: "e", imageCount: 0, override: "yes" }, false],
    [DESCRIPTION, { eventId: "e", imageCount: 89 }, true],
    [DESCRIPTION, { eventId: "e", imageCount: 90 }, false],
    ["Full Shoot: 30 Services: Video %", { eventId: "e", imageCount: 90, videoCount: 0 }, true],
    ["Full Shoot: 30 Services: Video %", { eventId: "e", imageCount: 90, videoCount: 1 }, false],
    ["No package", { eventId: "e", imageCount: 0 }, false],
    [DESCRIPTION, null, false],
  ] as const)("isMediaMissing(%j, %j) is %s", async (d, report, want) => {
    const { isMediaMissing } = await import("./shootCounts");
    expect(isMediaMissing(d, report)).toBe(want);
  });

  it("summarizes a report against the shoot's order", async () => {
    const { summarizeUploadReport, parseShootCounts } = await import("./shootCounts");
    const shoot = { ...parseShootCounts("Full Shoot: 2 Services: video %")!, eventId: "e" } as Parameters<typeof summarizeUploadReport>[0];
    expect(summarizeUploadReport(shoot, null)).toEqual({ uploaded: 0, videos: 0, expected: 6, saidNo: false, settled: false, manualYes: false });
    expect(summarizeUploadReport(shoot, { eventId: "e", imageCount: 6, videoCount: 1 })).toMatchObject({ settled: true, manualYes: false });
    expect(summarizeUploadReport(shoot, { eventId: "e", imageCount: 6, videoCount: 0 })).toMatchObject({ settled: false });
    expect(summarizeUploadReport(shoot, { eventId: "e", override: "yes", overrideSource: "manual" })).toMatchObject({ settled: true, manualYes: true });
    expect(summarizeUploadReport(shoot, { eventId: "e", imageCount: 9, videoCount: 2, override: "no" })).toMatchObject({ saidNo: true, settled: false });
  });
});

describe("queueing and sending", () => {
  it("reports a shoot's file 2,000 ms after it, under its name in the shoot folder; a .txt queues nothing", async () => {
    const t = await load();
    done(`${SHOOT}/Main/IMG_1.jpg`, 1234);
    done(`${SHOOT}/Main/IMG_1.jpg`, 1234);
    done(`${SHOOT}/notes.txt`);
    done("/elsewhere/readme.txt");
    await vi.advanceTimersByTimeAsync(1_999);
    expect(posts()).toEqual([]);
    expect(t.countPendingUploadFiles()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts()).toEqual([{ calendarId: EMAIL, eventId: "ev-930", expectedImages: 90, needsVideo: false, files: [{ name: "Main/IMG_1.jpg", size: 1234 }] }]);
    expect(fake.requests.find((r) => r.method === "POST")!.headers["Content-Type"]).toBe("application/json");
    expect(fake.named("fetch_calendar_json")).toEqual([{ start: "2025-03-07", end: "2025-03-07" }]);
    expect(t.countPendingUploadFiles()).toBe(0);
    expect(t.getUnassignedUploads()).toEqual([]);
    expect(t.getMediaUploadReport("ev-930")).toMatchObject({ imageCount: 3 });
    // the shoot is today's, so it joins today's list
    expect(t.getTodaysShoots().map((s) => [s.eventId, s.shootFolder, s.startMinutes])).toEqual([["ev-930", "2_930am_12 Oak Ln_Smith", 570]]);
    expect(localStorage.getItem("mediaUpload_pendingReports")).toBe("[]");
  });

  it("reports skipped files too, names Windows paths with slashes; other than media is never queued", async () => {
    await load();
    fileDone!({ local_path: "C:\\Shoots\\3-7-25\\2_930am_x\\Aerials\\DJI_1.DNG", relative_path: "Aerials\\DJI_1.DNG", size: 7, skipped: true });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(posts().map((p) => p.files)).toEqual([[{ name: "Aerials/DJI_1.DNG", size: 7 }]]);
    const t = await load();
    const shoot = t.toShootRecord(event(), "/other/place")!;
    t.queueUploadedFile(shoot, "notes.txt", 1);
    expect(t.countPendingUploadFiles()).toBe(0);
    t.queueUploadedFile(shoot, "clip.MOV", 1);
    expect(t.countPendingUploadFiles()).toBe(1);
  });

  it("counts the delay from the last queued file", async () => {
    await load();
    done(`${SHOOT}/Main/a.jpg`);
    await vi.advanceTimersByTimeAsync(1_500);
    done(`${SHOOT}/Main/b.jpg`);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(posts()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts().map((p) => p.files.length)).toEqual([2]);
  });

  it.each([
    [200, 1],
    [199, 0],
  ])("%s files queued are sent without waiting: %s posts at once", async (n, atOnce) => {
    const t = await load();
    for (let i = 0; i < n; i++) done(`${SHOOT}/Main/IMG_${i}.jpg`);
    await vi.advanceTimersByTimeAsync(0);
    expect(posts().length).toBe(atOnce);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(posts().flatMap((p) => p.files).length).toBe(n);
    expect(t.countPendingUploadFiles()).toBe(0);
  });

  it("keeps a refused batch in local storage, and a reload sends it", async () => {
    fake.reply = () => ({ status: 503, json: { error: "down" } });
    let t = await load();
    done(`${SHOOT}/Main/IMG_1.jpg`, 5);
    await vi.advanceTimersByTimeAsync(2_000);
    fake.reply = () => "network-error";
    await t.sendPendingUploadReports();
    expect(posts().length).toBe(2);
    expect(JSON.parse(localStorage.getItem("mediaUpload_pendingReports")!)).toEqual([
      { eventId: "ev-930", expectedImages: 90, needsVideo: false, files: [{ name: "Main/IMG_1.jpg", size: 5 }] },
    ]);
    fake.reply = (r) => ({ json: { eventId: JSON.parse(r.body).eventId, imageCount: 3 } });
    fake.requests.length = 0;
    t = await load();
    expect(posts()).toEqual([{ calendarId: EMAIL, eventId: "ev-930", expectedImages: 90, needsVideo: false, files: [{ name: "Main/IMG_1.jpg", size: 5 }] }]);
    expect(localStorage.getItem("mediaUpload_pendingReports")).toBe("[]");
  });

  it("waits without a signed-in e-mail, and reads an unreadable stored queue as empty", async () => {
    localStorage.setItem("mediaUpload_pendingReports", "{not json");
    localStorage.removeItem("user_email_cache");
    const t = await load();
    expect(t.countPendingUploadFiles()).toBe(0);
    done(`${SHOOT}/Main/IMG_1.jpg`);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(fake.requests).toEqual([]);
    expect(t.countPendingUploadFiles()).toBe(1);
  });

  it("never sends two batches at once; files queued during a send go in the next one", async () => {
    let inFlight = 0;
    let most = 0;
    const held: (() => void)[] = [];
    fake.reply = (r: SeenRequest) =>
      r.method !== "POST" ? { json: {} } : new Promise<Reply>((resolve) => {
        inFlight++;
        most = Math.max(most, inFlight);
        held.push(() => {
          inFlight--;
          resolve({ json: { eventId: JSON.parse(r.body).eventId, imageCount: 1 } });
        });
      });
    const t = await load();
    done(`${SHOOT}/Main/a.jpg`);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(held.length).toBe(1);
    done(`${SHOOT}/Main/b.jpg`);
    await vi.advanceTimersByTimeAsync(2_000);
    await t.sendPendingUploadReports();
    expect(held.length).toBe(1);
    held[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.countPendingUploadFiles()).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(held.length).toBe(2);
    held[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(most).toBe(1);
    expect(posts().map((p) => p.files.map((f: { name: string }) => f.name))).toEqual([["Main/a.jpg"], ["Main/b.jpg"]]);
    expect(t.countPendingUploadFiles()).toBe(0);
  });

  it("takes 3,000 finished files of one batch with one calendar request", async () => {
    const t = await load();
    const began = performance.now();
    for (let i = 0; i < 3_000; i++) done(`${SHOOT}/Main/IMG_${i}.CR3`, 25_000_000);
    await vi.advanceTimersByTimeAsync(0);
    const took = performance.now() - began;
    console.log(`3,000 upload-file-done events taken in ${took.toFixed(1)} ms of page time`);
    expect(fake.named("fetch_calendar_json").length).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(posts().flatMap((p) => p.files).length).toBe(3_000);
    expect(t.countPendingUploadFiles()).toBe(0);
  });
});

describe("attribution", () => {
  it("keeps media of a folder without a shoot aside, up to 500, and assigns them on request", async () => {
    events = [event({ time: "2:00pm" })];
    const t = await load();
    for (let i = 0; i < 501; i++) done(`${SHOOT}/Main/IMG_${i}.jpg`);
    done(`${SHOOT}/Main/clip.mov`);
    done(`${SHOOT}/Main/notes.txt`);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.getUnassignedUploads().length).toBe(500);
    expect(t.countUnassignedImages()).toBe(500);
    expect(fake.named("fetch_calendar_json").length).toBe(1);
    const shoot = t.toShootRecord(events[0], SHOOT)!;
    t.assignUnassignedUploads(shoot);
    expect(t.getUnassignedUploads()).toEqual([]);
    expect(t.countPendingUploadFiles()).toBe(500);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(posts().flatMap((p) => p.files).length).toBe(500);
  });

  it("asks a failed day again, and does not cache its none", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.handlers.set("fetch_calendar_json", () => {
      throw "GOOGLE_AUTH_REVOKED";
    });
    const t = await load();
    expect(await t.attributeUploadPath(`${SHOOT}/Main/a.jpg`)).toBeNull();
    expect(warn).toHaveBeenCalledWith("[UploadTracker] Could not fetch calendar for", "2025-03-07", "GOOGLE_AUTH_REVOKED");
    fake.handlers.set("fetch_calendar_json", () => JSON.stringify(events));
    expect(await t.attributeUploadPath(`${SHOOT}/Main/a.jpg`)).toMatchObject({ eventId: "ev-930", expectedImages: 90 });
    expect(fake.named("fetch_calendar_json").length).toBe(2);
    t.clearUploadTrackerCaches();
    await t.attributeUploadPath(`${SHOOT}/Main/a.jpg`);
    expect(fake.named("fetch_calendar_json").length).toBe(3);
  });
});

describe("today's shoots and the reports", () => {
  it("rebuilds today's list, fetches its reports, and says error when the day fails", async () => {
    events = [event(), event({ id: "ev-open", summary: "OPEN", description: "" }), event({ id: "ev-other", date: "2025-03-08" }), event({ id: "ev-2", time: "3:00pm" })];
    fake.reply = (r) => (r.method === "GET" ? { json: { x: { eventId: "ev-930", imageCount: 90 }, y: { eventId: "ev-2", imageCount: 1, override: "no" } } } : { json: {} });
    const t = await load();
    const seen = vi.fn();
    t.subscribeUploadTracker(seen);
    expect(t.getTodaysShootsStatus()).toBe("loading");
    await t.refreshTodaysShoots();
    expect(t.getTodaysShootsStatus()).toBe("ok");
    expect(t.getTodaysShoots().map((s) => s.eventId)).toEqual(["ev-930", "ev-2"]);
    const get = fake.sent("/media-upload").find((r) => r.method === "GET")!;
    expect(get.url).toContain(`user=${encodeURIComponent(EMAIL)}&eventIds=ev-930,ev-2`);
    expect(t.getMediaUploadReport("ev-2")).toMatchObject({ override: "no" });
    expect(seen).toHaveBeenCalled();
    const [started, later] = t.getTodaysShoots();
    expect([t.hasShootStarted(started), t.hasShootStarted(later)]).toEqual([true, false]);
    expect(t.isTodaysListStale()).toBe(false);
    vi.setSystemTime(new Date(2025, 2, 8, 9, 0));
    expect(t.isTodaysListStale()).toBe(true);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.handlers.set("fetch_calendar_json", () => {
      throw "offline";
    });
    await t.refreshTodaysShoots();
    expect(t.getTodaysShootsStatus()).toBe("error");
    expect(t.getTodaysShoots().length).toBe(2);
  });

  it("stores live changes, and an override of no drops the shoot's queued files", async () => {
    const t = await load();
    t.applyMediaUploadChange({ type: "media_upload_changed", eventId: "ev-930", imageCount: 12, videoCount: 1 });
    expect(t.getMediaUploadReport("ev-930")).toEqual({ eventId: "ev-930", imageCount: 12, videoCount: 1 });
    done(`${SHOOT}/Main/a.jpg`);
    await vi.advanceTimersByTimeAsync(0);
    fake.reply = () => ({ json: { eventId: "ev-930", override: "no", overrideSource: "manual" } });
    expect(await t.setMediaUploadOverride("ev-930", "no")).toMatchObject({ override: "no" });
    expect(JSON.parse(fake.sent("/media-upload/override")[0].body)).toEqual({ calendarId: EMAIL, eventId: "ev-930", override: "no" });
    expect(t.countPendingUploadFiles()).toBe(0);
    expect(localStorage.getItem("mediaUpload_pendingReports")).toBe("[]");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(posts()).toEqual([]);
    fake.reply = () => ({ status: 500, json: { error: "boom" } });
    await expect(t.setMediaUploadOverride("ev-930", "yes")).rejects.toThrow(/^Server responded 500$/);
    localStorage.removeItem("user_email_cache");
    await expect(t.setMediaUploadOverride("ev-930", "yes")).rejects.toThrow(/^Not signed in$/);
  });
});
