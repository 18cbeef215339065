// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { byText, click, mount, settle, type Mounted } from "../../test/render";
import { baseTheme as makeBaseTheme } from "../../shared/theme";
import ImportDialog from "./ImportDialog";
import type { DirEntry } from "./importRules";
import type { CalendarEvent } from "../../shared/calendarEvent";

const CARD = "/media/u/CARD";
const entries: DirEntry[] = [
  { name: "DCIM", path: `${CARD}/DCIM`, is_dir: true, modified_at: null },
  { name: "A.ARW", path: `${CARD}/A.ARW`, is_dir: false, modified_at: 1_700_000_000 },
  { name: "B.MP4", path: `${CARD}/B.MP4`, is_dir: false, modified_at: 1_700_000_000 },
];

let shell: FakeShell;
let drives: string[];
let progress: ((p: unknown) => void) | undefined;
let finishCopy: ((v: unknown) => void) | undefined;
let failCopy: ((e: unknown) => void) | undefined;
let m: Mounted;
const alerts = () => shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => c.args.message);

beforeEach(() => {
  localStorage.clear();
  shell = makeFakeShell();
  drives = ["/"];
  shell.listen = (event, handler) => {
    if (event === "import_progress") progress = handler;
    return () => { progress = undefined; };
  };
  shell.handlers.set("get_connected_drives", () => drives);
  shell.handlers.set("list_directory", (a) => (a.path === CARD ? entries : []));
  shell.handlers.set("eject_drive", () => { drives = ["/"]; return null; });
  shell.handlers.set("plugin:dialog|message", () => null);
  shell.handlers.set("plugin:dialog|open", () => "/dest");
  shell.handlers.set("cancel_import", () => { failCopy?.("CANCELLED"); return null; });
  shell.handlers.set("copy_media", () => new Promise((resolve, reject) => { finishCopy = resolve; failCopy = reject; }));
  window.__LUMENFOLD__ = shell;
});

