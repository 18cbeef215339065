// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, Profiler } from "react";
import type { CalendarEvent } from "../shared/calendarEvent";
import { baseTheme } from "../shared/theme";
import { todayDateFolder, todayIso } from "../shared/shootNaming";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { byText, click, mount, settle, type Mounted } from "../test/render";
import SorterTab, { type SorterTabProps } from "./SorterTab";
import { forgetShownListing } from "./unsorted/UnsortedPane";
import type { AssetItem } from "./shared/sortedList";

const DAY = todayDateFolder();
const SHOOT = "1_930am_12 Oak_Smith";
const item = (id: string, room: string): AssetItem => ({
  id, primary_path: `/m/${id}.jpg`, all_exposures: [`/m/${id}.jpg`], room_label: room, timestamp: 0, created: 0, asset_type: "Bracket", name: id,
});
const event = (description: string): CalendarEvent => ({
  id: "ev1", summary: "Shoot", date: todayIso(), time: "9:30am", endTime: "", location: "12 Oak", tags: [], description,
  recurrence: null, recurringEventId: null, startTimestamp: 0,
});

let shell: FakeShell;
let m: Mounted;
let description: string;
const theme = baseTheme(false);
const props = (over: Partial<SorterTabProps> = {}): SorterTabProps => ({
  theme, calendarTheme: theme as SorterTabProps["calendarTheme"], isMobile: false, includeExtras: true, autoAerials: false, autoVideos: false,
  numberVideosInOrder: true, defaultExposure: "3", baseOutputFolder: "/out", rawMediaFolder: "/media", showCleanupNotice: false,
  outputCleanupAge: "1w", mediaCleanupAge: "1w", trashCleanupAge: "1m", onDismissCleanupNotice() {}, onSnoozeCleanupNotice() {}, onOpenCleanupSettings() {},
  fetchCalendarJson: async () => JSON.stringify([event(description)]), ...over,
});
const alerts = () => shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => c.args.message);
const dialogTitle = () => m.container.querySelector('[role="dialog"] h3')?.textContent ?? null;

beforeEach(() => {
  localStorage.clear();
  forgetShownListing();
  description = "Full Shoot: 25<br>Aerial Photos: 5";
  shell = makeFakeShell();
  shell.handlers.set("check_token_exists", () => true);
  shell.handlers.set("plugin:fs|read_dir", (a) =>
    a.path === "/out" ? [{ name: DAY, isDirectory: true }] : a.path === `/out/${DAY}` ? [{ name: SHOOT, isDirectory: true }] : [],
  );
  shell.handlers.set("check_directory_has_files", () => false);
  shell.handlers.set("commit_sorted_stacks", () => null);
  shell.handlers.set("plugin:dialog|message", () => null);
  shell.handlers.set("update_event_description", (a) => ((description = a.newDescription as string), null));
  window.__LUMENFOLD__ = shell;
});
afterEach(() => {
  m?.unmount();
  delete window.__LUMENFOLD__;
});

