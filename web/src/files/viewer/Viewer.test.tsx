// @vitest-environment jsdom
// The viewer inside the Files tab, over a Media Source the fake core scans: its keys, its chip bar,
// and where it goes when the shown item is deleted or renamed.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { baseTheme } from "../../shared/theme";
import { todayDateFolder } from "../../shared/shootNaming";
import { makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { shootEvent } from "../../test/shootEvents";
import { byText, click, mount, settle, typeInto, type Mounted } from "../../test/render";
import { scaled } from "../../test/timeScale";
import SorterTab, { type SorterTabProps } from "../SorterTab";
import type { AssetItem } from "../shared/sortedList";

const DAY = todayDateFolder();
const SHOOT = "1_9am_10_Elm_AnnLee";
const SHOOT_PATH = `/out/${DAY}/${SHOOT}`;

// Disk items as the core's scan answers them; `n` exposures named <name>_0.jpg and on.
let clock = 0;
const bracket = (name: string, n = 3, room = "Unsorted", dir = "/media"): AssetItem => {
  const exp = Array.from({ length: n }, (_, k) => `${dir}/${name}_${k}.jpg`);
  clock += 1;
  return { id: `id:${exp[0]}`, primary_path: exp[0], all_exposures: exp, room_label: room, timestamp: 1, created: 1000 - clock, asset_type: "Bracket", name: `${name}_0.jpg` };
};
const clip = (name: string, room = "Unsorted"): AssetItem => {
  clock += 1;
  const p = `/media/${name}.mp4`;
  return { id: `id:${p}`, primary_path: p, all_exposures: [p], room_label: room, timestamp: 1, created: 1000 - clock, asset_type: "Video", name: `${name}.mp4` };
};

let shell: FakeShell;
let m: Mounted;
let disk: AssetItem[];
let shootDisk: AssetItem[];
const theme = baseTheme(true);
const props = (): SorterTabProps => ({
  theme, calendarTheme: theme as SorterTabProps["calendarTheme"], isMobile: false, includeExtras: true, autoAerials: false, autoVideos: false,
  numberVideosInOrder: true, defaultExposure: "dark", baseOutputFolder: "/out", rawMediaFolder: "/media", showCleanupNotice: false,
  outputCleanupAge: "1w", mediaCleanupAge: "1w", trashCleanupAge: "1m", onDismissCleanupNotice() {}, onSnoozeCleanupNotice() {}, onOpenCleanupSettings() {},
  fetchCalendarJson: async () => "[]",
});

const viewer = () => document.querySelector("[data-viewer]");
const shownName = () => viewer()?.getAttribute("data-viewer") ?? null;
const dialog = (label: string) => document.querySelector(`[role="dialog"][aria-label="${label}"]`) as HTMLElement | null;
const key = (k: string) => act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: k })));
const calls = (name: string) => shell.calls.filter((c) => c.name === name);
const chips = () =>
  Array.from(document.querySelectorAll("[data-viewer-chips] [data-chip]")).map((c) => `${c.textContent}${c.getAttribute("data-current") === "yes" ? " *" : ""}`);
const stored = () => JSON.parse(localStorage.getItem("sorter_global_sorted") ?? "[]") as AssetItem[];
const unsortedCard = (name: string) => m.container.querySelector(`[data-pane="unsorted"] [data-item="${name}"]`) as HTMLElement | null;

async function openTab(sorted: AssetItem[] = []) {
  localStorage.setItem("sorter_global_sorted", JSON.stringify(sorted));
  m = await mount(<SorterTab {...props()} />);
  await settle(30);
}
async function openInViewer(name: string) {
  await click(unsortedCard(name)!.querySelector(`span[title="${name}"]`));
  expect(shownName()).toBe(name);
}

