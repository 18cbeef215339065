// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../../test/fakeAccount";
import { FakeSocket } from "../../test/fakeSocket";
import { byText, click, mount, settle, typeInto } from "../../test/render";
import { baseTheme } from "../../shared/theme";
import ReportWindow, { type ReportWindowProps } from "./ReportWindow";
import { checkAttachments } from "./reportForm";
import { keepDraft } from "./useReportDraft";
import { REPORT_NOT_SENT_TEXT } from "./useReportFlow";

const MiB = 1024 * 1024;
let fake: FakeAccount;

beforeEach(() => {
  fake = installFakeAccount();
  fake.handlers.set("get_app_version", () => "106263");
  fake.handlers.set("check_token_exists", () => false);
  fake.reply = (r) => (r.path === "/reports" ? { json: { id: "r1", ref: "LF-42", uploadToken: "t" } } : { json: { ok: true } });
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
});
afterEach(() => {
  keepDraft(null);
  removeFakeAccount();
  localStorage.clear();
  vi.restoreAllMocks();
});

function open(over: Partial<ReportWindowProps> = {}) {
  const onClose = vi.fn();
  return mount(<ReportWindow theme={baseTheme(true)} isMobile={false} onClose={onClose} appVersion="" osName="" {...over} />).then((m) => ({ m, onClose }));
}

const q = <T extends Element = HTMLElement>(s: string) => document.querySelector<T>(s);
const reviewButton = () => q<HTMLButtonElement>(".report-to-review")!;