afterEach(() => {
  m?.unmount();
  delete window.__LUMENFOLD__;
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

async function openWithCard(fetchDayEvents: () => Promise<CalendarEvent[]> = async () => []) {
  vi.useFakeTimers();
  m = await mount(<ImportDialog theme={makeBaseTheme(true)} open onClose={() => {}} mediaSource="/media-src" fetchDayEvents={fetchDayEvents} />);
  expect(m.container.textContent).toContain("Please select a drive to view files.");
  drives = ["/", CARD];
  await advance(3100); // the next poll finds the card
  await advance(1100); // and it opens a second later
  vi.useRealTimers();
  expect(m.container.querySelectorAll("[data-path]")).toHaveLength(3);
}

const checkbox = (name: string) => m.container.querySelector(`input[aria-label="${name}"]`) as HTMLInputElement;

describe("the import dialog", () => {
  it("opens a card that appears, copies the selection with progress, and shows the result", async () => {
    await openWithCard();
    await click(checkbox("A.ARW"));
    await act(async () => checkbox("B.MP4").dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })));
    expect(m.container.textContent).toContain("2 items selected");
    await click(byText(m.container, "advanced", "button"));
    await click(byText(m.container, "Copy Selected To...", "button"));
    await settle();
    expect(shell.calls.find((c) => c.name === "copy_media")?.args).toEqual({ sources: [`${CARD}/A.ARW`, `${CARD}/B.MP4`], destination: "/dest" });
    expect(localStorage.getItem("sorter_import_advanced_dest")).toBe("/dest");
    await act(async () => progress!({ current_file: "A.ARW", bytes_copied: 1536, total_bytes: 4096, bytes_per_second: 40 }));
    expect(m.container.textContent).toContain("1.5 KB / 4 KB");
    expect(m.container.textContent).toContain("ETA: 1m 4s");
    await act(async () => finishCopy!(null));
    expect(m.container.textContent).toContain("Transfer Complete!");
    expect(progress).toBeUndefined();
    // At the card's root, Back still leaves the finished view for the listing.
    const back = m.container.querySelector('[aria-label="Back"]') as HTMLButtonElement;
    expect(back.disabled).toBe(false);
    await click(back);
    expect(m.container.querySelectorAll("[data-path]")).toHaveLength(3);
    expect(back.disabled).toBe(true);
  });

  it("a stopped copy returns to the listing silently; another failure is one alert", async () => {
    await openWithCard();
    await click(checkbox("A.ARW"));
    await click(byText(m.container, "advanced", "button"));
    await click(byText(m.container, "Copy Selected To...", "button"));
    await act(async () => progress!({ current_file: "A.ARW", bytes_copied: 0, total_bytes: 10, bytes_per_second: 0 }));
    expect(m.container.textContent).toContain("ETA: Calculating...");
    await click(byText(m.container, " Stop Transfer", "button"));
    await settle();
    expect(alerts()).toEqual([]);
    expect(m.container.querySelectorAll("[data-path]")).toHaveLength(3);
    expect(checkbox("A.ARW").checked).toBe(true);
    await click(byText(m.container, "Copy Selected To...", "button"));
    await act(async () => failCopy!("No space left on device (os error 28)"));
    expect(alerts()).toEqual(["Import failed: No space left on device (os error 28)"]);
  });

  it("a folder of 5,000 files builds the rows near the view; Select All takes them all; Tab walks on past the built rows", async () => {
    const many: DirEntry[] = Array.from({ length: 5000 }, (_, n) => {
      const name = `IMG_${String(n + 1).padStart(4, "0")}.JPG`;
      return { name, path: `${CARD}/MANY/${name}`, is_dir: false, modified_at: 1_700_000_000 };
    });
    shell.handlers.set("list_directory", (a) => (a.path === CARD ? [{ name: "MANY", path: `${CARD}/MANY`, is_dir: true, modified_at: null }] : a.path === `${CARD}/MANY` ? many : []));
    vi.useFakeTimers();
    m = await mount(<ImportDialog theme={makeBaseTheme(true)} open onClose={() => {}} mediaSource="/media-src" fetchDayEvents={async () => []} />);
    drives = ["/", CARD];
    await advance(3100);
    await advance(1100);
    vi.useRealTimers();
    await click(byText(m.container, "MANY", "button"));
    await settle();
    const rows = () => m.container.querySelectorAll("[data-path]");
    expect(m.container.querySelector("[data-card-rows]")?.getAttribute("data-count")).toBe("5000");
    expect(rows().length).toBeGreaterThan(10);
    expect(rows().length).toBeLessThan(200);
    const all = m.container.querySelector<HTMLInputElement>('label input[type="checkbox"]')!;
    await click(all);
    expect(m.container.textContent).toContain("5000 items selected");
    expect(checkbox("IMG_0001.JPG").checked).toBe(true);
    await click(all);
    expect(m.container.textContent).toContain("0 items selected");

    // Tab on the last built row builds the next one and moves into it.
    const built = [...rows()].map((r) => r.getAttribute("data-path")!);
    const last = built[built.length - 1].split("/").pop()!;
    const next = `IMG_${String(Number(last.slice(4, 8)) + 1).padStart(4, "0")}.JPG`;
    expect(checkbox(next)).toBeNull();
    checkbox(last).focus();
    const ev = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    await act(async () => void document.activeElement!.dispatchEvent(ev));
    expect(ev.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(checkbox(next));
  });

  it("a card chosen and browsed before the dialog opens it itself keeps what the user did; the footer counts what is ticked", async () => {
    const DCIM = `${CARD}/DCIM`;
    const CANON = `${DCIM}/100CANON`;
    const shots: DirEntry[] = Array.from({ length: 50 }, (_, n) => ({ name: `IMG_${n}.JPG`, path: `${CANON}/IMG_${n}.JPG`, is_dir: false, modified_at: 1_700_000_000 }));
    const folders: Record<string, DirEntry[]> = {
      [CARD]: [{ name: "DCIM", path: DCIM, is_dir: true, modified_at: null }],
      [DCIM]: [{ name: "100CANON", path: CANON, is_dir: true, modified_at: null }],
      [CANON]: shots,
    };
    // a card answers its listings a moment later
    shell.handlers.set("list_directory", (a) => new Promise((r) => setTimeout(() => r(folders[String(a.path)] ?? []), 150)));
    const footer = () => m.container.querySelector(".import-footer-count")?.textContent;
    const copy = () => byText(m.container, "Copy Selected To...", "button") as HTMLButtonElement;
    const ticked = () => [...m.container.querySelectorAll<HTMLInputElement>("[data-path] input[type=checkbox]")].filter((c) => c.checked).length;
    // what the screen shows agrees with itself at every step
    const agrees = () => {
      expect(footer()).toBe(`${ticked()} items selected`);
      expect(copy().disabled).toBe(ticked() === 0);
    };
    const drive = () => m.container.querySelector('select[aria-label="Drive"]') as HTMLSelectElement;
    // a folder's row, and the fake clock run on until the folder's rows show
    const openRow = async (name: string, path: string) => {
      await click(byText(m.container, name, "button"));
      for (let i = 0; i < 10 && !m.container.querySelector(`[data-path^="${path}/"]`); i++) {
        agrees();
        await advance(50);
      }
    };

    for (const quick of [0, 200, 900]) {
      localStorage.clear();
      drives = ["/"];
      vi.useFakeTimers();
      m = await mount(<ImportDialog theme={makeBaseTheme(true)} open onClose={() => {}} mediaSource="/media-src" fetchDayEvents={async () => []} />);
      drives = ["/", CARD];
      await advance(3100); // the poll finds the card: the dialog would open it a second later
      await advance(quick);
      await act(async () => {
        drive().value = CARD;
        drive().dispatchEvent(new Event("change", { bubbles: true }));
      });
      await advance(200);
      agrees();
      await openRow("DCIM", DCIM);
      await advance(200);
      await openRow("100CANON", CANON);
      await advance(200);
      await click(m.container.querySelector<HTMLInputElement>('label input[type="checkbox"]')!);
      expect(footer()).toBe("50 items selected");
      // the second the dialog would have waited, and two polls more
      for (let t = 0; t < 8_000; t += 250) {
        await advance(250);
        agrees();
      }
      expect(m.container.textContent).toContain(CANON);
      expect(footer()).toBe("50 items selected");
      vi.useRealTimers();
      await click(byText(m.container, "advanced", "button"));
      await click(copy());
      await settle();
      expect(shell.calls.filter((c) => c.name === "copy_media").at(-1)?.args).toEqual({ sources: shots.map((e) => e.path), destination: "/dest" });
      m.unmount();
    }
  });

  it("ejects the card and forgets it", async () => {
    await openWithCard();
    await click(byText(m.container, "Eject Drive", "button"));
    await settle();
    expect(shell.calls.find((c) => c.name === "eject_drive")?.args).toEqual({ drivePath: CARD });
    expect(m.container.textContent).toContain("Please select a drive to view files.");
    expect(byText(m.container, "Eject Drive", "button")).toBeNull();
  });

  it("basic mode asks for the shoot, then for the media type", async () => {
    shell.handlers.set("plugin:fs|exists", () => true);
    shell.handlers.set("plugin:fs|read_dir", (a) => (a.path === "/media-src/" + todayFolder() ? [{ name: "12 Oak St", isDirectory: true }] : []));
    await openWithCard();
    await click(checkbox("B.MP4"));
    await click(byText(m.container, "Copy Selected To...", "button"));
    await settle();
    expect(m.container.textContent).toContain(" This media is for which shoot?");
    await click(byText(m.container, "12 Oak St", "div")!.closest("button"));
    await settle();
    const offered = Array.from(m.container.querySelectorAll('[aria-label="Media type"] button')).map((b) => b.textContent);
    expect(offered).toEqual(["Videos", "Aerial Videos", " Pick a different shoot"]);
    await click(byText(m.container, "Aerial Videos", "button"));
    expect(shell.calls.find((c) => c.name === "copy_media")?.args.destination).toBe(`/media-src/${todayFolder()}/12 Oak St/Aerial Videos`);
  });
  it("a day whose events cannot be listed says so, and calls no folder off the calendar", async () => {
    shell.handlers.set("plugin:fs|exists", () => true);
    shell.handlers.set("plugin:fs|read_dir", (a) => (a.path === "/media-src/" + todayFolder() ? [{ name: "12 Oak St", isDirectory: true }] : []));
    vi.spyOn(console, "error").mockImplementation(() => {});
    await openWithCard(async () => Promise.reject("Failed to connect to 127.0.0.1 port 9: Connection refused"));
    await click(checkbox("B.MP4"));
    await click(byText(m.container, "Copy Selected To...", "button"));
    await settle();
    expect(m.container.textContent).toContain("Couldn't reach Google Calendar — the shoots of this day aren't shown.");
    expect(m.container.textContent).not.toContain("Not on this day's calendar");
    expect(byText(m.container, "12 Oak St", "div")).not.toBeNull();
  });
});