beforeEach(() => {
  localStorage.clear();
  clock = 0;
  disk = [bracket("b1"), bracket("b2"), bracket("b3"), clip("v1")];
  shootDisk = [];
  shell = makeFakeShell();
  const h = shell.handlers;
  h.set("check_token_exists", () => false);
  h.set("get_video_server_port", () => 4321);
  h.set("get_image_preview", () => "data:image/jpeg;base64,AA==");
  h.set("plugin:fs|watch", () => 7);
  h.set("plugin:resources|close", () => null);
  h.set("plugin:dialog|message", () => null);
  h.set("plugin:fs|read_dir", (a) => (a.path === "/out" ? [{ name: DAY, isDirectory: true }] : a.path === `/out/${DAY}` ? [{ name: SHOOT, isDirectory: true }] : []));
  h.set("scan_directory", (a) =>
    a.folderPath === "/media" ? disk.map((i) => ({ ...i, room_label: "Unsorted" })) : a.folderPath === "/out" ? [{ ...bracket(DAY, 1), asset_type: "Folder", name: DAY, primary_path: `/out/${DAY}`, all_exposures: [] }] : [],
  );
  h.set("scan_sorted_shoot", () => shootDisk.map((i) => ({ ...i })));
  // the core renames each exposure; a bracket's given names carry no extension
  h.set("rename_asset", (a) => {
    const stack = a.stack as AssetItem;
    const names = a.newNames as string[];
    const renamed = (list: AssetItem[]) =>
      list.map((i) => {
        if (i.primary_path !== stack.primary_path) return i;
        const dir = i.primary_path.slice(0, i.primary_path.lastIndexOf("/"));
        const exp = i.all_exposures.map((p, k) => `${dir}/${names[k] ?? names[0]}${names[k]?.includes(".") ? "" : p.slice(p.lastIndexOf("."))}`);
        return { ...i, id: `id:${exp[0]}`, primary_path: exp[0], all_exposures: exp, name: exp[0].split("/").pop()! };
      });
    disk = renamed(disk);
    shootDisk = renamed(shootDisk);
    return null;
  });
  h.set("delete_asset", (a) => {
    const stack = a.stack as AssetItem;
    disk = disk.flatMap((i) => {
      const left = i.all_exposures.filter((p) => !stack.all_exposures.includes(p));
      return left.length === i.all_exposures.length ? [i] : left.length ? [{ ...i, all_exposures: left, primary_path: left[0] }] : [];
    });
    return null;
  });
  h.set("plugin:dialog|ask", () => true);
  window.__LUMENFOLD__ = shell;
});
afterEach(() => {
  m?.unmount();
  delete window.__LUMENFOLD__;
});

describe("the viewer's keys", () => {
  it("steps, changes exposure and closes; while its reel picker or a dialog is up, only that takes the keys", async () => {
    await openTab();
    await openInViewer("b1_0.jpg");
    expect(viewer()!.querySelector("[data-exposure]")!.textContent).toBe("1/3");
    await key("ArrowDown");
    expect(viewer()!.querySelector("[data-exposure]")!.textContent).toBe("2/3");
    await key("ArrowLeft"); // wraps to the last Unsorted item
    expect(shownName()).toBe("v1.mp4");

    await click(viewer()!.querySelector('[data-room-button="Loopcasts"]'));
    expect(dialog("Loopcast picker")).not.toBeNull();
    await key("ArrowRight");
    expect(shownName()).toBe("v1.mp4");
    await key("Escape");
    expect(dialog("Loopcast picker")).toBeNull();
    expect(shownName()).toBe("v1.mp4");

    await click(byText(viewer()!, "Rename", "button"));
    expect(dialog("Rename Asset")).not.toBeNull();
    (document.activeElement as HTMLElement | null)?.blur();
    await key("ArrowRight");
    // Escape is the dialog's: it closes the rename, not the viewer
    await key("Escape");
    expect(dialog("Rename Asset")).toBeNull();
    expect(shownName()).toBe("v1.mp4");

    await key("ArrowRight");
    expect(shownName()).toBe("b1_0.jpg");
    await key("Escape");
    expect(viewer()).toBeNull();
  });
});

