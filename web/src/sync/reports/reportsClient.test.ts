// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../../test/fakeAccount";
import { FakeSocket } from "../../test/fakeSocket";
import { getPublicReport, listPublicReports, postJson, submitReport, type NewReport } from "./reportsClient";
import { reportUnreadStore } from "./reportUnreadStore";
import { WATCH_RECONNECT_MS, watchReport } from "./reportWatch";
import type { Diagnostics } from "./diagnostics";

let fake: FakeAccount;
beforeEach(() => {
  fake = installFakeAccount();
});
afterEach(() => {
  removeFakeAccount();
  localStorage.clear();
  vi.useRealTimers();
});

const diag = { signedInAs: "ann@example.com", machineId: "m-1" } as Diagnostics;
const image = (name: string, type = "image/png") => new File([new Uint8Array([1, 2, 3])], name, { type });

function report(over: Partial<NewReport> = {}): NewReport {
  return { kind: "bug", title: "Upload stalls", body: "It stops after connecting.", diagnostics: diag, log: "LOG TEXT", attachments: [], ...over };
}

describe("submitting a report", () => {
  it("sends the report, then the log and each attachment with the upload token", async () => {
    localStorage.setItem("user_first_name", "Ann");
    fake.reply = (r) => (r.path === "/reports" ? { json: { id: "r 1", ref: "LF-7", uploadToken: "tok&1" } } : { json: { ok: true } });
    const out = await submitReport(report({ severity: "high", attachments: [image("a.png"), new File(["x"], "b.bin")] }));
    expect(out).toEqual({ id: "r 1", ref: "LF-7", warnings: [] });
    const [created, log, first, second] = fake.requests;
    expect(JSON.parse(created.body)).toEqual({
      kind: "bug", title: "Upload stalls", body: "It stops after connecting.", severity: "high", reporterEmail: "ann@example.com",
      reporterName: "Ann", machineId: "m-1", diagnostics: diag,
    });
    expect([log.path, log.query.get("token"), log.headers["Content-Type"], log.body]).toEqual(["/reports/r%201/log", "tok&1", "text/plain; charset=utf-8", "LOG TEXT"]);
    expect([first.path, first.query.get("name"), first.query.get("type"), first.headers["Content-Type"]]).toEqual(["/reports/r%201/attachment", "a.png", "image/png", "image/png"]);
    expect(first.raw).toBeInstanceOf(File);
    expect([second.query.get("type"), second.headers["Content-Type"]]).toEqual(["application/octet-stream", "application/octet-stream"]);
  });

  it("turns a failed log or attachment into a warning and still answers the reference", async () => {
    fake.reply = (r) =>
      r.path === "/reports" ? { json: { id: "r1", ref: "LF-8", uploadToken: "t" } }
        : r.path.endsWith("/log") ? { status: 500, text: "oops" }
          : r.query.get("name") === "b.png" ? "network-error" : { status: 413, json: { error: "Too large" } };
    const out = await submitReport(report({ attachments: [image("a.png"), image("b.png")] }));
    expect(out.ref).toBe("LF-8");
    expect(out.warnings).toEqual([
      "The diagnostic log could not be uploaded (Server returned 500).",
      '"a.png" could not be uploaded (Too large).',
      '"b.png" could not be uploaded (Load failed).',
    ]);
  });

  it("fails as a whole when the report is refused, and sends no empty log", async () => {
    fake.reply = () => ({ status: 400, json: { error: "Title missing" } });
    await expect(submitReport(report())).rejects.toThrow("Title missing");
    fake.requests.length = 0;
    fake.reply = (r) => (r.path === "/reports" ? { json: { id: "r2", ref: "LF-9", uploadToken: "t" } } : { json: {} });
    await submitReport(report({ log: "", diagnostics: null }));
    expect(fake.requests.map((r) => r.path)).toEqual(["/reports"]);
    expect(JSON.parse(fake.requests[0].body)).toEqual({ kind: "bug", title: "Upload stalls", body: "It stops after connecting.", reporterName: null });
  });
});

describe("reading reports", () => {
  it.each([
    [{ status: 502, text: "<html>" }, "Server returned 502"],
    [{ status: 403, json: { error: "Not yours" } }, "Not yours"],
  ])("postJson refuses with the service's text or the status", async (reply, text) => {
    fake.reply = () => reply;
    await expect(postJson("/reports/public/LF-1/read", {})).rejects.toThrow(text);
  });

  it("an unreadable success answer counts as an empty object", async () => {
    fake.reply = () => ({ text: "not json" });
    await expect(postJson("/x", {})).resolves.toEqual({});
  });

  it("lists with only the filters that have a value, encoded", async () => {
    fake.reply = () => ({ json: { reports: [{ ref: "LF-1" }], total: 1 } });
    await listPublicReports({ user: null, by: "all", status: "open", kind: "", q: "a&b #c", limit: 50 });
    expect(fake.requests[0].url).toBe("http://notify.test/reports/public?by=all&status=open&q=a%26b%20%23c&limit=50");
    fake.reply = () => ({ status: 500, json: { error: "ignored" } });
    await expect(listPublicReports({})).rejects.toThrow("Server returned 500");
  });

  it("a missing report says it is gone", async () => {
    fake.reply = () => ({ status: 404, json: { error: "Not found" } });
    await expect(getPublicReport("LF-1", "ann@example.com")).rejects.toThrow("That report is no longer available.");
    expect(fake.requests[0].query.get("user")).toBe("ann@example.com");
  });
});

