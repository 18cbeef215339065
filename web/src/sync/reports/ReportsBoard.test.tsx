// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount, type SeenRequest } from "../../test/fakeAccount";
import { FakeSocket } from "../../test/fakeSocket";
import { byText, click, mount, settle, typeInto } from "../../test/render";
import { baseTheme } from "../../shared/theme";
import ReportsBoard, { quoteForDelete, threadsOf } from "./ReportsBoard";
import { reportUnreadStore } from "./reportUnreadStore";
import type { ReportComment } from "./reportsClient";

const EMAIL = "ann@example.com";
const now = Date.now();
const reportRow = { ref: "LF-1", kind: "bug", severity: "high", status: "in-progress", mine: true, title: "Upload stalls", createdAt: now - 5 * 60_000 };
const detail = { ...reportRow, body: "It stops.", steps: "1. Connect", expected: "", actual: "Nothing", appVersion: "106263" };

let fake: FakeAccount;
let comments: ReportComment[];
let reportGone: boolean;

function answer(r: SeenRequest) {
  if (r.path === "/reports/public") return { json: { reports: [reportRow], total: 1 } };
  if (r.path === "/reports/public/LF-1") return reportGone ? { status: 404, json: {} } : { json: detail };
  if (r.path === "/reports/public/LF-1/comments" && r.method === "GET") return { json: { comments } };
  if (r.path === "/reports/public/LF-1/read") return { json: { total: 0, byRef: {} } };
  return { json: { ok: true } };
}

beforeEach(() => {
  fake = installFakeAccount();
  fake.reply = answer;
  comments = [];
  reportGone = false;
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
});
afterEach(() => {
  removeFakeAccount();
  reportUnreadStore.userEmail = null;
  reportUnreadStore.byRef = {};
  reportUnreadStore.unreadCount = 0;
  vi.restoreAllMocks();
});

const lists = () => fake.sent("/reports/public");
const dark = baseTheme(true);

