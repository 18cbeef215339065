// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { baseTheme } from "../../shared/theme";
import { todayDateFolder } from "../../shared/shootNaming";
import { makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { byText, click, mount, settle, typeInto, type Mounted } from "../../test/render";
import { deleteExposuresLabel, deleteQuestion, namesToHide, renamedFileName, renameNote, renameOutcome } from "../shared/assetDialogRules";
import { laneCounts } from "./shootFiles";
import SorterTab, { type SorterTabProps } from "../SorterTab";
import { emptySortState, type AssetItem, type SortState } from "../shared/sortedList";
import { useSortedActions } from "./useSortedActions";

const clip = (id: string, room: string, extra: Partial<AssetItem> = {}): AssetItem => ({
  id, primary_path: `/m/${id}.mp4`, all_exposures: [`/m/${id}.mp4`], room_label: room, timestamp: 0, created: 0, asset_type: "Video", name: `${id}.mp4`, ...extra,
});
const bracket = (id: string, room: string, n = 3): AssetItem => {
  const exp = Array.from({ length: n }, (_, k) => `/m/${id}_${k}.arw`);
  return { id, primary_path: exp[0], all_exposures: exp, room_label: room, timestamp: 0, created: 0, asset_type: "Bracket", name: id };
};

describe("dialog texts and decisions", () => {
  it("explains a copy's name and warns which copies a disk rename drops", () => {
    const src = clip("a", "Videos");
    const one = [src, clip("a", "Fizz2", { id: "a::copy::x-1", copy_of: "a" })];
    expect(renameNote(one[1], one)?.text).toBe(
      "This is the copy in Fizz 2. Only its name in that reel changes — the file keeps its own name, and so does the clip this was copied from.",
    );
    expect(renameNote(src, one)?.text).toBe("Renaming the file itself drops the copy of this clip in Fizz 2 — copy it again afterwards to put it back.");
    const two = [...one, clip("a", "Fizz3", { id: "a::copy::x-2", copy_of: "a" })];
    expect(renameNote(src, two)?.text).toBe("Renaming the file itself drops the 2 copies of this clip in Fizz 2, Fizz 3 — copy it again afterwards to put them back.");
    expect(renameNote(clip("b", "Videos"), two)).toBeNull();
  });

  it.each([
    ["a bracket with a blank field", bracket("k", "Main", 2), ["one", " "], { kind: "alert", text: "Names cannot be empty." }],
    ["a bracket", bracket("k", "Main", 2), [" one", "two"], { kind: "disk", newNames: ["one", "two"] }],
    ["a bracket unchanged", bracket("k", "Main", 2), ["k_0", "k_1 "], { kind: "close" }],
    ["a bracket with one name changed", bracket("k", "Main", 2), ["k_0", "k_9"], { kind: "disk", newNames: ["k_0", "k_9"] }],
    ["an unchanged name", clip("a", "Videos"), ["a.mp4"], { kind: "close" }],
    ["an empty name", clip("a", "Videos"), [""], { kind: "close" }],
    ["a copy", clip("a", "Fizz1", { copy_of: "z" }), ["teaser"], { kind: "copy", name: "teaser" }],
    ["a clip", clip("a", "Videos"), ["b.mp4"], { kind: "disk", newNames: ["b.mp4"] }],
  ])("saving %s", (_, item, values, outcome) => {
    expect(renameOutcome(item, values)).toEqual(outcome);
  });

  it.each([
    ["kitchen", "/m/IMG_1.ARW", true, "kitchen.ARW"],
    ["kitchen.", "/m/IMG_1.ARW", true, "kitchen.ARW"],
    ["kitchen.jpg", "/m/IMG_1.ARW", true, "kitchen.jpg"],
    ["sub/kitchen", "/m/IMG_1.ARW", true, "kitchen.ARW"],
    ["kitchen", "/m/NOEXT", true, "kitchen."],
    ["teaser", "/m/a.mp4", false, "teaser.mp4"],
    ["Kitchen", "/m/Edits.old", false, "Kitchen.old"],
    ["Kitchen", "/m/Edits", false, "Kitchen"],
    [".hidden", "/m/a.mp4", false, ".hidden.mp4"],
  ])("a rename to %j of %s (bracket %s) leaves the file named %j", (given, old, isBracket, name) => {
    expect(renamedFileName(given, old, isBracket)).toBe(name);
  });

  it("asks about folders and files in their own words, and counts the chosen exposures", () => {
    expect(deleteQuestion({ ...clip("a", "Unsorted"), asset_type: "Folder", name: "Kitchen" })).toBe(
      'Permanently delete the folder "Kitchen" and everything inside it? This action cannot be undone.',
    );
    expect(deleteQuestion(clip("a", "Unsorted"))).toBe('Are you sure you want to permanently delete "a.mp4" from your device? This action cannot be undone.');
    expect([deleteExposuresLabel(5, 5), deleteExposuresLabel(2, 5)]).toEqual([" Delete All Selected", " Delete 2 Selected"]);
    expect(namesToHide(["/m/a.jpg", "/n/a.jpg"])).toEqual(["/m/a.jpg", "a.jpg", "/n/a.jpg"]);
  });

  it("counts items per room and the raw exposures of Main and Aerials", () => {
    const list = [bracket("k", "Main", 5), bracket("l", "Main", 3), bracket("x", "Extras", 3), bracket("q", "Aerials", 1), clip("v", "Videos"), clip("f", "Fizz1")];
    expect(laneCounts(list)).toEqual({ rooms: { Main: 2, Extras: 1, Aerials: 1, Videos: 1, Fizz1: 1 }, reels: 1, totalRaw: 9 });
  });
});

let shell: FakeShell;
let m: Mounted;
const theme = baseTheme(true);
const props = (): SorterTabProps => ({
  theme, calendarTheme: theme as SorterTabProps["calendarTheme"], isMobile: false, includeExtras: true, autoAerials: false, autoVideos: false,
  numberVideosInOrder: true, defaultExposure: "3", baseOutputFolder: "/out", rawMediaFolder: "/media", showCleanupNotice: false,
  outputCleanupAge: "1w", mediaCleanupAge: "1w", trashCleanupAge: "1m", onDismissCleanupNotice() {}, onSnoozeCleanupNotice() {}, onOpenCleanupSettings() {},
  fetchCalendarJson: async () => "[]",
});
const stored = () => JSON.parse(localStorage.getItem("sorter_global_sorted")!) as AssetItem[];
const lanes = () => stored().map((i) => `${i.room_label}:${i.name}`);
const card = (name: string) => m.container.querySelector(`[data-card="${name}"]`) as HTMLElement;
const dialog = (label: string) => document.querySelector(`[role="dialog"][aria-label="${label}"]`) as HTMLElement | null;
const choose = (select: HTMLSelectElement, value: string) =>
  act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });

