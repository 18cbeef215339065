// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { renderHook } from "@testing-library/react";
import { click, mount, settle, type Mounted } from "../test/render";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { memoryStore } from "../test/fakeUpdater";
import { FIVE_SHOOT_NAMES, fiveShootDay, shootEvent } from "../test/shootEvents";
import { baseTheme } from "../shared/theme";
import type { CalendarEvent } from "../shared/calendarEvent";
import { CreateFoldersButton, useCreateDates, useCreateShootFolders, type CreateFoldersInputs } from "./createFolders";

let shell: FakeShell;
let alerts: string[];
let errors: unknown[][];
let m: Mounted | null = null;

beforeEach(() => {
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
  alerts = [];
  errors = [];
  vi.spyOn(window, "alert").mockImplementation((t) => void alerts.push(String(t)));
  vi.spyOn(console, "error").mockImplementation((...a) => void errors.push(a));
  shell.handlers.set("generate_folders", (a) => a.outputDir);
});
afterEach(() => {
  m?.unmount();
  m = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
});

const listing = (events: CalendarEvent[]) => vi.fn(async () => JSON.stringify(events));

// The Files tab's two Create buttons over one run of the hook.
function Toolbar(p: CreateFoldersInputs) {
  const run = useCreateShootFolders(p);
  const common = { tokenExists: p.tokenExists, creating: run.creating, created: run.created, onCreate: () => void run.create(), theme: baseTheme(false) };
  return (
    <>
      <CreateFoldersButton place="toolbar" {...common} />
      <CreateFoldersButton place="advanced" {...common} />
    </>
  );
}

async function toolbar(over: Partial<CreateFoldersInputs> = {}) {
  const p: CreateFoldersInputs = {
    tokenExists: true, baseOutputFolder: "/out", rawMediaFolder: "/media", startDate: "2025-04-07", endDate: "2025-04-07",
    options: { includeExtras: true, autoCreateAerials: true, autoCreateVideos: true },
    fetchCalendarJson: listing(fiveShootDay()), onCreated: vi.fn(), ...over,
  };
  m = await mount(<Toolbar {...p} />);
  const buttons = () => Array.from(m!.container.querySelectorAll("button")) as HTMLButtonElement[];
  return { p, buttons, labels: () => buttons().map((b) => b.textContent) };
}

const calls = (name: string) => shell.calls.filter((c) => c.name === name).map((c) => c.args);

