// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../../test/fakeAccount";
import { byText, click, mount, settle } from "../../test/render";
import ReportWindow from "../../sync/reports/ReportWindow";
import { CrashScreen, registerReportWindow } from "./crash";

let fake: FakeAccount;
const q = <T extends Element = HTMLElement>(s: string) => document.querySelector<T>(s);

beforeEach(() => {
  fake = installFakeAccount();
  fake.handlers.set("get_app_version", () => "106263");
  fake.handlers.set("check_token_exists", () => false);
});
afterEach(() => {
  removeFakeAccount();
  registerReportWindow(null);
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("from the crash screen", () => {
  it("opens the window with the crash filled in and the version looked up", async () => {
    fake.handlers.set("log_frontend_error", () => null);
    registerReportWindow(ReportWindow);
    await mount(<CrashScreen error={new Error("Boom in render")} reset={() => {}} />);
    await click(byText(document.body, "🐞 Report this Problem", "button"));
    expect(q<HTMLInputElement>("#report-title")!.value).toBe("Crash: Boom in render");
    expect(q<HTMLTextAreaElement>("#report-body")!.value).toContain("Error: Boom in render");
    await click(q(".report-to-review"));
    await settle();
    const build = Array.from(document.querySelectorAll(".report-setup tr")).find((tr) => tr.children[0].textContent === "App build")!;
    expect(build.children[1].textContent).toBe("106263");
    await click(q('.report-window [aria-label="Close"]'));
    expect(q(".report-window")).toBeNull();
    expect(q("#crash-screen")).not.toBeNull();
  });
});
