// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { byText, click, mount, settle, typeInto, type Mounted } from "../test/render";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { memoryStore } from "../test/fakeUpdater";
import { FIVE_SHOOT_NAMES, fiveShootDay, shootEvent } from "../test/shootEvents";
import { baseTheme } from "../shared/theme";
import type { CalendarEvent } from "../shared/calendarEvent";
import GeneratorTab, { type GeneratorTabProps } from "./GeneratorTab";

let shell: FakeShell;
let m: Mounted | null = null;
let alerts: string[];
let errors: unknown[][];

beforeEach(() => {
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
  alerts = [];
  errors = [];
  vi.spyOn(window, "alert").mockImplementation((t) => void alerts.push(String(t)));
  vi.spyOn(console, "error").mockImplementation((...a) => void errors.push(a));
  shell.handlers.set("generate_folders", (a) => String(a.outputDir).replaceAll("__AERIAL", "").replaceAll("__VIDEO", ""));
});
afterEach(() => {
  m?.unmount();
  m = null;
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
});

const listing = (events: CalendarEvent[]) => vi.fn(async () => JSON.stringify(events));

async function screen(over: Partial<GeneratorTabProps> = {}) {
  const props: GeneratorTabProps = {
    theme: baseTheme(true),
    startDate: "2025-04-07", setStartDate: vi.fn(), endDate: "2025-04-07", setEndDate: vi.fn(),
    selectedPath: "/home/u/Shoots", setSelectedPath: vi.fn(),
    includeExtras: true, autoAerials: true, autoVideos: false,
    store: null, tokenExists: true, fetchCalendarJson: listing(fiveShootDay()),
    ...over,
  };
  m = await mount(<GeneratorTab {...props} />);
  const q = (s: string) => m!.container.querySelector(s) as HTMLElement | null;
  const main = () => q("button.generator-main") as HTMLButtonElement;
  return {
    props, q, main,
    async generate() {
      await click(main());
      await settle();
    },
    results: () => Array.from(m!.container.querySelectorAll(".generator-result-list li")).map((li) => li.textContent),
  };
}

const generated = () => shell.calls.filter((c) => c.name === "generate_folders").map((c) => c.args);