describe("Files tab: Create", () => {
  it("makes the shoot folders and, after each, its Media Source folder; then shows Created! for 3 s", async () => {
    const t = await toolbar();
    expect(t.labels()).toEqual([" Create", "Create"]);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await click(t.buttons()[0]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(calls("generate_folders").map((a) => a.outputDir)).toEqual([
      "/out/4-7-25/" + FIVE_SHOOT_NAMES[0] + "__AERIAL__VIDEO", "/out/4-7-25/" + FIVE_SHOOT_NAMES[1] + "__AERIAL",
      "/out/4-7-25/" + FIVE_SHOOT_NAMES[2], "/out/4-7-25/" + FIVE_SHOOT_NAMES[3] + "__VIDEO", "/out/4-7-25/" + FIVE_SHOOT_NAMES[4],
    ]);
    expect(calls("plugin:fs|mkdir")).toEqual([
      "/media/4-7-25/4512 N Central Expy Apt 204, Dallas, TX", "/media/4-7-25/77 Oak Ridge Dr #12, Frisco",
      "/media/4-7-25/1200 FM 1960 Rd, Houston", "/media/4-7-25/10 St James Pl, Dallas", "/media/4-7-25/2200 Ross Ave, Ste 5, Dallas",
    ].map((path) => ({ path, options: { recursive: true } })));
    // each media folder follows its own shoot folder
    const order = shell.calls.map((c) => c.name).filter((n) => n === "generate_folders" || n === "plugin:fs|mkdir");
    expect(order).toEqual(Array(5).fill(["generate_folders", "plugin:fs|mkdir"]).flat());
    expect(t.p.onCreated).toHaveBeenCalledOnce();
    expect(t.labels()).toEqual([" Created!", " Created!"]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2999);
    });
    expect(t.labels()).toEqual([" Created!", " Created!"]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(t.labels()).toEqual([" Create", "Create"]);
    expect(alerts).toEqual([]);
  });

  it("shows Creating... and ... while it runs, both refusing a second press but keeping the focus", async () => {
    let release!: () => void;
    const fetch = vi.fn(() => new Promise<string>((r) => (release = () => r("[]"))));
    const t = await toolbar({ fetchCalendarJson: fetch });
    t.buttons()[1].focus();
    await click(t.buttons()[1]);
    expect(t.labels()).toEqual(["Creating...", "..."]);
    expect(t.buttons().every((b) => b.getAttribute("aria-disabled") === "true" && !b.disabled)).toBe(true);
    expect(document.activeElement).toBe(t.buttons()[1]);
    await click(t.buttons()[0]);
    expect(fetch).toHaveBeenCalledOnce();
    await act(async () => release());
    await settle();
    expect(alerts).toEqual(["No suitable events found in that date range."]);
    expect(t.labels()).toEqual([" Create", "Create"]);
  });

  it("a refused shoot folder is only logged; its media folder is still made", async () => {
    shell.handlers.set("generate_folders", (a) => {
      if (String(a.outputDir).includes("/2_")) throw "Failed to create folder: File exists (os error 17)";
      return a.outputDir;
    });
    shell.handlers.set("plugin:fs|mkdir", (a) => {
      if (String(a.path).includes("Houston")) throw "Permission denied (os error 13)";
      return null;
    });
    const t = await toolbar();
    await click(t.buttons()[0]);
    await settle();
    expect(alerts).toEqual([]);
    expect(calls("plugin:fs|mkdir")).toHaveLength(5);
    expect(errors).toEqual([
      ["Failed to generate folder for " + FIVE_SHOOT_NAMES[1] + ":", "Failed to create folder: File exists (os error 17)"],
      ["Failed to create media folder for " + FIVE_SHOOT_NAMES[2] + ":", "Permission denied (os error 13)"],
    ]);
    expect(t.labels()).toEqual([" Created!", " Created!"]);
  });

  it("a location that cleans to nothing names its media folder after the shoot folder, markers included", async () => {
    const t = await toolbar({ fetchCalendarJson: listing([shootEvent({ location: "...", tags: ["Video"] })]) });
    await click(t.buttons()[0]);
    await settle();
    expect(calls("plugin:fs|mkdir")[0].path).toBe("/media/4-7-25/1_9am__JohnSmith__VIDEO");
  });

  it("without a Media Source only the shoot folders are made", async () => {
    const t = await toolbar({ rawMediaFolder: "" });
    await click(t.buttons()[0]);
    await settle();
    expect(calls("generate_folders")).toHaveLength(5);
    expect(calls("plugin:fs|mkdir")).toEqual([]);
  });

  it.each([
    ["no Output Destination", { baseOutputFolder: "" }, "No Output Destination is set. Choose one in Settings → Files."],
    ["no start date", { startDate: "" }, "Please select a start and end date."],
    ["a failed listing (twice)", { fetchCalendarJson: vi.fn(async () => Promise.reject("Failed to list events: HTTP 503")) }, "❌ Generation Error: Failed to list events: HTTP 503"],
    ["an Error", { fetchCalendarJson: vi.fn(async () => Promise.reject(new Error("Session expired. Please sign in again."))) }, "❌ Generation Error: Session expired. Please sign in again."],
  ])("%s gives its alert and creates nothing", async (_what, over, text) => {
    const t = await toolbar(over);
    await click(t.buttons()[0]);
    await settle(900);
    expect(alerts).toEqual([text]);
    expect(calls("generate_folders")).toEqual([]);
    expect(t.p.onCreated).not.toHaveBeenCalled();
  });

  it("signed out: both buttons say Google Sign-In Required and nothing runs", async () => {
    const t = await toolbar({ tokenExists: false });
    expect(t.buttons().map((b) => [b.title, b.disabled])).toEqual([["Google Sign-In Required", true], ["Google Sign-In Required", true]]);
    expect(t.p.fetchCalendarJson).not.toHaveBeenCalled();
  });
});

describe("Files tab: the Create dates", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 5, 10, 23, 59, 30));
  });

  it.each([
    [undefined, "2026-06-11"],
    [true, "2026-06-11"],
    [false, "2026-06-10"],
  ])("maintainCurrentDate %s: the dates after a minute are %s", async (stored, after) => {
    const { store } = memoryStore(stored === undefined ? {} : { maintainCurrentDate: stored }, []);
    const h = renderHook(() => useCreateDates(store));
    await act(async () => {});
    expect([h.result.current.startDate, h.result.current.endDate]).toEqual(["2026-06-10", "2026-06-10"]);
    act(() => h.result.current.setStartDate("2026-06-01"));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(h.result.current.endDate).toBe(after);
    expect(h.result.current.startDate).toBe(stored === false ? "2026-06-01" : after);
    h.unmount();
  });
});
