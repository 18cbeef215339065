// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { byText, click, mount, settle, typeInto, type Mounted } from "../test/render";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";
import { memoryStore } from "../test/fakeUpdater";
import { settingsProps } from "../test/settingsProps";
import SettingsTab, { type SettingsTabProps } from "./SettingsTab";
import type { DirectoryStats } from "./folderTexts";

const OUT = "/home/ann/Documents/Lumenfold/Shoots";
const MEDIA = "/home/ann/Documents/Lumenfold/Media";
const TRASH = "/home/ann/Documents/Lumenfold/Trash";

let fake: FakeAccount;
let m: Mounted | null = null;
let statsOf: (path: string) => DirectoryStats;
let storeLog: string[];

beforeEach(() => {
  localStorage.clear();
  fake = installFakeAccount();
  storeLog = [];
  statsOf = (path) => ({ path, exists: true, sizeBytes: 2_500_000, fileCount: 9, diskTotalBytes: 1e12, diskFreeBytes: 4e11, volumeId: "8:1" });
  const h = fake.handlers;
  h.set("get_app_version", () => "106263");
  h.set("plugin:path|resolve_directory", () => "/home/ann/Documents");
  h.set("plugin:path|join", (a) => (a.paths as string[]).join("/"));
  h.set("plugin:autostart|is_enabled", () => false);
  h.set("get_directory_stats", (a) => statsOf(String(a.path)));
  h.set("plugin:dialog|message", () => null);
  h.set("plugin:notification|is_permission_granted", () => true);
  h.set("update_live_speed_limit", () => null);
});
afterEach(() => {
  m?.unmount();
  m = null;
  removeFakeAccount();
  vi.restoreAllMocks();
});

async function screen(over: Partial<SettingsTabProps> = {}) {
  const { store, data } = memoryStore({}, storeLog);
  const props = settingsProps({ store, ...over });
  m = await mount(<SettingsTab {...props} />);
  await settle();
  return { props, data, c: m.container };
}

const section = (c: HTMLElement, key: string) => c.querySelector(`[data-section="${key}"]`) as HTMLElement;
const header = (c: HTMLElement, key: string) => section(c, key).querySelector(".settings-section-header") as HTMLButtonElement;
const shownSections = (c: HTMLElement) => Array.from(c.querySelectorAll<HTMLElement>(".settings-section")).map((s) => s.dataset.section);
const openSections = (c: HTMLElement) => Array.from(c.querySelectorAll<HTMLElement>('.settings-section[data-open="true"]')).map((s) => s.dataset.section);
const row = (c: HTMLElement, label: string) => c.querySelector(`.folder-row[data-label="${label}"]`) as HTMLElement;
const switchOf = (c: HTMLElement, label: string) =>
  Array.from(c.querySelectorAll<HTMLElement>('[role="switch"]')).find((s) => s.querySelector(".settings-toggle-label")?.textContent === label) ?? null;
const named = (name: string) => fake.named(name);