async function pick(files: { name: string; size: number; type: string }[]) {
  const input = q<HTMLInputElement>(".report-attach-input")!;
  Object.defineProperty(input, "files", { configurable: true, value: files });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

async function fillValid() {
  await typeInto(q("#report-title"), "Upload stalls");
  await typeInto(q("#report-body"), "It stops responding after connecting.");
}

describe("writing", () => {
  it("is valid from 5 characters of summary and 15 of description, trimmed", async () => {
    await open();
    expect(reviewButton().disabled).toBe(true);
    expect(q(".report-still-needed")!.textContent).toBe("Still needed: a summary and a description of what happened");
    await typeInto(q("#report-title"), "abcd     ");
    await typeInto(q("#report-body"), "fifteen chars!!");
    expect(reviewButton().disabled).toBe(true);
    expect(q(".report-title-hint")!.textContent).toBe("Required — a few words is plenty (4/5 characters so far).");
    await typeInto(q("#report-title"), "abcde");
    expect(reviewButton().disabled).toBe(false);
    expect(q(".report-title-hint")!.textContent).toBe("195 characters left");
    expect(q(".report-still-needed")).toBeNull();
    await click(q(".report-kind-feature"));
    await typeInto(q("#report-body"), "short");
    expect(q(".report-still-needed")!.textContent).toBe("Still needed: why it would help");
    expect(q(".report-window-title")!.textContent).toBe("Request a Feature");
  });

  it("cuts a prefilled title to 200 characters", async () => {
    await open({ prefill: { kind: "bug", severity: "critical", title: "t".repeat(300), body: "b" } });
    expect(q<HTMLInputElement>("#report-title")!.value).toHaveLength(200);
    expect(q(".report-severity-critical")!.getAttribute("aria-pressed")).toBe("true");
  });

  it("attaches up to 10 files and names the refused ones", async () => {
    await open();
    await pick(Array.from({ length: 12 }, (_, i) => ({ name: `img${i + 1}.png`, size: 2048, type: "image/png" })));
    expect(document.querySelectorAll(".report-attachments li")).toHaveLength(10);
    expect(q(".report-attach-error")!.textContent).toBe("Not attached: img11.png (limit 10 files), img12.png (limit 10 files)");
    expect(q(".report-attachments li")!.textContent).toContain("2 KB");
    await click(q('[aria-label="Remove img1.png"]'));
    await pick([{ name: "clip.mov", size: 3 * MiB, type: "video/quicktime" }]);
    expect(q(".report-attach-error")).toBeNull();
    expect(document.querySelectorAll(".report-attachments li")).toHaveLength(10);
  });

  it.each([
    ["the third 250 MiB video passes the total", [250, 250, 250].map((n, i) => ({ name: `v${i}.mp4`, size: n * MiB, type: "video/mp4" })),
      ["v2.mp4 (would exceed 600MB in total)"]],
    ["over the file size", [{ name: "big.mp4", size: 250 * MiB + 1, type: "video/mp4" }], ["big.mp4 (over 250MB)"]],
    ["not an image or video", [{ name: "notes.pdf", size: 10, type: "application/pdf" }, { name: "x", size: 1, type: "" }],
      ["notes.pdf (not an image or video)", "x (not an image or video)"]],
  ])("%s", (_n, files, refused) => {
    expect(checkAttachments([], files).refused).toEqual(refused);
  });
});

describe("reviewing and sending", () => {
  it("gathers once, shows the setup and the log, and sends the trimmed report with warnings shown", async () => {
    localStorage.setItem("user_email_cache", "ann@example.com");
    fake.reply = (r) =>
      r.path === "/reports" ? { json: { id: "r1", ref: "LF-42", uploadToken: "t" } } : r.path.endsWith("/log") ? { status: 500 } : { json: {} };
    await open({ appVersion: "Loading...", osName: "your computer" });
    await fillValid();
    await typeInto(q("#report-steps"), "  1. Connect  ");
    await click(reviewButton());
    await settle();
    const rows = Object.fromEntries(Array.from(document.querySelectorAll(".report-setup tr")).map((tr) => [tr.children[0].textContent, tr.children[1].textContent]));
    expect(rows).toMatchObject({ "App build": "106263", "Signed in as": "ann@example.com", "Google Calendar linked": "no", "Crash log": "none recorded",
      "Upload tab log": "empty (the Upload tab has not been used)" });
    expect(fake.named("get_app_version")).toHaveLength(1);
    await click(q(".report-log-toggle"));
    expect(q(".report-log")!.textContent).toContain("FRONTEND CRASH LOG — none recorded");
    expect(q(".report-log-toggle")!.textContent).toBe("Hide the log");

    await click(byText(document.body, "‹ Back", "button"));
    await click(reviewButton());
    await settle();
    expect(fake.named("get_app_version")).toHaveLength(1);
    await click(q(".report-send"));
    await settle();
    const sent = JSON.parse(fake.sent("/reports")[0].body);
    expect(sent).toMatchObject({ kind: "bug", title: "Upload stalls", steps: "1. Connect", severity: "medium", contactEmail: "ann@example.com", reporterEmail: "ann@example.com" });
    expect(sent).not.toHaveProperty("expected");
    expect(fake.sent("/reports/r1/log")[0].body).toContain("LUMENFOLD DIAGNOSTIC BUNDLE");
    expect(q(".report-window-title")!.textContent).toBe("Report sent");
    expect(q(".report-sent-ref")!.textContent).toBe("LF-42");
    expect(q(".report-sent-warnings")!.textContent).toContain("The diagnostic log could not be uploaded (Server returned 500).");
  });

  it("\"Report a problem\" on the board after a sent report opens a new, empty form", async () => {
    fake.reply = (r) =>
      r.path === "/reports" && r.method === "POST" ? { json: { id: "r2", ref: "LF-0002", uploadToken: "t" } } : r.path === "/reports" ? { json: { reports: [], total: 0 } } : { json: {} };
    await open({ appVersion: "1.0", osName: "linux" });
    await fillValid();
    await click(reviewButton());
    await settle();
    await click(q(".report-send"));
    await settle();
    expect(q(".report-sent-ref")!.textContent).toBe("LF-0002");
    await click(byText(document.body, "☰ See all reports", "button"));
    await settle();
    expect(q(".reports-board")).not.toBeNull();
    await click(byText(document.body, "Report a problem", "button"));
    expect(q(".report-window")!.getAttribute("data-step")).toBe("write");
    expect(q(".report-sent")).toBeNull();
    expect(q(".report-window-title")!.textContent).toBe("Report a Problem");
    expect(q(".report-write")).not.toBeNull();
    expect((q("#report-title") as HTMLInputElement).value).toBe("");
    // the first report went once
    expect(fake.sent("/reports").filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it.each([
    ["network-error" as const, "Couldn't reach the server. Check your connection and try again — nothing has been sent yet."],
    [{ status: 422, json: { error: "Title too short" } }, "Title too short"],
  ])("a refused submission keeps the step and says %j", async (reply, text) => {
    fake.reply = () => reply;
    await open({ appVersion: "1.0", osName: "linux" });
    await fillValid();
    await click(reviewButton());
    await settle();
    await click(q(".report-send"));
    await settle();
    expect(q(".report-window")!.getAttribute("data-step")).toBe("review");
    // beside the Send button, outside the scrolled body
    expect(q(".report-error-text")!.textContent).toBe(text);
    expect(q(".report-window-body")!.contains(q(".report-error"))).toBe(false);
    expect(q(".report-error")!.nextElementSibling!.querySelector(".report-send")).not.toBeNull();

    // the service is back: Retry sends it once
    fake.reply = (r) => (r.method === "POST" && r.path === "/reports" ? { json: { id: "r-1", ref: "LF-0001", uploadToken: "t" } } : { json: { ok: true } });
    await click(q(".report-retry"));
    await settle();
    expect(q(".report-window")!.getAttribute("data-step")).toBe("sent");
    expect(q(".report-error")).toBeNull();
    expect(fake.sent("/reports").filter((r) => r.method === "POST")).toHaveLength(2);
  });

  it("a send without an answer is not sent after 15 s, with Retry; the window closes at any time and keeps the report", async () => {
    const hang = (r: { signal?: AbortSignal | null }) =>
      new Promise<never>((_, reject) => r.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError"))));
    fake.reply = (r) => (r.method === "POST" && r.path === "/reports" ? hang(r) : { json: { ok: true } });
    const first = await open({ appVersion: "1.0", osName: "linux" });
    await fillValid();
    await click(reviewButton());
    await settle();
    vi.useFakeTimers();
    await click(q(".report-send"));
    expect(q(".report-send")!.textContent).toBe("⏳ Sending…");
    // while it hangs every way out stays open
    expect(q<HTMLButtonElement>('[aria-label="Close"]')!.disabled).toBe(false);
    expect(byText(document.body, "‹ Back", "button")!.hasAttribute("disabled")).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    vi.useRealTimers();
    await settle();
    expect(q(".report-error-text")!.textContent).toBe(REPORT_NOT_SENT_TEXT);
    expect(q(".report-retry")).not.toBeNull();
    expect(q(".report-window")!.getAttribute("data-step")).toBe("review");

    // Retry hangs too, and Escape leaves: the send ends, the report is kept for the next opening
    await click(q(".report-retry"));
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(first.onClose).toHaveBeenCalledTimes(1);
    first.m.unmount();
    await settle();
    await open({ appVersion: "1.0", osName: "linux" });
    expect((q("#report-title") as HTMLInputElement).value).toBe("Upload stalls");
    expect((q("#report-body") as HTMLTextAreaElement).value).toBe("It stops responding after connecting.");
  });

  it("closes on Escape and the backdrop, not inside, and browses the board", async () => {
    fake.reply = () => ({ json: { reports: [], total: 0 } });
    const { onClose } = await open();
    await click(q(".report-window"));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    await click(q(".report-window-overlay"));
    expect(onClose).toHaveBeenCalledTimes(2);
    await click(q(".report-tab-browse"));
    await settle();
    expect(q(".report-window-subtitle")!.textContent).toBe("What's already been reported, and what's being worked on");
    expect(q(".reports-board")).not.toBeNull();
    await click(byText(document.body, "Report a problem", "button"));
    expect(q(".report-write")).not.toBeNull();
  });
});