async function start(list: AssetItem[]) {
  localStorage.setItem("sorter_global_sorted", JSON.stringify(list));
  m = await mount(<SorterTab {...props()} />);
  await settle(20);
}

beforeEach(() => {
  localStorage.clear();
  shell = makeFakeShell();
  shell.handlers.set("check_token_exists", () => false);
  shell.handlers.set("plugin:fs|read_dir", (a) => (a.path === "/out" ? [{ name: todayDateFolder(), isDirectory: true }] : []));
  shell.handlers.set("plugin:fs|watch", () => 7);
  shell.handlers.set("plugin:dialog|message", () => null);
  window.__LUMENFOLD__ = shell;
});
afterEach(() => {
  m?.unmount();
  delete window.__LUMENFOLD__;
});

describe("the sorted list on the board", () => {
  it("moves a selection from the bar, and the reel group asks which Loopcast", async () => {
    await start([clip("a", "Videos", { name: "1_a.mp4" }), clip("b", "Videos", { name: "2_b.mp4" }), clip("c", "Videos", { name: "3_c.mp4" })]);
    expect(m.container.querySelector(".selection-bar")).toBeNull();
    await click(card("a").querySelector("input"));
    await click(card("c").querySelector("input"));
    const bar = m.container.querySelector(".selection-bar") as HTMLElement;
    expect(bar.textContent).toContain("2 item(s) selected");
    const select = bar.querySelector("select") as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["Select group...", "Unsorted (Remove)", "Extras", "Videos", "Aerial Videos", "Loopcasts", "Reference"]);
    await choose(select, "Loopcasts");
    expect(dialog("Loopcast picker")!.textContent).toContain(" Which Loopcast?2 selected items");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "3" })));
    expect(dialog("Loopcast picker")).toBeNull();
    expect(lanes()).toEqual(["Fizz3:1_a.mp4", "Videos:1_b.mp4", "Fizz3:2_c.mp4"]);
    expect(m.container.querySelector(".selection-bar")).toBeNull();
  });

  it("copies a reel clip only into a free Loopcast, and a copy's new name keeps its extension", async () => {
    await start([clip("a", "Fizz1", { name: "1_a.mp4" }), clip("a", "Fizz3", { id: "a::copy::t-1", copy_of: "a", name: "1_a.mp4" })]);
    await click(card("a").querySelector('[aria-label="Copy to another Loopcast"]'));
    const picker = dialog("Loopcast picker")!;
    expect(picker.textContent).toContain(" Copy to which Loopcast?");
    expect(Array.from(picker.querySelectorAll("[data-lane]")).map((r) => [r.getAttribute("data-lane"), (r as HTMLButtonElement).disabled, r.textContent])).toEqual([
      ["Fizz1", true, "1Fizz 1already here"],
      ["Fizz2", false, "2Fizz 2empty"],
      ["Fizz3", true, "3Fizz 3already here"],
    ]);
    expect(picker.querySelector(".picker-hint")!.textContent).toBe("Press 2");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "1" })));
    expect(dialog("Loopcast picker")).not.toBeNull(); // taken: nothing happens
    await click(picker.querySelector('[data-lane="Fizz2"]'));
    expect(lanes()).toEqual(["Fizz1:1_a.mp4", "Fizz3:1_a.mp4", "Fizz2:1_a.mp4"]);
    expect(stored()[2].copy_of).toBe("a");

    const copyId = stored()[1].id;
    await click(byText(card(copyId), "Rename", "button"));
    const rename = dialog("Rename Asset")!;
    expect(rename.textContent).toContain("This is the copy in Fizz 3.");
    await typeInto(rename.querySelector("input"), "teaser");
    await click(byText(rename, "Save", "button"));
    expect(lanes()).toEqual(["Fizz1:1_a.mp4", "Fizz3:1_teaser.mp4", "Fizz2:1_a.mp4"]);
    expect(shell.calls.some((c) => c.name === "rename_asset")).toBe(false);
  });

  it("renames a source clip on disk, dropping its copies; a failure is one alert and keeps the list", async () => {
    shell.handlers.set("rename_asset", () => Promise.reject("File exists (os error 17)"));
    await start([clip("a", "Videos", { name: "1_a.mp4" }), clip("a", "Fizz1", { id: "a::copy::t-1", copy_of: "a", name: "1_a.mp4" })]);
    await click(byText(card("a"), "Rename", "button"));
    expect(dialog("Rename Asset")!.textContent).toContain("Renaming the file itself drops the copy of this clip in Fizz 1");
    await typeInto(dialog("Rename Asset")!.querySelector("input"), "kitchen.mp4");
    await click(byText(dialog("Rename Asset")!, "Save", "button"));
    await settle();
    expect(shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => c.args.message)).toEqual(["Rename failed: File exists (os error 17)"]);
    expect(stored()).toHaveLength(2);

    shell.handlers.set("rename_asset", () => null);
    await click(byText(dialog("Rename Asset")!, "Save", "button"));
    await settle();
    const call = shell.calls.filter((c) => c.name === "rename_asset").at(-1)!;
    expect(call.args.newNames).toEqual(["kitchen.mp4"]);
    expect((call.args.stack as AssetItem).id).toBe("a");
    expect(dialog("Rename Asset")).toBeNull();
    expect(stored()).toEqual([]);
  });

  it("Reset All asks, then sends everything back", async () => {
    await start([bracket("k", "Main"), clip("a", "Videos", { name: "1_a.mp4" })]);
    expect(m.container.querySelector('[data-chip="raw"]')!.textContent).toBe("3 Total Raw");
    await click(byText(m.container, " Reset All", "button"));
    expect(dialog("Confirm Reset")!.textContent).toContain("Are you sure you want to reset all sorted items? They will be moved back to the Unsorted pile.");
    await click(byText(dialog("Confirm Reset")!, "Cancel", "button"));
    expect(stored()).toHaveLength(2);
    await click(byText(m.container, " Reset All", "button"));
    await click(byText(dialog("Confirm Reset")!, "Yes, Reset", "button"));
    expect(stored()).toEqual([]);
    expect(byText(m.container, " Reset All", "button")).toBeNull();
  });
});

