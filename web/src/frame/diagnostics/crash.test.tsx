// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeFakeShell } from "../../test/fakeShell";
import { byText, click, mount, settle } from "../../test/render";
import { buildCrashReportPrefill, CrashScreen, ErrorBoundary, onUncaughtError, RootBoundary } from "./crash";
import { fireCrashTripwire, TEST_CRASH_MESSAGE } from "../../shared/crashTripwire";

afterEach(() => {
  delete window.__LUMENFOLD__;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function Fine() {
  return <p id="fine">fine</p>;
}

describe("crash path", () => {
  it("the tripwire crashes the whole tree into the crash screen and records the component stack", async () => {
    const shell = makeFakeShell();
    shell.handlers.set("log_frontend_error", () => null);
    window.__LUMENFOLD__ = shell;
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(fireCrashTripwire()).toBe(false);
    const m = await mount(
      <RootBoundary>
        <Fine />
      </RootBoundary>,
    );
    expect(m.container.querySelector("#fine")).not.toBeNull();
    await click(document.body); // nothing crashes on its own
    await settle();
    expect(fireCrashTripwire()).toBe(true);
    await settle();
    expect(m.container.querySelector("#fine")).toBeNull();
    expect(m.container.querySelector(".crash-message")!.textContent).toBe(TEST_CRASH_MESSAGE);
    const call = shell.calls.find((c) => c.name === "log_frontend_error")!;
    expect(call.args.message).toBe(TEST_CRASH_MESSAGE);
    expect(call.args.stack).toMatch(/CrashTripwire/);
    expect(m.container.querySelector(".crash-saved")!.textContent).toBe("A crash report has been saved to your logs.");
    m.unmount();
    expect(fireCrashTripwire()).toBe(false);
  });

  it("says the report could not be saved when the core refuses it", async () => {
    const shell = makeFakeShell();
    shell.handlers.set("log_frontend_error", () => {
      throw "disk full";
    });
    window.__LUMENFOLD__ = shell;
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    function Bad(): never {
      throw "plain text thrown";
    }
    const m = await mount(
      <ErrorBoundary fallback={CrashScreen} onError={onUncaughtError}>
        <Bad />
      </ErrorBoundary>,
    );
    await settle();
    expect(m.container.querySelector(".crash-message")!.textContent).toBe("plain text thrown");
    expect(m.container.querySelector(".crash-saved")!.textContent).toBe("The crash report could not be saved to your logs.");
    expect(errors.mock.calls.some((c) => String(c[0]).startsWith("Failed to log the error to the core") && c[1] === "disk full")).toBe(true);
  });

  it("falls back to a card when the report window cannot open, and the screen stays usable", async () => {
    const reset = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const m = await mount(<CrashScreen error={new Error("x")} reset={reset} />);
    await click(byText(m.container, "🐞 Report this Problem", "button"));
    expect(m.container.textContent).toContain("The report window couldn't open.");
    await click(byText(m.container, "Close", "button"));
    expect(m.container.textContent).not.toContain("couldn't open");
    await click(byText(m.container, "↻ Restart App", "button"));
    expect(reset).toHaveBeenCalled();
  });

  it("builds the report prefill from the component stack, cut title and fallbacks", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    onUncaughtError(new Error("m".repeat(300)), { componentStack: "\n    at Screen\n    at App" });
    const p = buildCrashReportPrefill(new Error("m".repeat(300)));
    expect(p.title.length).toBe(180);
    expect(p.title.startsWith("Crash: mmm")).toBe(true);
    expect(p.body.endsWith("at Screen\n    at App")).toBe(true);
    expect(p.body.split("\n").slice(0, 7)).toEqual([
      "The app crashed and showed the error screen.", "", "What I was doing when it happened:", "", "",
      "--- Automatically included ---", "Error: " + "m".repeat(300),
    ]);
    onUncaughtError(42, {});
    expect(buildCrashReportPrefill(42).body.endsWith("Error: 42\n\nNo stack available")).toBe(true);
  });
});