function todayFolder() {
  const d = new Date();
  return `${d.getMonth() + 1}-${d.getDate()}-${String(d.getFullYear() % 100).padStart(2, "0")}`;
}

describe("the calendar panel", () => {
  it("loads today's shoots once, flips and keeps the order, and closes in basic mode", async () => {
    const today = new Date();
    const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
    const ev = (id: string, time: string, summary = "Shoot " + id) => ({
      id, summary, date: iso, time, endTime: "", location: summary === "Open" ? "" : "1 Elm St", tags: ["Drone"], description: "", recurrence: null, recurringEventId: null, startTimestamp: 0,
    });
    let fetched = 0;
    const fetchDayEvents = async () => (fetched++, [ev("b", "1:00pm"), ev("o", "8:00am", "Open"), ev("a", "9:00am")]);
    localStorage.setItem("sorter_import_mode", "advanced");
    m = await mount(<ImportDialog theme={makeBaseTheme(true)} open onClose={() => {}} mediaSource="/media" fetchDayEvents={fetchDayEvents} />);
    const toggle = () => click(m.container.querySelector('[title="Toggle Calendar Panel"]'));
    const order = () => Array.from(m.container.querySelectorAll(".import-calendar [data-event]")).map((e) => e.getAttribute("data-event"));
    await toggle();
    await settle();
    expect(order()).toEqual(["a", "b"]);
    expect(m.container.querySelector(".import-calendar")!.textContent).toContain("· 9:00am");
    await click(m.container.querySelector('[title="Sorted: Earliest first — click for latest first"]'));
    expect(order()).toEqual(["b", "a"]);
    expect(localStorage.getItem("sorter_cal_sort_asc")).toBe("false");
    await toggle();
    await toggle();
    expect(fetched).toBe(1);
    await click(byText(m.container, "basic", "button"));
    expect(m.container.querySelector(".import-calendar")).toBeNull();
    expect(m.container.querySelector('[title="Toggle Calendar Panel"]')).toBeNull();
  });

  it("a signed-out failure points to the Calendar tab", async () => {
    localStorage.setItem("sorter_import_mode", "advanced");
    const fetchDayEvents = () => Promise.reject(new Error("Session expired"));
    m = await mount(<ImportDialog theme={makeBaseTheme(false)} open onClose={() => {}} mediaSource="/media" fetchDayEvents={fetchDayEvents} />);
    await click(m.container.querySelector('[title="Toggle Calendar Panel"]'));
    await settle();
    expect(m.container.querySelector(".import-calendar")!.textContent).toContain("Could not load calendarSign in to Google Calendar in the Calendar tab.");
  });
});