describe("the viewer's chip bar", () => {
  it("counts the Unsorted media and each lane, outlines the shown item's chip, and jumps to a lane's last item or the last Unsorted item", async () => {
    const main1 = bracket("m1", 3, "Main");
    const main2 = bracket("m2", 5, "Main");
    const aerial = bracket("a1", 1, "Aerials");
    const reel = clip("f1", "Fizz2");
    disk = [...disk, main1, main2, aerial, reel];
    await openTab([main1, main2, aerial, { ...reel, name: "1_f1.mp4" }]);
    await openInViewer("b2_0.jpg");
    expect(chips()).toEqual([" 4 Unsorted *", "2 Main", "1 Aerials", "1 Fizz 2", "9 Total Raw"]);
    expect((viewer()!.querySelector('[data-chip="Fizz2"]') as HTMLElement).style.color).toBe("rgb(224, 65, 125)");

    await click(viewer()!.querySelector('[data-chip="Main"]'));
    expect(shownName()).toBe("m2_0.jpg");
    expect(chips()).toContain("2 Main *");
    expect(viewer()!.textContent).toContain("2 / 2"); // it steps through its lane now
    await click(viewer()!.querySelector('[data-chip="Fizz2"]'));
    expect(shownName()).toBe("1_f1.mp4");
    await click(viewer()!.querySelector('[data-chip="Unsorted"]'));
    expect(shownName()).toBe("b2_0.jpg");

    // the last Unsorted item is remembered across a close; gone, the chip shows the first
    await key("Escape");
    await click(m.container.querySelector('[data-lane="Main"] [data-card-name="m1_0.jpg"] span[title]'));
    expect(shownName()).toBe("m1_0.jpg");
    await click(viewer()!.querySelector('[data-chip="Unsorted"]'));
    expect(shownName()).toBe("b2_0.jpg");
    await key("Escape");
    disk = disk.filter((i) => i.name !== "b2_0.jpg");
    await settle(3100);
    await click(m.container.querySelector('[data-lane="Main"] [data-card-name="m1_0.jpg"] span[title]'));
    await click(viewer()!.querySelector('[data-chip="Unsorted"]'));
    expect(shownName()).toBe("b1_0.jpg");
  }, scaled(10_000));
});

describe("deleting and renaming from the viewer", () => {
  it("a deleted item gives way to the next Unsorted item, wrapping; the last one closes the viewer", async () => {
    await openTab();
    await openInViewer("b2_0.jpg");
    await click(byText(viewer()!, "Delete", "button"));
    await click(byText(dialog("Delete Exposures")!, " Delete All Selected", "button"));
    await settle();
    expect(shownName()).toBe("b3_0.jpg");

    await openInViewer("v1.mp4");
    await click(byText(viewer()!, "Delete", "button"));
    await settle();
    expect(calls("plugin:dialog|ask")[0].args.message).toBe('Are you sure you want to permanently delete "v1.mp4" from your device? This action cannot be undone.');
    expect(shownName()).toBe("b1_0.jpg");

    // two exposures of three: the viewer stays on what is left, from its first exposure
    await key("ArrowDown");
    await key("ArrowDown");
    await click(byText(viewer()!, "Delete", "button"));
    const boxes = Array.from(dialog("Delete Exposures")!.querySelectorAll("input")) as HTMLInputElement[];
    await click(boxes[2]);
    await click(byText(dialog("Delete Exposures")!, " Delete 2 Selected", "button"));
    await settle();
    expect(shownName()).toBe("b1_0.jpg");
    expect(viewer()!.querySelector("[data-exposure]")).toBeNull(); // a single exposure left
    expect(calls("delete_asset").at(-1)!.args.stack).toMatchObject({ all_exposures: ["/media/b1_0.jpg", "/media/b1_1.jpg"] });

    disk = [bracket("only")];
    await settle(3100);
    await openInViewer("only_0.jpg");
    await click(byText(viewer()!, "Delete", "button"));
    await click(byText(dialog("Delete Exposures")!, " Delete All Selected", "button"));
    await settle();
    expect(viewer()).toBeNull();
  }, scaled(10_000));

  it("after a rename the viewer moves to the renamed item once the rescan has it", async () => {
    await openTab();
    await openInViewer("b2_0.jpg");
    await click(byText(viewer()!, "Rename", "button"));
    await typeInto(dialog("Rename Asset")!.querySelector("input"), "kitchen");
    await click(byText(dialog("Rename Asset")!, "Save", "button"));
    await settle(250);
    expect(calls("rename_asset")[0].args.newNames).toEqual(["kitchen", "b2_1", "b2_2"]);
    expect(shownName()).toBe("kitchen.jpg");
    expect(viewer()!.textContent).toContain("kitchen.jpg - Unsorted");
  });
});