describe("the Files tab", () => {
  it("a folder clicked while a quiet rescan is still out opens at once", async () => {
    const burst: AssetItem = { ...item("burst", "Unsorted"), primary_path: "/media/burst", all_exposures: [], asset_type: "Folder" };
    let rootScans = 0;
    shell.handlers.set("scan_directory", (a) => {
      if (a.folderPath === "/media/burst") return [item("b1", "Unsorted"), item("b2", "Unsorted")];
      // the first listing answers; the quiet rescan after it never does
      return ++rootScans === 1 ? [burst] : new Promise(() => {});
    });
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    expect(m.container.querySelector('[data-pane=unsorted]')?.getAttribute("data-count")).toBe("1");
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(rootScans).toBe(2);
    await click(m.container.querySelector('[data-pane=unsorted] span[title="burst"]'));
    await settle(50);
    expect(shell.calls.filter((c) => c.name === "scan_directory").map((c) => c.args.folderPath)).toContain("/media/burst");
    expect(m.container.querySelector('[data-pane=unsorted]')?.getAttribute("data-count")).toBe("2");
  });

  it("Tab walks the Unsorted list to its last card, building the cards below the view on the way, and back with Shift+Tab", async () => {
    const many = Array.from({ length: 60 }, (_, n) => item(`p${String(n).padStart(3, "0")}`, "Unsorted"));
    shell.handlers.set("scan_directory", () => many);
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    const list = m.container.querySelector<HTMLElement>("[data-unsorted-list]")!;
    const last = () => [...list.querySelectorAll<HTMLElement>("[data-room-select]")].pop()!;
    const tab = async (shiftKey = false) => {
      const el = document.activeElement as HTMLElement;
      const ev = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      await act(async () => void el.dispatchEvent(ev));
      // where the page did not take the key, the browser's own step goes to the next built control
      if (!ev.defaultPrevented) throw new Error("Tab left the list at " + el.getAttribute("aria-label"));
    };
    expect(list.querySelector('[data-item="p059"] [data-room-select]')).toBeNull();
    last().focus();
    const seen = new Set<string>();
    for (let i = 0; i < 400 && !seen.has("p059"); i++) {
      const before = document.activeElement;
      const stops = [...list.querySelectorAll<HTMLElement>("input, select, button")];
      const at = stops.indexOf(before as HTMLElement);
      const next = stops[at + 1]?.closest("[data-cell]");
      // the browser's own step, where it stays in the list and reaches the next card
      if (next && Number(next.getAttribute("data-cell")) <= Number(before!.closest("[data-cell]")!.getAttribute("data-cell")) + 1) stops[at + 1].focus();
      else await tab();
      seen.add((document.activeElement as HTMLElement).closest("[data-item]")?.getAttribute("data-item") ?? "");
    }
    expect(seen.has("p059")).toBe(true);
    expect(document.activeElement?.closest("[data-item]")?.getAttribute("data-item")).toBe("p059");
    // the last card's first control: Shift+Tab walks up into the card before it
    const first = list.querySelector<HTMLElement>('[data-item="p059"] input')!;
    first.focus();
    await tab(true);
    expect(document.activeElement?.closest("[data-item]")?.getAttribute("data-item")).toBe("p058");
  });

  it("a quiet rescan the core answers unchanged applies nothing; a changed folder still shows", async () => {
    let answer: unknown = { stamp: 7, items: [item("a", "Unsorted")] };
    shell.handlers.set("scan_directory", (a) => (a.ifChangedSince === 7 && answer === null ? { stamp: 7, unchanged: true } : answer));
    const renders = () => performance.getEntriesByName("lf-unsorted-render").length;
    const since = () => shell.calls.filter((c) => c.name === "scan_directory").map((c) => c.args.ifChangedSince);
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    const count = () => m.container.querySelector('[data-pane=unsorted]')?.getAttribute("data-count");
    expect(count()).toBe("1");
    answer = null;
    const before = renders();
    window.dispatchEvent(new Event("focus"));
    await settle(50);
    // the entering scan asked for the items, the focus's with the stamp it was given
    expect(since()).toEqual([0, 7]);
    expect(renders()).toBe(before);
    expect(count()).toBe("1");
    answer = { stamp: 8, items: [item("a", "Unsorted"), item("b", "Unsorted")] };
    window.dispatchEvent(new Event("focus"));
    await settle(50);
    expect(count()).toBe("2");
  });

  it("at rest the tab commits nothing: quiet rescans, sign-in checks and target refreshes that find nothing new", async () => {
    shell.handlers.set("scan_directory", (a) => (a.ifChangedSince === 7 ? { stamp: 7, unchanged: true } : { stamp: 7, items: [item("a", "Unsorted")] }));
    let commits = 0;
    m = await mount(
      <Profiler id="files" onRender={() => void (commits += 1)}>
        <SorterTab {...props()} />
      </Profiler>,
    );
    await settle(100);
    expect(m.container.querySelector("[data-pane=unsorted]")?.getAttribute("data-count")).toBe("1");
    const calls = shell.calls.length;
    const before = commits;
    // focus runs every quiet reader at once; the 3 s timers then run the scan and the sign-in check
    window.dispatchEvent(new Event("focus"));
    await settle(3200);
    const asked = new Set(shell.calls.slice(calls).map((c) => c.name));
    for (const name of ["scan_directory", "check_token_exists", "plugin:fs|read_dir"]) expect(asked).toContain(name);
    expect(commits).toBe(before);
  });

  it("back on the tab, the last folder shows at once and its first rescan asks with the stamp", async () => {
    let answer: unknown = { stamp: 7, items: [item("a", "Unsorted"), item("b", "Unsorted")] };
    shell.handlers.set("scan_directory", (a) => (a.ifChangedSince === 7 && answer === null ? { stamp: 7, unchanged: true } : answer));
    const since = () => shell.calls.filter((c) => c.name === "scan_directory").map((c) => c.args.ifChangedSince);
    const count = () => m.container.querySelector("[data-pane=unsorted]")?.getAttribute("data-count");
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    expect(count()).toBe("2");
    m.unmount();
    answer = null;
    m = await mount(<SorterTab {...props()} />);
    // shown before any answer, and the core's "unchanged" keeps it
    expect(count()).toBe("2");
    await settle(50);
    expect(since()).toEqual([0, 7]);
    expect(count()).toBe("2");
    // a folder changed meanwhile still shows as it is now
    m.unmount();
    answer = { stamp: 9, items: [item("c", "Unsorted")] };
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    expect(since()).toEqual([0, 7, 7]);
    expect(count()).toBe("1");
  });

  it("warns of a count mismatch, then missing notes, and commits in board order", async () => {
    const sorted = [item("e1", "Extras"), ...Array.from({ length: 24 }, (_, n) => item(`m${n}`, "Main")), ...Array.from({ length: 5 }, (_, n) => item(`a${n}`, "Aerials"))];
    localStorage.setItem("sorter_global_sorted", JSON.stringify(sorted));
    localStorage.setItem("sorter_stacks", "[]");
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    expect(localStorage.getItem("sorter_stacks")).toBeNull();
    expect((m.container.querySelector('select[aria-label="Target shoot"]') as HTMLSelectElement).value).toBe(SHOOT);
    expect(m.container.querySelector('[title="25 images expected for this shoot"]')).not.toBeNull();
    expect(localStorage.getItem(`sorter_base_count_${DAY}_${SHOOT}`)).toBe("25");

    await click(byText(m.container, " Sort", "button"));
    await settle();
    expect(dialogTitle()).toBe(" Image Count Mismatch");
    expect(m.container.textContent).toContain("Images: 24 / 25");
    expect(m.container.textContent).toContain("Aerials: 5 / 5");
    await click(byText(m.container, "Yes, Save Anyway", "button"));
    await settle();
    expect(dialogTitle()).toBe(" Missing Notes");
    await click(byText(m.container, "Yes, Save Anyway", "button"));
    await settle();
    const call = shell.calls.find((c) => c.name === "commit_sorted_stacks")!;
    expect(call.args.outputFolder).toBe(`/out/${DAY}/${SHOOT}`);
    expect((call.args.stacks as AssetItem[]).map((s) => s.room_label).slice(0, 2)).toEqual(["Main", "Main"]);
    expect((call.args.stacks as AssetItem[]).at(-6)!.room_label).toBe("Extras");
    expect(m.container.textContent).toContain(" Finished!");
    expect(localStorage.getItem("sorter_global_sorted")).toBe("[]");
  });

  it("Sort waits for the sign-in answer and the shoot's counts: pressed at once, the count question still comes", async () => {
    localStorage.setItem("sorter_global_sorted", JSON.stringify([item("m0", "Main")]));
    let signIn!: (v: boolean) => void;
    shell.handlers.set("check_token_exists", () => new Promise<boolean>((r) => (signIn = r)));
    let listing!: (v: string) => void;
    const fetchCalendarJson = () => new Promise<string>((r) => (listing = r));
    m = await mount(<SorterTab {...props({ fetchCalendarJson })} />);
    await settle(50);
    const sortButton = () => byText(m.container, " Sort", "button") as HTMLButtonElement;
    expect(sortButton().disabled).toBe(true);
    signIn(true);
    await settle(50);
    // signed in, the day's event not read yet
    expect(sortButton().disabled).toBe(true);
    listing(JSON.stringify([event(description)]));
    await settle(50);
    expect(sortButton().disabled).toBe(false);
    await click(sortButton());
    await settle();
    expect(dialogTitle()).toBe(" Image Count Mismatch");
    expect(m.container.textContent).toContain("Images: 1 / 25");
  });

  it("after a Sort that stopped part-way the count question counts what the shoot holds already", async () => {
    // 20 Main items and the 5 aerials went in before the failure; 4 Main items are left to sort
    localStorage.setItem("sorter_global_sorted", JSON.stringify(Array.from({ length: 4 }, (_, n) => item(`m${n}`, "Main"))));
    shell.handlers.set("check_directory_has_files", () => true);
    shell.handlers.set("scan_sorted_shoot", () => [
      ...Array.from({ length: 20 }, (_, n) => item(`held${n}`, "Main")), ...Array.from({ length: 5 }, (_, n) => item(`air${n}`, "Aerials")),
    ]);
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    await click(byText(m.container, " Sort", "button"));
    await settle();
    expect(dialogTitle()).toBe(" Existing Media Found");
    await click(byText(m.container, "Yes, Continue", "button"));
    await settle();
    expect(dialogTitle()).toBe(" Image Count Mismatch");
    expect(m.container.textContent).toContain("Images: 24 / 25");
    expect(m.container.textContent).toContain("Aerials: 5 / 5");
  });

  // The shoot holds 20 Main items from an earlier Sort and 4 are left: counted without them the 4
  // would match the expected 4 and, with notes given, nothing would be asked before the move.
  it.each([
    ["the existing-files check", () => Promise.reject("Channel closed"), () => [], "Error checking directory for existing files: Channel closed"],
    ["the shoot's count", () => true, () => Promise.reject("Channel closed"), "Error counting the shoot's sorted media: Channel closed"],
  ])("when %s fails, the Sort stops with an alert before anything moves", async (_what, check, scan, said) => {
    description = "Full Shoot: 4<br><b>PHOTOG ONLY</b><br>Processing instructions: <b> *ProcReq Brighten</b><br>*_____";
    const left = Array.from({ length: 4 }, (_, n) => item(`m${n}`, "Main"));
    localStorage.setItem("sorter_global_sorted", JSON.stringify(left));
    shell.handlers.set("check_directory_has_files", check);
    shell.handlers.set("scan_sorted_shoot", scan);
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    await click(byText(m.container, " Sort", "button"));
    await settle();
    if (dialogTitle() === " Existing Media Found") {
      await click(byText(m.container, "Yes, Continue", "button"));
      await settle();
    }
    expect(dialogTitle()).toBeNull();
    expect(alerts()).toEqual([said]);
    expect(shell.calls.some((c) => c.name === "commit_sorted_stacks")).toBe(false);
    expect(JSON.parse(localStorage.getItem("sorter_global_sorted")!).map((i: AssetItem) => i.id)).toEqual(left.map((i) => i.id));
  });

  it("No, Go Back stops before anything moves; a failed commit is one alert and keeps what it did not move", async () => {
    localStorage.setItem("sorter_global_sorted", JSON.stringify([item("m0", "Main"), item("m1", "Main")]));
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    await click(byText(m.container, " Sort", "button"));
    await settle();
    await click(byText(m.container, "No, Go Back", "button"));
    expect(shell.calls.some((c) => c.name === "commit_sorted_stacks")).toBe(false);

    description = "<b>PHOTOG ONLY</b><br>Processing instructions: <b> *ProcReq Brighten</b><br>*_____";
    // the first file landed in the shoot before the volume filled up
    shell.handlers.set("commit_sorted_stacks", () => Promise.reject("Copy failed: No space left on device (os error 28)"));
    shell.files.set("/m/m1.jpg", "jpeg");
    m.unmount();
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    await click(byText(m.container, " Sort", "button"));
    await settle();
    expect(dialogTitle()).toBeNull(); // counts unknown and notes loaded from the event: no question
    expect(alerts()).toEqual(["Error committing files: Copy failed: No space left on device (os error 28)"]);
    expect(JSON.parse(localStorage.getItem("sorter_global_sorted")!).map((i: AssetItem) => i.id)).toEqual(["m1"]);
  });

  it("saves the notes into the event twice without a second line", async () => {
    description = "Client Profile: Name: Smith";
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    await click(byText(m.container, " Notes", "button"));
    const box = m.container.querySelector('textarea[aria-label="Processing notes"]') as HTMLTextAreaElement;
    const { act } = await import("react");
    const setValue = (v: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(box, v);
        box.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await setValue("Warm");
    expect(localStorage.getItem(`sorter_draft_${DAY}_${SHOOT}`)).toBe("Warm");
    expect(m.container.textContent).toContain("Unsaved Draft");
    await click(byText(m.container, " Save", "button"));
    await settle();
    await setValue("Cooler");
    await click(byText(m.container, " Saved!", "button"));
    await settle();
    expect(description.match(/Processing instructions:/g)).toHaveLength(1);
    expect(description).toContain("*ProcReq Cooler</b>");
    expect(localStorage.getItem(`sorter_draft_${DAY}_${SHOOT}`)).toBeNull();
    expect(m.container.textContent).toContain(" Saved!");
  });

  it("hosts the cleanup notice, with Escape as Remind me later", async () => {
    let snoozed = 0;
    m = await mount(<SorterTab {...props({ showCleanupNotice: true, onSnoozeCleanupNotice: () => snoozed++ })} />);
    expect(m.container.textContent).toContain("Automatic cleanup keeps your drive from filling up");
    expect(m.container.textContent).toContain("that goes untouched for 1 week is moved to a Trash folder");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(snoozed).toBe(1);
  });

  it("the Advanced panel picks the target by date and shoot; a change below the Output Destination refreshes", async () => {
    const OLD = "3-2-26";
    let tree: Record<string, string[]> = { "/out": [DAY, OLD], [`/out/${DAY}`]: [SHOOT], [`/out/${OLD}`]: ["2_1pm_9 Elm_Lee", "1_9am_4 Oak_Ray"] };
    shell.handlers.set("plugin:fs|read_dir", (a) => (tree[a.path as string] ?? []).map((name) => ({ name, isDirectory: true })));
    shell.handlers.set("plugin:fs|watch", () => 41);
    m = await mount(<SorterTab {...props()} />);
    await settle(50);
    // the Unsorted pane watches the Media Source too; this is the Output Destination's watch
    const watch = shell.calls.find((c) => c.name === "plugin:fs|watch" && (c.args.paths as string[])[0] === "/out")!;
    expect(watch.args).toEqual({ paths: ["/out"], options: { recursive: true } });

    const checks = () => shell.calls.filter((c) => c.name === "check_token_exists").length;
    const before = checks();
    await click(m.container.querySelector('[title="Advanced"]'));
    expect(checks()).toBe(before + 1);
    const panel = document.querySelector('[role="dialog"][aria-label="Advanced"]') as HTMLElement;
    expect(panel.textContent).toContain(" Create Folders to Upload");
    expect(panel.querySelectorAll('input[type="date"]')).toHaveLength(2);
    const { act } = await import("react");
    const pick = (label: string, value: string) =>
      act(async () => {
        const sel = panel.querySelector(`select[aria-label="${label}"]`) as HTMLSelectElement;
        sel.value = value;
        sel.dispatchEvent(new Event("change", { bubbles: true }));
      });
    await pick("Target date", OLD);
    await settle();
    const shootSel = () => panel.querySelector('select[aria-label="Target shoot folder"]') as HTMLSelectElement;
    expect(Array.from(shootSel().options).map((o) => o.value)).toEqual(["", "1_9am_4 Oak_Ray", "2_1pm_9 Elm_Lee"]);
    expect(shootSel().value).toBe("1_9am_4 Oak_Ray");
    await pick("Target shoot folder", "2_1pm_9 Elm_Lee");
    expect(localStorage.getItem("sorter_selected_shoot")).toBe("2_1pm_9 Elm_Lee");
    await click(panel.querySelector('[aria-label="Close"]'));
    expect(document.querySelector('[role="dialog"][aria-label="Advanced"]')).toBeNull();

    // The chosen date folder goes away outside the program: the watch's report clears the choice.
    tree = { "/out": [DAY], [`/out/${DAY}`]: [SHOOT] };
    shell.emit("fs-watch", { rid: 41, kind: "remove", paths: [`/out/${OLD}`] });
    await settle(900);
    expect(m.container.querySelector('select[aria-label="Target shoot"]')).toBeNull();
    expect(localStorage.getItem("sorter_selected_date")).toBeNull();
  });
});