describe("deleting", () => {
  let actions: ReturnType<typeof useSortedActions>;
  let state: SortState;
  const hidden: string[] = [];
  function Harness({ list }: { list: AssetItem[] }) {
    const [sort, setSort] = useState<SortState>(() => ({ ...emptySortState(list), listing: list.filter((i) => !i.copy_of) }));
    state = sort;
    actions = useSortedActions({
      theme, sort, setSort, numbering: true, rescanUnsorted() {}, refreshTargetLists() {},
      hideNames: (t) => hidden.push(...t), unhideNames: (t) => t.forEach((x) => hidden.splice(hidden.indexOf(x), 1)),
    });
    return actions.dialogs;
  }
  beforeEach(() => {
    hidden.length = 0;
  });

  it("deletes chosen exposures of a bracket; the first one left becomes the primary", async () => {
    shell.handlers.set("delete_asset", () => null);
    const k = bracket("k", "Main", 5);
    m = await mount(<Harness list={[k]} />);
    await act(async () => actions.deleteExposures(k));
    const d = dialog("Delete Exposures")!;
    const boxes = Array.from(d.querySelectorAll("input")) as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([false, false, false, false, false]);
    expect((byText(d, " Delete 0 Selected", "button") as HTMLButtonElement).disabled).toBe(true);
    await click(boxes[0]);
    await click(boxes[2]);
    await click(byText(d, " Delete 2 Selected", "button"));
    await settle();
    const call = shell.calls.find((c) => c.name === "delete_asset")!;
    expect((call.args.stack as AssetItem).all_exposures).toEqual([k.all_exposures[0], k.all_exposures[2]]);
    expect(state.sorted[0].all_exposures).toEqual([k.all_exposures[1], k.all_exposures[3], k.all_exposures[4]]);
    expect(state.sorted[0].primary_path).toBe(k.all_exposures[1]);
    expect(hidden).toEqual(["/m/k_0.arw", "k_0.arw", "/m/k_2.arw", "k_2.arw"]);
  });

  it("Delete on a bracket opens the exposures with all chosen; on a clip it asks first", async () => {
    shell.handlers.set("delete_asset", () => null);
    const k = bracket("k", "Main", 2);
    const a = clip("a", "Videos");
    m = await mount(<Harness list={[k, a, clip("a", "Fizz1", { id: "a::copy::t-1", copy_of: "a" })]} />);
    await act(async () => void actions.deleteItem(k));
    expect(byText(dialog("Delete Exposures")!, " Delete All Selected", "button")).not.toBeNull();
    await click(byText(dialog("Delete Exposures")!, "Cancel", "button"));

    let asked: Record<string, unknown> = {};
    shell.handlers.set("plugin:dialog|ask", (q) => ((asked = q), true));
    await act(async () => actions.deleteItem(a));
    await settle();
    expect(asked).toMatchObject({ title: "Confirm Deletion", kind: "warning" });
    expect(asked.message).toBe('Are you sure you want to permanently delete "a.mp4" from your device? This action cannot be undone.');
    expect(state.sorted.map((i) => i.id)).toEqual(["k"]);
    expect(state.listing.map((i) => i.id)).toEqual(["k"]);
  });

  it("a failed delete is one alert, keeps everything and releases the hidden names at once", async () => {
    shell.handlers.set("delete_asset", () => Promise.reject("Permission denied (os error 13)"));
    shell.handlers.set("plugin:dialog|ask", () => true);
    const a = clip("a", "Videos");
    m = await mount(<Harness list={[a]} />);
    await act(async () => actions.deleteItem(a));
    await settle();
    expect(shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => c.args.message)).toEqual(["Delete failed: Permission denied (os error 13)"]);
    expect(state.sorted).toHaveLength(1);
    expect(hidden).toEqual([]);
    expect(actions.busy).toBe(false);
  });
});