describe("renaming a sorted stack", () => {
  it("keeps its lane: the rescan finds it under its new file name and puts it back in Main, not in Unsorted", async () => {
    const main = bracket("m1", 3, "Main");
    disk = [...disk, main];
    await openTab([main]);
    expect(unsortedCard("m1_0.jpg")).toBeNull();
    await click(byText(m.container.querySelector('[data-card-name="m1_0.jpg"]')!, "Rename", "button"));
    await typeInto(dialog("Rename Asset")!.querySelector("input"), "porch");
    await click(byText(dialog("Rename Asset")!, "Save", "button"));
    await settle(100);
    expect(stored().map((i) => `${i.room_label}:${i.name}`)).toEqual(["Main:porch.jpg"]);
    expect(m.container.querySelector('[data-lane="Main"] [data-card-name="porch.jpg"]')).not.toBeNull();
    expect(unsortedCard("porch.jpg")).toBeNull();
    await settle(3100); // and the next rescans leave it there
    expect(stored().map((i) => `${i.room_label}:${i.name}`)).toEqual(["Main:porch.jpg"]);
  }, scaled(10_000));
});

describe("the shoot-folder view", () => {
  beforeEach(() => {
    shootDisk = [bracket("s1", 2, "Main", SHOOT_PATH), bracket("s2", 2, "Main", SHOOT_PATH)];
  });
  const filesCard = (name: string) => m.container.querySelector(`[data-files-view] [data-item="${name}"]`) as HTMLElement | null;

  it("re-reads at once after a rename made from it, and closes the viewer that showed the item", async () => {
    await openTab();
    await click(byText(m.container, "Files", "button"));
    await settle(30);
    expect(filesCard("s1_0.jpg")).not.toBeNull();
    await click(filesCard("s1_0.jpg")!.querySelector('span[title="s1_0.jpg"]'));
    expect(shownName()).toBe("s1_0.jpg");
    const reads = calls("scan_sorted_shoot").length;
    await click(byText(viewer()!, "Rename", "button"));
    await typeInto(dialog("Rename Asset")!.querySelector("input"), "den");
    await click(byText(dialog("Rename Asset")!, "Save", "button"));
    await settle(50);
    expect(viewer()).toBeNull();
    expect(calls("scan_sorted_shoot").length).toBeGreaterThan(reads); // long before the 3 s re-read
    expect(filesCard("den.jpg")).not.toBeNull();
    expect(filesCard("s1_0.jpg")).toBeNull();

    // above shoot level, today's date folder stands apart under its heading
    await click(byText(m.container.querySelector("[data-files-view]")!, " Back", "button"));
    await settle(30);
    await click(byText(m.container.querySelector("[data-files-view]")!, " Back", "button"));
    await settle(30);
    expect(Array.from(m.container.querySelectorAll("[data-files-view] [data-heading]")).map((h) => h.textContent)).toEqual(["Today", "Earlier"]);
  });
});

