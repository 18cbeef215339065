// @vitest-environment jsdom
import { createRef, type MutableRefObject } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { baseTheme } from "../../shared/theme";
import { makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { byText, click, mount, settle, type Mounted } from "../../test/render";
import SortedPane, { type SortedApi, type SortedPaneProps } from "./SortedPane";
import { emptySortState, type AssetItem } from "../shared/sortedList";

const SHOOT = "/out/2026-12-16/1_930am_12 Oak_Smith";
const item = (name: string): AssetItem => ({
  id: name, primary_path: `${SHOOT}/Main/${name}`, all_exposures: [`${SHOOT}/Main/${name}`], room_label: "Main", timestamp: 0, created: 0, asset_type: "Bracket", name,
});
const OLD = [item("Nikon.nef")];
const NEW = [item("Den.nef")];

// Each scan of the shoot waits until the test answers it, so the order of answers is the test's.
interface Pending { shootFolder: string; answer(items: AssetItem[]): void }
let shell: FakeShell;
let scans: Pending[];
let m: Mounted;
let api: MutableRefObject<SortedApi | null>;

const props = (): SortedPaneProps => ({
  theme: baseTheme(false), sort: emptySortState(), setSort() {}, numbering: true, outputFolder: "/out", targetShoot: SHOOT, shootSelected: true,
  busy: false, onNotes() {}, onReset() {}, onOpen() {}, onChooseRoom() {}, unsortFolder: () => "/media", onUnsorted() {},
  viewerItemId: null, onCloseViewer() {}, onShownList() {}, api,
});
const view = () => m.container.querySelector("[data-files-view]");
const reading = () => !!view()?.textContent?.includes("Reading...");
const names = () => Array.from(m.container.querySelectorAll("[data-files-lane] [data-item]")).map((e) => e.getAttribute("data-item"));
// Answers the scan `n` (0 is the first) and lets the page handle it.
const answer = async (n: number, items: AssetItem[]) => {
  scans[n].answer(items);
  await settle();
};

beforeEach(() => {
  localStorage.clear();
  scans = [];
  shell = makeFakeShell();
  shell.handlers.set("scan_sorted_shoot", (a) => new Promise((resolve) => scans.push({ shootFolder: a.shootFolder as string, answer: resolve })));
  window.__LUMENFOLD__ = shell;
  api = createRef<SortedApi | null>() as MutableRefObject<SortedApi | null>;
});
afterEach(() => {
  m?.unmount();
  delete window.__LUMENFOLD__;
});

describe("the shoot-folder view", () => {
  // A change the user made (a rename from the viewer) asks for a visible re-read while the quiet
  // one every few seconds may still be out, with the folder as it was before the change.
  it.each([
    ["the quiet read answers first", [1, 2]],
    ["the visible read answers first", [2, 1]],
  ])("a re-read after a change is never lost to a quiet read still out: %s", async (_, order) => {
    m = await mount(<SortedPane {...props()} />);
    await click(byText(m.container, "Files", "button"));
    await answer(0, OLD);
    expect(names()).toEqual(["Nikon.nef"]);
    const marked = () => performance.getEntriesByName("lf-files-read").length;
    const before = marked();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(scans).toHaveLength(2);
    expect(marked()).toBe(before);
    api.current!.refreshFiles();
    await settle();
    expect(scans).toHaveLength(3);
    // only the visible read is marked, whether or not "Reading..." gets drawn
    expect(marked()).toBe(before + 1);
    expect(reading()).toBe(true);
    // the quiet read saw the folder before the rename, the visible one after it
    const listings: Record<number, AssetItem[]> = { 1: OLD, 2: NEW };
    await answer(order[0], listings[order[0]]);
    expect(reading()).toBe(order[0] === 1);
    await answer(order[1], listings[order[1]]);
    expect(reading()).toBe(false);
    expect(names()).toEqual(["Den.nef"]);
  });

  it("shows it is reading even when a quiet read answers before the page draws", async () => {
    m = await mount(<SortedPane {...props()} />);
    await click(byText(m.container, "Files", "button"));
    await answer(0, OLD);
    window.dispatchEvent(new Event("focus"));
    await settle();
    const seen: boolean[] = [];
    const watch = new MutationObserver(() => seen.push(reading()));
    watch.observe(view()!, { childList: true, subtree: true, characterData: true });
    // the change's re-read and the quiet answer in one turn, as a busy page may handle them
    api.current!.refreshFiles();
    scans[1].answer(OLD);
    await settle();
    watch.disconnect();
    expect(seen).toContain(true);
    expect(reading()).toBe(true);
    await answer(2, NEW);
    expect(names()).toEqual(["Den.nef"]);
  });

  it("a quiet read still out does not take the view back to the folder it left", async () => {
    m = await mount(<SortedPane {...props()} />);
    await click(byText(m.container, "Files", "button"));
    await answer(0, OLD);
    window.dispatchEvent(new Event("focus"));
    await settle();
    shell.handlers.set("scan_directory", () => [{ ...item("1_930am_12 Oak_Smith"), primary_path: SHOOT, all_exposures: [], asset_type: "Folder", room_label: "" }]);
    await click(byText(m.container, " Back", "button"));
    await settle();
    expect(view()?.getAttribute("data-path")).toBe("/out/2026-12-16");
    await answer(1, OLD);
    expect(view()?.getAttribute("data-path")).toBe("/out/2026-12-16");
    expect(names()).toEqual([]);
  });
});