describe("GeneratorTab: creating the folders", () => {
  it("numbers a day's shoots 1 to 5 in start order, adds the markers, and lists them without", async () => {
    const s = await screen();
    await s.generate();
    expect(s.props.fetchCalendarJson).toHaveBeenCalledWith("2025-04-07", "2025-04-07");
    expect(generated()).toEqual([
      { outputDir: "/home/u/Shoots/4-7-25/" + FIVE_SHOOT_NAMES[0] + "__AERIAL__VIDEO", includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
      { outputDir: "/home/u/Shoots/4-7-25/" + FIVE_SHOOT_NAMES[1] + "__AERIAL", includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
      { outputDir: "/home/u/Shoots/4-7-25/" + FIVE_SHOOT_NAMES[2], includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
      { outputDir: "/home/u/Shoots/4-7-25/" + FIVE_SHOOT_NAMES[3] + "__VIDEO", includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
      { outputDir: "/home/u/Shoots/4-7-25/" + FIVE_SHOOT_NAMES[4], includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
    ]);
    expect(s.results()).toEqual(FIVE_SHOOT_NAMES.map((n) => "4-7-25 / " + n));
    expect(s.q(".generator-results h3")!.textContent).toBe(" Success! Created 5 folders:");
    expect(alerts).toEqual([]);
  });

  it("numbers each day of a range from 1", async () => {
    const events = [
      shootEvent({ date: "2025-04-07", time: "9:00am" }),
      shootEvent({ date: "2025-04-07", time: "1:00pm" }),
      shootEvent({ date: "2025-04-08", time: "10:00am" }),
      shootEvent({ date: "2025-04-09", time: "8:00am" }),
      shootEvent({ date: "2025-04-09", time: "11:00am" }),
    ];
    const s = await screen({ endDate: "2025-04-09", fetchCalendarJson: listing(events) });
    await s.generate();
    expect(s.results()).toEqual([
      "4-7-25 / 1_9am_123_Main_JohnSmith", "4-7-25 / 2_1pm_123_Main_JohnSmith", "4-8-25 / 1_10am_123_Main_JohnSmith",
      "4-9-25 / 1_8am_123_Main_JohnSmith", "4-9-25 / 2_11am_123_Main_JohnSmith",
    ]);
  });

  it("calls the generator one shoot at a time, and shows Generating... while it runs", async () => {
    const pending: Array<() => void> = [];
    shell.handlers.set("generate_folders", (a) => new Promise((r) => pending.push(() => r(a.outputDir))));
    const s = await screen();
    await s.generate();
    expect(s.main().disabled).toBe(true);
    expect(s.main().textContent).toBe("Generating...");
    for (let i = 1; i <= 5; i++) {
      expect(generated()).toHaveLength(i);
      await act(async () => pending[i - 1]());
      await settle();
    }
    expect(s.main().textContent).toBe("Generate Folders");
    expect(s.main().disabled).toBe(false);
  });

  it("goes on past a refused folder and reports it in one alert", async () => {
    shell.handlers.set("generate_folders", (a) => {
      if (String(a.outputDir).includes("/3_")) throw "Failed to create folder: File exists (os error 17)";
      return a.outputDir;
    });
    const s = await screen();
    await s.generate();
    expect(generated()).toHaveLength(5);
    const four = FIVE_SHOOT_NAMES.filter((_, i) => i !== 2).map((n) => "4-7-25 / " + n);
    expect(s.results()).toEqual(four);
    expect(alerts).toEqual(["⚠️ 4 folders synced, 1 failed:\n\n4-7-25 / " + FIVE_SHOOT_NAMES[2]]);
    expect(errors).toContainEqual(["Failed to generate folder for " + FIVE_SHOOT_NAMES[2] + ":", "Failed to create folder: File exists (os error 17)"]);
  });

  it("says 1 folder (not folders) in the alert when one was made", async () => {
    shell.handlers.set("generate_folders", (a) => {
      if (!String(a.outputDir).includes("/1_")) throw "Failed to create folder: Permission denied (os error 13)";
      return a.outputDir;
    });
    const s = await screen();
    await s.generate();
    expect(alerts[0].split("\n")[0]).toBe("⚠️ 1 folder synced, 4 failed:");
    expect(alerts[0].split("\n").slice(2)).toHaveLength(4);
    expect(s.q(".generator-results h3")!.textContent).toBe(" Success! Created 1 folders:");
  });

  it("clears the results with Clear and at the start of the next run", async () => {
    const s = await screen();
    await s.generate();
    expect(s.results()).toHaveLength(5);
    await click(byText(m!.container, " Clear", "button"));
    expect(s.q(".generator-results")).toBeNull();
    await s.generate();
    expect(s.results()).toHaveLength(5);
  });
});

describe("GeneratorTab: the checks and failures", () => {
  it.each([
    ["no output folder on a desktop", { selectedPath: null }, "Please select an output folder first."],
    ["no start date", { startDate: "" }, "Please select both a start and end date."],
    ["no end date", { endDate: "" }, "Please select both a start and end date."],
    ["no eligible event", { fetchCalendarJson: listing([shootEvent({ summary: "Open" }), shootEvent({ location: " " })]) }, "No suitable events found with the selected dates."],
  ])("%s ends the action with its alert", async (_what, over, text) => {
    const s = await screen(over);
    await s.generate();
    expect(alerts).toEqual([text]);
    expect(generated()).toEqual([]);
    expect(s.main().disabled).toBe(false);
  });

  it("fetches once more 800 ms after a failed fetch", async () => {
    const times: number[] = [];
    const fetch = vi.fn(async () => {
      times.push(performance.now());
      if (times.length === 1) throw "Failed to list events: Couldn't connect to server";
      return JSON.stringify(fiveShootDay());
    });
    const s = await screen({ fetchCalendarJson: fetch });
    await click(s.main());
    await settle(900);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(times[1] - times[0]).toBeGreaterThanOrEqual(790);
    expect(s.results()).toHaveLength(5);
    expect(alerts).toEqual([]);
  });

  it.each([
    ["a text", "Failed to list events: HTTP 500", "❌ Error:\nFailed to list events: HTTP 500"],
    ["an Error", new Error("Unexpected end of data"), "❌ Error:\nUnexpected end of data"],
    ["neither", { code: 7 }, "❌ Error:\nUnknown error"],
    ["a text with Token", "Token retrieval failed: no refresh token", "🔑 Login expired. Please re-authenticate."],
    ["an expired session", new Error("Session expired. Please sign in again."), "🔑 Login expired. Please re-authenticate."],
  ])("a second failure given as %s gives its alert", async (_what, failure, text) => {
    const fetch = vi.fn(async () => {
      throw failure;
    });
    const s = await screen({ fetchCalendarJson: fetch });
    await click(s.main());
    await settle(900);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(alerts).toEqual([text]);
    expect(errors[0]).toEqual(["Folder generation failed:", failure]);
    expect(s.main().textContent).toBe("Generate Folders");
  });

  it("takes an answer that is not a list as a failure", async () => {
    const s = await screen({ fetchCalendarJson: vi.fn(async () => '{"items":[]}') });
    await s.generate();
    expect(alerts).toEqual(["❌ Error:\nThe calendar answered something other than a list of events."]);
  });
});

describe("GeneratorTab: the screen", () => {
  it("signed out: the banner shows and the main button is disabled", async () => {
    const s = await screen({ tokenExists: false });
    expect(s.q(".generator-signin-banner")!.textContent).toBe(" Please sign in to Google to generate folders.");
    expect(s.main().disabled).toBe(true);
  });

  it("Browse makes the picked folder the output folder and saves it as lastFolder", async () => {
    const log: string[] = [];
    const { store, data } = memoryStore({}, log);
    shell.handlers.set("plugin:dialog|open", () => "/home/u/Picked");
    const s = await screen({ selectedPath: null, store });
    expect((s.q("input.generator-path") as HTMLInputElement).placeholder).toBe("No folder selected...");
    expect((byText(m!.container, " Open", "button") as HTMLButtonElement).disabled).toBe(true);
    await click(byText(m!.container, " Browse", "button"));
    await settle();
    expect(shell.calls.find((c) => c.name === "plugin:dialog|open")!.args).toMatchObject({ options: { directory: true, multiple: false } });
    expect(s.props.setSelectedPath).toHaveBeenCalledWith("/home/u/Picked");
    expect(data.get("lastFolder")).toBe("/home/u/Picked");
    expect(log).toEqual(["set:lastFolder=/home/u/Picked", "save"]);
  });

  it("a cancelled picker changes nothing", async () => {
    shell.handlers.set("plugin:dialog|open", () => null);
    const s = await screen();
    await click(byText(m!.container, " Browse", "button"));
    await settle();
    expect(s.props.setSelectedPath).not.toHaveBeenCalled();
  });

  it("Open shows the folder in the file manager, and says so when it cannot", async () => {
    await screen();
    const open = byText(m!.container, " Open", "button") as HTMLButtonElement;
    expect(open.title).toBe("Open in File Explorer");
    shell.handlers.set("plugin:opener|open_path", () => null);
    await click(open);
    await settle();
    expect(shell.calls.find((c) => c.name === "plugin:opener|open_path")!.args).toEqual({ path: "/home/u/Shoots" });
    expect(alerts).toEqual([]);
    shell.handlers.set("plugin:opener|open_path", () => {
      throw "xdg-open failed";
    });
    await click(open);
    await settle();
    expect(alerts).toEqual(["Failed to open folder."]);
    expect(errors).toContainEqual(["Failed to open folder:", "xdg-open failed"]);
  });

  it("the date inputs set the range", async () => {
    const s = await screen();
    const [start, end] = Array.from(m!.container.querySelectorAll('input[type="date"]'));
    await typeInto(start, "2025-05-01");
    await typeInto(end, "2025-05-03");
    expect(s.props.setStartDate).toHaveBeenCalledWith("2025-05-01");
    expect(s.props.setEndDate).toHaveBeenCalledWith("2025-05-03");
  });

  it("on a phone: no folder section, Sync to Device, and the sandbox root without a folder", async () => {
    shell.os = { ...shell.os, platform: "ios", osType: "ios" };
    const s = await screen({ selectedPath: null });
    expect(s.q(".generator-output")).toBeNull();
    expect(s.q(".generator-mobile-note")!.textContent).toBe("Folders will automatically be generated in your devices Lumenfold document directory.");
    expect(s.main().textContent).toBe("Sync to Device");
    await s.generate();
    expect(alerts).toEqual([]);
    expect(generated()[0].outputDir).toBe("MOBILE_SANDBOX/4-7-25/" + FIVE_SHOOT_NAMES[0] + "__AERIAL__VIDEO");
  });
});
