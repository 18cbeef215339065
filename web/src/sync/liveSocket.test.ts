// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openLiveSocket, type LiveSocketOptions } from "./liveSocket";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";
import { getMediaUploadReport } from "../shared/uploadTracker";
import { SyncCache } from "./syncCache";
import { reportUnreadStore } from "./reports/reportUnreadStore";
import { bannerText } from "./desktopBanner";

class FakeSocket {
  static OPEN = 1;
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(t: string) {
    this.sent.push(JSON.parse(t));
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
}

function options(focused = false) {
  return {
    email: "ann@example.com", machineId: "m-1", os: "linux", onCalendarRefresh: vi.fn(), onUploadStatusChanged: vi.fn(), hasFocus: () => focused,
  } satisfies LiveSocketOptions;
}

const push = (s: FakeSocket, m: unknown) => s.onmessage!({ data: JSON.stringify(m) });

describe("the live socket", () => {
  beforeEach(() => {
    installFakeAccount();
    FakeSocket.all = [];
    vi.stubGlobal("WebSocket", FakeSocket);
    vi.useFakeTimers();
    for (const l of ["log", "warn", "error"] as const) vi.spyOn(console, l).mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("authenticates on open, pings every 30 s and hands on calendar and upload-answer messages", () => {
    const o = options();
    const live = openLiveSocket(o);
    const [s] = FakeSocket.all;
    expect(s.url).toBe("ws://notify.test/live");
    s.open();
    expect(s.sent).toEqual([{ type: "auth", email: "ann@example.com", machineId: "m-1", os: "linux" }]);
    s.onmessage!({ data: '{"type":"pong"}' });
    vi.advanceTimersByTime(30_000);
    expect(s.sent.at(-1)).toEqual({ type: "ping" });
    s.onmessage!({ data: '{"type":"calendar_refresh","action":"new","title":"Elm St"}' });
    s.onmessage!({ data: '{"type":"upload_status_changed","eventId":"e1","floorPlan":"yes"}' });
    s.onmessage!({ data: '{"type":"upload_status_changed","eventId":7}' });
    s.onmessage!({ data: '{"type":"media_upload_changed","eventId":"e2","imageCount":4}' });
    s.onmessage!({ data: '{"type":"media_upload_changed","eventId":9}' });
    s.onmessage!({ data: "not json" });
    expect(o.onCalendarRefresh).toHaveBeenCalledOnce();
    expect(getMediaUploadReport("e2")).toMatchObject({ eventId: "e2", imageCount: 4 });
    expect(getMediaUploadReport("9")).toBeNull();
    expect(o.onUploadStatusChanged.mock.calls).toEqual([["e1", { floorPlan: "yes", matterport: null }]]);
    expect(console.warn).toHaveBeenCalledWith("⚠️ WS Parse Error");
    live.close();
  });

  it("a silent socket is closed at the next tick and reconnected 5 s later; closing stops for good", () => {
    const live = openLiveSocket(options());
    FakeSocket.all[0].open();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all[0].readyState).toBe(1);
    vi.advanceTimersByTime(30_000);
    expect(FakeSocket.all[0].readyState).toBe(3);
    vi.advanceTimersByTime(5_000);
    expect(FakeSocket.all).toHaveLength(2);
    FakeSocket.all[1].open();
    expect(FakeSocket.all[1].sent[0]).toMatchObject({ type: "auth" });
    live.close();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("hands chat traffic and typing to the chat store and unread changes to both stores", () => {
    const fake = installFakeAccount();
    fake.reply = () => ({ json: [] });
    const live = openLiveSocket(options());
    const [s] = FakeSocket.all;
    s.open();
    SyncCache.syncTabMounted = true;
    const seen: unknown[] = [];
    const off = SyncCache.subscribe(() => seen.push(SyncCache.lastEvent));
    const reports = vi.spyOn(reportUnreadStore, "refresh");
    for (const type of ["chat_message", "channel_updated", "admins_changed", "sync_unread_changed", "report_comment", "pong"]) push(s, { type });
    expect(seen.map((m) => (m as { type: string }).type)).toEqual(["chat_message", "channel_updated", "admins_changed", "sync_unread_changed"]);
    expect(reports).toHaveBeenCalledOnce();
    push(s, { type: "typing", threadKey: "dm:c1", senderEmail: "bo@x.com" });
    push(s, { type: "typing", threadKey: "dm:c2", senderEmail: 5 });
    expect(SyncCache.getTypingEmails("dm:c1")).toEqual(["bo@x.com"]);
    expect(SyncCache.typingByThread.has("dm:c2")).toBe(false);
    off();
    SyncCache.syncTabMounted = false;
    live.close();
  });

  it("reports the open thread after auth and on change, typing and visibility while open; the hooks go with it", () => {
    SyncCache.activeThreadKey = "channel:ch1";
    const live = openLiveSocket(options());
    const [s] = FakeSocket.all;
    SyncCache.sendTyping!("dm:c1");
    expect(s.sent).toEqual([]);
    s.open();
    SyncCache.setActiveThread("dm:c1");
    SyncCache.sendTyping!("dm:c1");
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    expect(s.sent).toEqual([
      { type: "auth", email: "ann@example.com", machineId: "m-1", os: "linux" },
      { type: "active_thread", threadKey: "channel:ch1" },
      { type: "active_thread", threadKey: "dm:c1" },
      { type: "typing", threadKey: "dm:c1" },
      { type: "app_backgrounded" },
      { type: "app_foregrounded" },
    ]);
    live.close();
    expect(SyncCache.reportActiveThread).toBeNull();
    expect(SyncCache.sendTyping).toBeNull();
    SyncCache.activeThreadKey = null;
  });

  it.each([
    [true, "granted", []],
    [false, "granted", [{ title: "⏰ Upcoming Shoot", body: "Starts in 30 minutes: 12 Elm <b>St</b>" }]],
    [false, "denied", []],
  ])("a reminder with focus %s and permission %s shows %j", async (focused, permission, shown) => {
    const fake = installFakeAccount();
    fake.handlers.set("plugin:notification|is_permission_granted", () => permission === "granted");
    fake.handlers.set("plugin:notification|request_permission", () => permission);
    fake.handlers.set("plugin:notification|notify", () => null);
    const live = openLiveSocket(options(focused));
    FakeSocket.all[0].open();
    push(FakeSocket.all[0], { type: "desktop_notification", action: "reminder", reminderMinutes: 30, title: "12 Elm <b>St</b>" });
    // in the background: the permission query, then the banner or the one request
    await vi.waitFor(() => expect(fake.calls).toHaveLength(focused ? 0 : 2));
    expect(fake.named("plugin:notification|notify")).toEqual(shown);
    if (focused) expect(console.log).toHaveBeenCalledWith("👀 App is actively focused. Skipping native banner for:", "12 Elm <b>St</b>");
    if (permission === "denied") expect(fake.named("plugin:notification|request_permission")).toHaveLength(1);
    live.close();
  });

  it("a socket that cannot be made is not retried", () => {
    vi.stubGlobal("WebSocket", Object.assign(function () {
      throw new DOMException("Refused by the content security policy", "SecurityError");
    }, { OPEN: 1 }));
    openLiveSocket(options()).close();
    expect(console.error).toHaveBeenCalledWith("❌ CRITICAL: Failed to initialize WebSocket. CSP blocked?");
  });
});

describe("banner texts", () => {
  const base = { title: "12 Elm", newTime: "Fri 3 PM", location: "12 Elm St, Austin", serviceLabel: "Twilight" };
  it.each([
    ["reminder", { reminderMinutes: 15 }, "⏰ Upcoming Shoot", "Starts in 15 minutes: 12 Elm"],
    ["rescheduled", {}, "🔄 Shoot Rescheduled", "12 Elm moved to Fri 3 PM"],
    ["cancelled", {}, "❌ Shoot Cancelled", "12 Elm was removed from your calendar"],
    ["shoot_removed", {}, "🗑️ Hold Removed", "12 Elm has been removed"],
    ["missing_notes", {}, "📝 Missing Shoot Notes", "Don't forget to submit your notes for: 12 Elm"],
    ["floor_plan_reminder", {}, "📏 Floor Plan Reminder", "Don't forget to upload the floor plan for: 12 Elm St, Austin"],
    ["matterport_reminder", { location: "" }, "🏠 Matterport Reminder", "Don't forget to upload the Matterport for: 12 Elm"],
    ["media_upload_reminder", { detail: "3 of 40 images" }, "📤 Upload Reminder", "3 of 40 images — 12 Elm St, Austin"],
    ["media_upload_reminder", {}, "📤 Upload Reminder", "Don't forget to upload the media for: 12 Elm St, Austin"],
    ["new_shoot", {}, "📸 New Shoot Added", "12 Elm scheduled for Fri 3 PM"],
    ["new", {}, "📸 New Shoot Added", "12 Elm scheduled for Fri 3 PM"],
    ["shoot_confirmed", {}, "✅ Shoot Confirmed", "12 Elm is now confirmed for Fri 3 PM"],
    ["service_added", {}, "➕ Service Added", "Twilight added to 12 Elm — Fri 3 PM"],
    ["service_removed", {}, "➖ Service Removed", "Twilight removed from 12 Elm — Fri 3 PM"],
    ["something_else", {}, "📅 Calendar Update", "Your schedule has changed."],
  ])("%s %j", (action, extra, title, body) => {
    expect(bannerText({ ...base, ...extra, action })).toEqual({ title, body });
  });
});
