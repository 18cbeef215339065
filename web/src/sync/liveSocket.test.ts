// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openLiveSocket, type LiveSocketOptions } from "./liveSocket";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";
import { getMediaUploadReport } from "../shared/uploadTracker";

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

function options() {
  return { email: "ann@example.com", machineId: "m-1", os: "linux", onCalendarRefresh: vi.fn(), onUploadStatusChanged: vi.fn() } satisfies LiveSocketOptions;
}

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

  it("a socket that cannot be made is not retried", () => {
    vi.stubGlobal("WebSocket", Object.assign(function () {
      throw new DOMException("Refused by the content security policy", "SecurityError");
    }, { OPEN: 1 }));
    openLiveSocket(options()).close();
    expect(console.error).toHaveBeenCalledWith("❌ CRITICAL: Failed to initialize WebSocket. CSP blocked?");
  });
});