describe("the unread store", () => {
  afterEach(() => {
    reportUnreadStore.userEmail = null;
    reportUnreadStore.unreadCount = 0;
    reportUnreadStore.byRef = {};
  });

  it("marking read lowers the count at once even when the service then refuses", async () => {
    reportUnreadStore.userEmail = "ann@example.com";
    reportUnreadStore.unreadCount = 5;
    reportUnreadStore.byRef = { "LF-1": 3, "LF-2": 2 };
    const seen: number[] = [];
    const off = reportUnreadStore.subscribe(() => seen.push(reportUnreadStore.unreadCount));
    fake.reply = () => ({ status: 500 });
    const done = reportUnreadStore.markRead("LF-1");
    expect(reportUnreadStore.unreadCount).toBe(2);
    await done;
    expect([reportUnreadStore.unreadCount, reportUnreadStore.byRef, seen]).toEqual([2, { "LF-2": 2 }, [2]]);
    expect(JSON.parse(fake.sent("/reports/public/LF-1/read")[0].body)).toEqual({ user: "ann@example.com" });
    fake.reply = () => ({ json: { total: 7, byRef: { "LF-3": 7 } } });
    await reportUnreadStore.markRead("LF-2");
    expect([reportUnreadStore.unreadCount, reportUnreadStore.countFor("LF-3")]).toEqual([7, 7]);
    off();
  });

  it("refreshes from the service, keeps its values on a refusal and resets when signed out", async () => {
    reportUnreadStore.userEmail = "ann@example.com";
    fake.reply = () => ({ json: { total: "x", byRef: [] } });
    await reportUnreadStore.refresh();
    expect([reportUnreadStore.unreadCount, reportUnreadStore.byRef]).toEqual([0, {}]);
    fake.reply = () => ({ json: { total: 4, byRef: { "LF-1": 4 } } });
    await reportUnreadStore.refresh();
    fake.reply = () => ({ status: 503 });
    await reportUnreadStore.refresh();
    expect(reportUnreadStore.unreadCount).toBe(4);
    expect(fake.sent("/reports/unread")[0].query.get("user")).toBe("ann@example.com");
    reportUnreadStore.userEmail = null;
    const n = fake.requests.length;
    await reportUnreadStore.refresh();
    await reportUnreadStore.markRead("LF-1");
    expect([reportUnreadStore.unreadCount, reportUnreadStore.byRef, fake.requests.length]).toEqual([0, {}, n]);
  });
});

describe("the report-watch socket", () => {
  beforeEach(() => {
    FakeSocket.all = [];
    vi.stubGlobal("WebSocket", FakeSocket);
    vi.useFakeTimers();
  });

  it("watches one report, ignores other reports' changes, reconnects and closes with the last watch", () => {
    const changes: string[] = [];
    const stop = watchReport("LF-1", (c) => changes.push(c));
    const s = FakeSocket.last();
    expect(s.url).toBe("ws://notify.test/live");
    s.open();
    expect(s.sent).toEqual([{ type: "watch_report", ref: "LF-1" }]);
    s.receive({ type: "report_changed", ref: "LF-2", change: "comments" });
    s.receive({ type: "report_changed", ref: "LF-1", change: "comments" });
    s.receive({ type: "report_changed", change: "status" });
    s.receive("not json");
    s.receive({ type: "chat_message", ref: "LF-1" });
    expect(changes).toEqual(["report", "comments", "status"]);

    // Another report replaces the watched one on the same socket.
    const stop2 = watchReport("LF-2", (c) => changes.push("2:" + c));
    expect(FakeSocket.all).toHaveLength(1);
    expect(s.sent.slice(1)).toEqual([{ type: "unwatch_report", ref: "LF-1" }, { type: "watch_report", ref: "LF-2" }]);
    s.receive({ type: "report_changed", ref: "LF-1", change: "comments" });
    expect(changes).toHaveLength(3);

    s.close();
    vi.advanceTimersByTime(WATCH_RECONNECT_MS - 1);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    const again = FakeSocket.last();
    again.open();
    expect(again.sent).toEqual([{ type: "watch_report", ref: "LF-2" }]);
    expect(changes.slice(-2)).toEqual(["report", "2:report"]);

    stop();
    expect(again.closed).toBe(false);
    stop2();
    expect(again.sent.at(-1)).toEqual({ type: "unwatch_report", ref: "LF-2" });
    expect(again.closed).toBe(true);
    vi.advanceTimersByTime(WATCH_RECONNECT_MS * 2);
    expect(FakeSocket.all).toHaveLength(2);
  });
});