describe("SettingsTab", () => {
  it("searches by substring, then shows all nine again with only App Info open", async () => {
    const { c } = await screen();
    expect(shownSections(c)).toHaveLength(9);
    expect(openSections(c)).toEqual(["appInfo"]);
    await typeInto(c.querySelector('input[aria-label="Search settings"]'), "trash");
    expect(shownSections(c)).toEqual(["folders"]);
    expect(openSections(c)).toEqual(["folders"]);
    await click(c.querySelector(".settings-search-clear"));
    expect(shownSections(c)).toHaveLength(9);
    expect(openSections(c)).toEqual(["appInfo"]);
  });

  it("offline, locks every section but Developer; the search still filters", async () => {
    const { c } = await screen({ isOfflineMode: true });
    expect(c.querySelector(".settings-offline-notice")!.textContent).toBe(
      "You're offline — settings can't be changed until you reconnect. Developer is still available.",
    );
    const locked = Array.from(c.querySelectorAll<HTMLElement>('.settings-section[data-locked="true"]')).map((s) => s.dataset.section);
    expect(locked).toEqual(["general", "appearance", "notifications", "calendar", "folders", "upload", "sync", "appInfo"]);
    expect(section(c, "appInfo").title).toBe("Unavailable while offline");
    expect(openSections(c)).toEqual([]);
    await click(header(c, "folders"));
    expect(openSections(c)).toEqual([]);
    await click(header(c, "developer"));
    expect(openSections(c)).toEqual(["developer"]);
    await typeInto(c.querySelector('input[aria-label="Search settings"]'), "console");
    expect(shownSections(c)).toEqual(["developer"]);
  });

  it("the cleanup notice's request opens Files, clears the search and outlines the folders for 2,800 ms", async () => {
    // jsdom lays nothing out: no element scrolls, so the block itself is scrolled to the top.
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const { c, props } = await screen({ baseOutputFolder: OUT, rawMediaFolder: MEDIA, trashFolder: TRASH });
    await typeInto(c.querySelector('input[aria-label="Search settings"]'), "ftp");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await act(async () => m!.root.render(<SettingsTab {...props} filesFocusRequest={1} />));
      expect((c.querySelector('input[aria-label="Search settings"]') as HTMLInputElement).value).toBe("");
      expect(openSections(c)).toEqual(["notifications", "folders", "upload"]);
      const block = c.querySelector(".settings-folder-block") as HTMLElement;
      expect(block.dataset.highlight).toBe("true");
      await act(async () => vi.advanceTimersByTime(2799));
      expect(block.dataset.highlight).toBe("true");
      await act(async () => vi.advanceTimersByTime(1));
      expect(block.dataset.highlight).toBe("false");
    } finally {
      vi.useRealTimers();
    }
    await settle(100);
    expect(scrolled.mock.contexts).toEqual([c.querySelector(".settings-folder-block")]);
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  describe("the folder rows", () => {
    async function files(over: Partial<SettingsTabProps> = {}) {
      const s = await screen({ baseOutputFolder: OUT, rawMediaFolder: MEDIA, trashFolder: TRASH, ...over });
      await click(header(s.c, "folders"));
      await settle();
      return s;
    }

    it("shows each folder's statistics, and Reset only where the folder is not its default", async () => {
      statsOf = (path) => ({ path, exists: true, sizeBytes: 999_999, fileCount: 1234, diskTotalBytes: 2e12, diskFreeBytes: 5e11, volumeId: "8:1" });
      const { c } = await files({ rawMediaFolder: "/data/cards" });
      expect(row(c, "Output Destination").querySelector(".folder-stats-line")!.textContent).toBe("1000 KBin 1,234 files· 500 GB free of 2.00 TB");
      expect(row(c, "Output Destination").querySelector(".folder-reset")).toBeNull();
      expect(row(c, "Media Source").querySelector<HTMLElement>(".folder-reset")!.title).toBe(MEDIA);
      expect(row(c, "Trash").querySelector<HTMLElement>(".folder-empty")!.title).toBe("Permanently delete everything in " + TRASH);
      expect(row(c, "Media Source").querySelector<HTMLElement>(".folder-empty")!.title).toBe("Move everything in /data/cards to the Trash");
      expect(c.querySelector<HTMLSelectElement>("#cleanup-media-source")!.value).toBe("1w");
      expect(c.querySelector(".cross-drive-warning")).toBeNull();
    });

    it("an empty or vanished folder cannot be emptied", async () => {
      statsOf = (path) => ({ path, exists: path !== MEDIA, sizeBytes: 0, fileCount: 0, diskTotalBytes: 1e12, diskFreeBytes: 4e11, volumeId: "8:1" });
      const { c } = await files();
      const empty = row(c, "Output Destination").querySelector<HTMLButtonElement>(".folder-empty")!;
      expect([empty.disabled, empty.title]).toEqual([true, "This folder is already empty"]);
      expect(row(c, "Media Source").querySelector(".folder-stats")!.textContent).toBe("This folder no longer exists on disk.");
      expect(row(c, "Media Source").querySelector<HTMLButtonElement>(".folder-empty")!.disabled).toBe(true);
    });

    it("warns when the Trash is on another drive", async () => {
      statsOf = (path) => ({ path, exists: true, sizeBytes: 10, fileCount: 1, diskTotalBytes: 1e9, diskFreeBytes: 1e8, volumeId: path === TRASH ? "0:45" : "8:1" });
      const { c } = await files();
      expect(c.querySelector(".cross-drive-warning")!.textContent).toContain("different drive from the Output Destination and the Media Source.");
    });

    it("an Empty with seven failures lists five, says 2 more, stays open and measures all three again", async () => {
      const failed = Array.from({ length: 7 }, (_, i) => `shoot${i} (Permission denied (os error 13))`);
      fake.handlers.set("empty_directory_to_trash", () => ({ moved: ["a", "b"], movedCount: 2, movedBytes: 10, failed, kept: [] }));
      const { c } = await files();
      const measured = named("get_directory_stats").length;
      await click(row(c, "Output Destination").querySelector(".folder-empty"));
      const dialog = document.querySelector(".empty-folder-dialog") as HTMLElement;
      expect(dialog.querySelector("h3")!.textContent).toBe("Empty Output Destination?");
      expect(dialog.querySelector(".empty-folder-text")!.textContent).toBe(
        "This moves 9 files (2.50 MB) and every folder inside to the Trash. Nothing is deleted yet — you can drag it back out until the Trash's own timer removes it. The output destination folder itself stays where it is.",
      );
      await click(dialog.querySelector(".empty-folder-confirm"));
      await settle();
      expect(named("empty_directory_to_trash")).toEqual([{ path: OUT, trashPath: TRASH }]);
      expect(document.querySelector(".empty-folder-error")!.textContent!.split("\n")).toEqual([
        "Moved 2 item(s) to the Trash, but 7 could not be moved:", ...failed.slice(0, 5), "…and 2 more",
      ]);
      expect(document.querySelector(".empty-folder-dialog")).not.toBeNull();
      expect(named("get_directory_stats").slice(measured).map((a) => a.path).sort()).toEqual([MEDIA, OUT, TRASH]);
      await click(document.querySelector(".empty-folder-cancel"));
      expect(document.querySelector(".empty-folder-dialog")).toBeNull();
    });

    it("emptying the Trash deletes for good and closes when nothing failed; a refusal shows its text", async () => {
      fake.handlers.set("empty_trash", () => ({ removed: 4, failed: [] }));
      const { c } = await files();
      await click(row(c, "Trash").querySelector(".folder-empty"));
      expect(document.querySelector(".empty-folder-dialog h3")!.textContent).toBe("Empty the Trash?");
      expect(document.querySelector(".empty-folder-confirm")!.textContent).toBe("Delete Everything");
      await click(document.querySelector(".empty-folder-confirm"));
      await settle();
      expect(named("empty_trash")).toEqual([{ trashPath: TRASH }]);
      expect(document.querySelector(".empty-folder-dialog")).toBeNull();

      fake.handlers.set("empty_directory_to_trash", () => {
        throw "Refusing to move a protected folder: " + MEDIA;
      });
      await click(row(c, "Media Source").querySelector(".folder-empty"));
      await click(document.querySelector(".empty-folder-confirm"));
      await settle();
      expect(document.querySelector(".empty-folder-error")!.textContent).toBe("Refusing to move a protected folder: " + MEDIA);
    });

    it("without a Trash folder a working folder's Empty only says so", async () => {
      const { c } = await files({ trashFolder: "" });
      await click(row(c, "Output Destination").querySelector(".folder-empty"));
      expect(document.querySelector(".empty-folder-dialog")).toBeNull();
      expect(named("plugin:dialog|message")).toEqual([{ message: "No Trash folder is set, so there is nowhere to move these to.", title: "Lumenfold" }]);
      expect(named("empty_directory_to_trash")).toEqual([]);
    });

    it("a retention choice is set and stored at once", async () => {
      const { c, props, data } = await files();
      const select = c.querySelector<HTMLSelectElement>("#cleanup-trash")!;
      expect(Array.from(select.options).map((o) => o.textContent).slice(-2)).toEqual(["2 years", "Never — keep everything"]);
      await act(async () => {
        select.value = "3m";
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
      expect(props.setTrashCleanupAge).toHaveBeenCalledWith("3m");
      expect(data.get("trashCleanupAge")).toBe("3m");
      expect(storeLog).toEqual(["set:trashCleanupAge=3m", "save"]);
    });
  });

  describe("notification switches", () => {
    beforeEach(() => {
      localStorage.setItem("user_email_cache", "ann@example.com");
      localStorage.setItem("machine_id", "m-1");
    });

    it("turning one on without permission shows Permission Denied and changes nothing", async () => {
      fake.handlers.set("plugin:notification|is_permission_granted", () => false);
      fake.handlers.set("plugin:notification|request_permission", () => "denied");
      const { c, props } = await screen({ remindersEnabled: false });
      await click(header(c, "notifications"));
      await click(switchOf(c, "Enable Upcoming Shoot Reminders"));
      await settle();
      expect(named("plugin:dialog|message")).toEqual([
        { message: "Notification permission is required. Please enable it in your system settings.", title: "Permission Denied", kind: "error" },
      ]);
      expect(props.setRemindersEnabled).not.toHaveBeenCalled();
      expect(storeLog).toEqual([]);
      expect(fake.requests).toEqual([]);
    });

    it("turning one off needs no permission and sends all eleven values at once", async () => {
      const { c, props } = await screen();
      await click(header(c, "notifications"));
      await click(switchOf(c, 'Enable Daily "Floor Plan" Reminder'));
      await settle();
      expect(named("plugin:notification|is_permission_granted")).toEqual([]);
      expect(props.setFloorPlanRemindersEnabled).toHaveBeenCalledWith(false);
      expect(storeLog).toEqual(["set:floorPlanRemindersEnabled=false", "save"]);
      const sent = fake.sent("/update-settings").map((r) => JSON.parse(r.body));
      expect(sent).toEqual([
        {
          calendarId: "ann@example.com", machineId: "m-1", notificationsEnabled: true, remindersEnabled: true, reminderMinutes: 30,
          notesRemindersEnabled: true, notesReminderTime: "20:00", floorPlanRemindersEnabled: false, floorPlanReminderTime: "20:00",
          matterportRemindersEnabled: true, matterportReminderTime: "20:00", mediaUploadRemindersEnabled: true, mediaUploadReminderTime: "22:00",
        },
      ]);
    });

    it("the minute choice is stored as a whole number; a refused sync is only a warning", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      fake.reply = () => ({ status: 500, json: { error: "down" } });
      const { c, props } = await screen();
      await click(header(c, "notifications"));
      const select = c.querySelector(".settings-reminder-sub select") as HTMLSelectElement;
      expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["15 mins before", "30 mins before", "45 mins before", "1 hour before", "2 hours before"]);
      await act(async () => {
        select.value = "120";
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await settle();
      expect(props.setReminderMinutes).toHaveBeenCalledWith(120);
      expect(JSON.parse(fake.sent("/update-settings")[0].body).reminderMinutes).toBe(120);
      expect(warn).toHaveBeenCalledWith("⚠️ Failed to sync settings to Ubuntu");
    });

    it("without a cached e-mail nothing is sent", async () => {
      localStorage.removeItem("user_email_cache");
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const { c } = await screen();
      await click(header(c, "notifications"));
      await click(switchOf(c, "Enable Schedule Notifications"));
      await settle();
      expect(fake.requests).toEqual([]);
      expect(warn).toHaveBeenCalledWith("⚠️ Missing email or machine ID in cache. Cannot sync settings.");
    });
  });

  it("a speed limit field stores 0 when emptied and the decimal typed otherwise, and tells the transfer", async () => {
    const { c, props } = await screen({ uploadSpeedLimit: 5 });
    await click(header(c, "upload"));
    const field = c.querySelector('[data-section="upload"] input[type="number"]') as HTMLInputElement;
    await typeInto(field, "");
    await typeInto(field, "1.5");
    expect((props.setUploadSpeedLimit as ReturnType<typeof vi.fn>).mock.calls).toEqual([[0], [1.5]]);
    expect(named("update_live_speed_limit")).toEqual([
      { limitType: "upload", speedLimitMbps: 0 },
      { limitType: "upload", speedLimitMbps: 1.5 },
    ]);
    expect(storeLog).toEqual(["set:uploadSpeedLimit=0", "save", "set:uploadSpeedLimit=1.5", "save"]);
  });

  it("launch at login follows the platform; a failed toggle leaves the switch", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handlers.set("plugin:autostart|enable", () => null);
    fake.handlers.set("plugin:autostart|disable", () => {
      throw "Permission denied (os error 13)";
    });
    const { c } = await screen();
    await click(header(c, "general"));
    const sw = () => switchOf(c, "Start App on System Boot")!;
    expect(byText(c, "Automatically launch the app when Linux starts.")).not.toBeNull();
    await click(sw());
    await settle();
    expect(sw().dataset.checked).toBe("true");
    await click(sw());
    await settle();
    expect(sw().dataset.checked).toBe("true");
    expect(error).toHaveBeenCalledWith("Failed to toggle autostart:", "Permission denied (os error 13)");
    expect(fake.calls.filter((x) => x.name.startsWith("plugin:autostart")).map((x) => x.name)).toEqual([
      "plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable",
    ]);
  });

  it("App Info shows the build, asks the frame for the report and the change logs, and badges unread replies", async () => {
    const onReportProblem = vi.fn();
    const onOpenChangeLogs = vi.fn();
    const { c } = await screen({ onReportProblem, onOpenChangeLogs, reportUnreadCount: 140 });
    expect(c.querySelector(".settings-build")!.textContent).toBe("Linux Build: 106263");
    expect(c.querySelector(".settings-created-by")!.textContent).toMatch(/^Created by: ./);
    const badge = c.querySelector(".settings-unread-badge") as HTMLElement;
    expect([badge.textContent, badge.getAttribute("aria-label")]).toEqual(["99+", "140 unread replies"]);
    await click(c.querySelector(".settings-report-problem"));
    await click(c.querySelector(".settings-changelogs"));
    expect([onReportProblem.mock.calls.length, onOpenChangeLogs.mock.calls.length]).toEqual([1, 1]);
  });

  it("the small layout has no folder rows, update controls, numbering or exposure", async () => {
    window.__LUMENFOLD__!.os = { ...window.__LUMENFOLD__!.os, osType: "android" };
    const { c } = await screen({ baseOutputFolder: OUT, trashFolder: TRASH });
    expect(header(c, "folders").textContent).toBe("Folders");
    expect(c.querySelector(".update-section")).toBeNull();
    await click(header(c, "folders"));
    await click(header(c, "general"));
    expect(c.querySelector(".settings-folder-block")).toBeNull();
    expect(switchOf(c, "Number Videos in Sorted Order")).toBeNull();
    expect(switchOf(c, "Maintain Current Date")).not.toBeNull();
    expect(section(c, "general").querySelector(".settings-section-body")!.textContent).toBe("");
    expect(named("get_directory_stats")).toEqual([]);
    expect(named("plugin:autostart|is_enabled")).toEqual([]);
  });
});