describe("the board's list", () => {
  it("applies the search once, 350 ms after the last keystroke, and numbers its requests", async () => {
    const m = await mount(<ReportsBoard theme={dark} isMobile={false} signedInEmail={EMAIL} />);
    await settle();
    expect(lists()).toHaveLength(1);
    expect(Object.fromEntries(lists()[0].query)).toEqual({ user: EMAIL, by: "all", status: "open", kind: "all", severity: "all", sort: "newest", limit: "50" });
    expect(m.container.querySelector(".reports-count")!.textContent).toBe("1 report");
    const search = m.container.querySelector(".reports-search")!;
    await typeInto(search, "st");
    await settle(100);
    await typeInto(search, " stall ");
    await settle(200);
    expect(lists()).toHaveLength(1);
    await settle(250);
    expect(lists().map((r) => r.query.get("q"))).toEqual([null, "stall"]);
  });

  it("only the newest request changes the list", async () => {
    const gates: ((v: unknown) => void)[] = [];
    fake.reply = (r) =>
      r.path === "/reports/public"
        ? new Promise((resolve) => gates.push(() => resolve({ json: { reports: r.query.get("kind") === "bug" ? [reportRow] : [], total: r.query.get("kind") === "bug" ? 1 : 0 } })))
        : answer(r);
    const m = await mount(<ReportsBoard theme={dark} isMobile={false} signedInEmail={EMAIL} />);
    const kind = m.container.querySelector<HTMLSelectElement>(".reports-filter-kind")!;
    await act(async () => {
      kind.value = "bug";
      kind.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(m.container.querySelector(".reports-count")!.textContent).toBe("Loading…");
    await act(async () => gates[1](null));
    await settle();
    await act(async () => gates[0](null));
    await settle();
    expect(m.container.querySelectorAll(".report-row")).toHaveLength(1);
    expect(m.container.querySelector(".reports-count")!.textContent).toBe("1 report");
  });

  it.each([
    [{ status: 500 }, "Server returned 500"],
    ["network-error" as const, "Couldn't reach the server — check your connection."],
  ])("a failed list shows %j as text", async (reply, text) => {
    fake.reply = (r) => (r.path === "/reports/public" ? reply : answer(r));
    const m = await mount(<ReportsBoard theme={dark} isMobile={false} signedInEmail={EMAIL} />);
    await settle();
    expect(m.container.querySelector(".reports-error")!.textContent).toBe(text);
  });

  it("signed out, the author choices are locked; an empty list names its cause", async () => {
    fake.reply = (r) => (r.path === "/reports/public" ? { json: { reports: [], total: 0 } } : answer(r));
    const m = await mount(<ReportsBoard theme={dark} isMobile={false} signedInEmail={null} />);
    await settle();
    const you = Array.from(m.container.querySelectorAll<HTMLOptionElement>(".reports-filter-by option")).find((o) => o.value === "you")!;
    expect([you.textContent, you.disabled]).toEqual(["By you — sign in to use", true]);
    expect(lists()[0].query.has("user")).toBe(false);
    expect(m.container.querySelector(".reports-empty")!.textContent).toBe("No reports yet.");
    expect(m.container.querySelector(".reports-count")!.textContent).toBe("0 reports");
    const status = m.container.querySelector<HTMLSelectElement>(".reports-filter-status")!;
    await act(async () => {
      status.value = "fixed";
      status.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(m.container.querySelector(".reports-empty")!.textContent).toBe("Nothing matches those filters.");
  });

  it("draws the row's chips in dark colours for a named card colour, and the unread pill", async () => {
    reportUnreadStore.byRef = { "LF-1": 120 };
    const m = await mount(<ReportsBoard theme={{ ...baseTheme(false), cardBg: "white" }} isMobile={false} signedInEmail={EMAIL} />);
    await settle();
    const chips = Array.from(m.container.querySelectorAll<HTMLElement>(".report-row .report-chip"));
    expect(chips.map((c) => c.textContent)).toEqual(["Bug", "Serious", "In progress", "Yours"]);
    expect(chips[0].style.color).toBe("rgb(255, 138, 128)");
    expect(m.container.querySelector(".report-meta")!.textContent).toBe("You · 5m ago");
    expect(m.container.querySelector(".report-unread")!.textContent).toBe("99+");
  });
});

describe("one report", () => {
  async function openIt(email: string | null = EMAIL) {
    reportUnreadStore.userEmail = email;
    const m = await mount(<ReportsBoard theme={dark} isMobile={false} signedInEmail={email} />);
    await settle();
    await click(m.container.querySelector(".report-row"));
    await settle();
    return m;
  }

  it("shows the report, marks it read, watches it and follows its changes", async () => {
    reportUnreadStore.byRef = { "LF-1": 2 };
    reportUnreadStore.unreadCount = 2;
    comments = [{ id: 1, parentId: null, authorName: "Dev", isDeveloper: true, createdAt: now, body: "Looking.", canEdit: false, canDelete: false }];
    const m = await openIt();
    expect(reportUnreadStore.unreadCount).toBe(0);
    const text = m.container.querySelector(".report-detail")!.textContent!;
    expect(text).toContain("You sent this · 5m ago · 106263");
    expect(text).toContain("What happensIt stops.");
    expect(text).toContain("Steps to reproduce1. Connect");
    expect(text).toContain("InsteadNothing");
    expect(text).not.toContain("Expected");
    expect(m.container.querySelector(".report-comments h4")!.textContent).toBe("Comments (1)");
    const ws = FakeSocket.last();
    await act(async () => ws.open());
    expect(ws.sent).toContainEqual({ type: "watch_report", ref: "LF-1" });

    comments = [...comments, { id: 2, parentId: 1, authorName: "Ann", isDeveloper: false, createdAt: now, body: "Thanks", canEdit: true, canDelete: true }];
    await act(async () => ws.receive({ type: "report_changed", ref: "LF-1", change: "comments" }));
    await settle();
    expect(Array.from(m.container.querySelectorAll(".report-comment-body")).map((e) => e.textContent)).toEqual(["Looking.", "Thanks"]);

    reportGone = true;
    await act(async () => ws.receive({ type: "report_changed", ref: "LF-1", change: "deleted" }));
    await settle();
    expect(m.container.querySelector(".reports-error")!.textContent).toBe("This report is no longer available.");
    expect(m.container.querySelector(".report-detail")).toBeNull();
    expect(m.container.querySelectorAll(".report-comment")).toHaveLength(0);

    await click(m.container.querySelector(".reports-back"));
    expect(ws.closed).toBe(true);
    expect(ws.sent.at(-1)).toEqual({ type: "unwatch_report", ref: "LF-1" });
  });

  it("posts a reply to the thread's first comment and deletes after asking", async () => {
    comments = [
      { id: 1, parentId: null, authorName: "Dev", isDeveloper: true, createdAt: now, body: "Looking.", canEdit: false, canDelete: false },
      { id: 2, parentId: 1, authorName: "Ann", isDeveloper: false, createdAt: now, editedAt: now, body: "x".repeat(100), canEdit: true, canDelete: true },
    ];
    const m = await openIt();
    const replyButtons = Array.from(m.container.querySelectorAll("button")).filter((b) => b.textContent === "Reply");
    await click(replyButtons[1]);
    expect(m.container.querySelector(".report-composer")!.textContent).toContain("Replying to this thread");
    const post = m.container.querySelector<HTMLButtonElement>(".report-composer-post")!;
    expect([post.textContent, post.disabled]).toEqual(["Post reply", true]);
    await typeInto(m.container.querySelector(".report-composer-text"), "Same here");
    await click(post);
    await settle();
    const sent = fake.requests.filter((r) => r.method === "POST" && r.path === "/reports/public/LF-1/comments");
    expect(JSON.parse(sent[0].body)).toEqual({ user: EMAIL, body: "Same here", parentId: 1 });
    expect(m.container.querySelector(".report-composer-post")!.textContent).toBe("Post comment");

    await click(byText(m.container, "Delete", "button"));
    const dialog = document.querySelector(".report-delete-confirm")!;
    expect(dialog.textContent).toContain(quoteForDelete("x".repeat(100)));
    expect(document.activeElement?.textContent).toBe("Cancel");
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(document.querySelector(".report-delete-confirm")).toBeNull();
    await click(byText(m.container, "Delete", "button"));
    fake.reply = (r) => (r.path.endsWith("/delete") ? { status: 403, json: {} } : answer(r));
    await click(byText(document.querySelector(".report-delete-confirm")!, "Delete", "button"));
    await settle();
    expect(fake.sent("/reports/public/LF-1/comments/2/delete")).toHaveLength(1);
    expect(m.container.querySelector(".report-composer .reports-error")!.textContent).toBe("Server returned 403");
  });

  it("signed out: no actions, no composer, and the invitation to sign in", async () => {
    const m = await openIt(null);
    expect(m.container.querySelector(".report-no-comments")!.textContent).toBe("No comments yet. Sign in to join the conversation.");
    expect(m.container.querySelector(".report-composer")).toBeNull();
    expect(m.container.textContent).toContain("Sign in to your Google account to comment.");
  });
});

describe("comment helpers", () => {
  it("groups replies under their top-level comment and keeps orphans", () => {
    const c = (id: number, parentId: number | null) => ({ id, parentId, authorName: "", isDeveloper: false, createdAt: 0, body: "" });
    const t = threadsOf([c(1, null), c(2, 1), c(3, null), c(4, 9), c(5, 1)]);
    expect(t.map((x) => [x.top.id, x.replies.map((r) => r.id)])).toEqual([[1, [2, 5]], [3, []], [4, []]]);
    expect(quoteForDelete("short")).toBe("“short”");
  });
});