it("the Unsorted pane's headings read Today and Earlier as written", async () => {
  disk = [{ ...bracket(DAY, 1), asset_type: "Folder", name: DAY, primary_path: `/media/${DAY}`, all_exposures: [] }, ...disk];
  await openTab();
  const headings = Array.from(m.container.querySelectorAll('[data-pane="unsorted"] [data-heading]')) as HTMLElement[];
  expect(headings.map((h) => [h.textContent, h.style.textTransform])).toEqual([["Today", ""], ["Earlier", ""]]);
});

describe("commit and Create", () => {
  it("a scan answering during the commit is dropped, and the folder is scanned again a second after", async () => {
    const main = bracket("m1", 3, "Main");
    disk = [...disk, main];
    await openTab([main]);
    await settle(30);
    expect((m.container.querySelector('select[aria-label="Target shoot"]') as HTMLSelectElement).value).toBe(SHOOT);
    let answer: (v: AssetItem[]) => void = () => undefined;
    shell.handlers.set("scan_directory", () => new Promise((r) => (answer = r)));
    await act(async () => void window.dispatchEvent(new Event("focus")));
    let finish: () => void = () => undefined;
    shell.handlers.set("check_directory_has_files", () => false);
    shell.handlers.set("commit_sorted_stacks", () => new Promise<null>((r) => (finish = () => r(null))));
    await click(byText(m.container, " Sort", "button"));
    await click(byText(dialog("Missing Notes")!, "Yes, Save Anyway", "button"));
    await settle();
    answer([...disk, bracket("ghost")].map((i) => ({ ...i, room_label: "Unsorted" })));
    disk = disk.filter((i) => i !== main);
    // Times on the clock, not counts after a sleep: a slow machine may take longer than the
    // second to come back from one step.
    const scannedAt: number[] = [];
    shell.handlers.set("scan_directory", () => {
      scannedAt.push(performance.now());
      return disk.map((i) => ({ ...i, room_label: "Unsorted" }));
    });
    const committedAt = performance.now();
    await act(async () => finish());
    await settle();
    expect(unsortedCard("ghost_0.jpg")).toBeNull();
    for (let waited = 0; scannedAt.length === 0 && waited < scaled(5000); waited += 100) await settle(100);
    expect(scannedAt.length).toBeGreaterThan(0);
    expect(scannedAt[0] - committedAt).toBeGreaterThanOrEqual(900);
    expect(stored()).toEqual([]);
  }, scaled(10_000));

  it("Create points the Unsorted pane at the Media Source root and scans it", async () => {
    shell.handlers.set("check_token_exists", () => true);
    shell.handlers.set("plugin:fs|read_dir", () => []);
    shell.handlers.set("generate_folders", (a) => a.outputDir);
    shell.handlers.set("plugin:fs|mkdir", () => null);
    localStorage.setItem("sorter_current_path", "/media/sub");
    const alerts: string[] = [];
    const alert = vi.spyOn(window, "alert").mockImplementation((t) => void alerts.push(String(t)));
    m = await mount(<SorterTab {...props()} fetchCalendarJson={async () => JSON.stringify([shootEvent({ location: "12 Oak St" })])} />);
    await settle(30);
    expect(calls("scan_directory").map((c) => c.args.folderPath)).not.toContain("/media");
    expect(m.container.querySelector("[data-crumbs]")!.textContent).toContain("sub");
    await click(byText(m.container, " Create", "button"));
    await settle(50);
    alert.mockRestore();
    expect(alerts).toEqual([]);
    expect(calls("generate_folders")).toHaveLength(1);
    expect(calls("scan_directory").at(-1)!.args.folderPath).toBe("/media");
    expect(m.container.querySelector("[data-crumbs]")!.textContent).not.toContain("sub");
    expect(unsortedCard("b1_0.jpg")).not.toBeNull();
  });
});
