import { describe, expect, it } from "vitest";
import { SECTION_KEYS, openSectionsFor, searchQuery, sectionMatches, type SectionKey } from "./settingsSearch";
import {
  cleanupSelectId, crossDriveWarning, emptyRefusalText, formatUiSize, partialEmptyText, sourceCleanupHint, trashCleanupHint, usageSegments,
  type DirectoryStats,
} from "./folderTexts";
import { layoutFor } from "./layout";
import { permissionDeniedText, reminderBody, type ReminderValues } from "./reminders";

const shown = (text: string) => SECTION_KEYS.filter((k) => sectionMatches(k, searchQuery(text)));
const opened = (text: string) => SECTION_KEYS.filter((k) => openSectionsFor(text)[k]);

describe("settings search", () => {
  it.each<[string, SectionKey[]]>([
    ["trash", ["folders"]],
    ["dark", ["general", "appearance"]],
    ["DARK", ["general", "appearance"]],
    ["ftp", ["notifications", "upload"]],
    ["dark ", ["general", "appearance"]],
    [" dark", ["general", "appearance"]],
    ["dark  mode", []],
    ["auto-check", ["appInfo"]],
    ["zebra", []],
  ])("%j shows and opens exactly %j", (text, keys) => {
    expect(shown(text)).toEqual(keys);
    expect(opened(text)).toEqual(keys);
  });

  it.each(["", "   "])("a blank text %j shows all nine with only App Info open", (text) => {
    expect(shown(text)).toEqual([...SECTION_KEYS]);
    expect(opened(text)).toEqual(["appInfo"]);
  });
});

const stats = (over: Partial<DirectoryStats> = {}): DirectoryStats => ({
  path: "/p", exists: true, sizeBytes: 0, fileCount: 0, diskTotalBytes: 0, diskFreeBytes: 0, volumeId: "", ...over,
});

describe("folder texts", () => {
  it.each<[unknown, string]>([
    [0, "0 B"], [-5, "0 B"], [NaN, "0 B"], [Infinity, "0 B"], ["12", "0 B"], [1, "1 B"], [999, "999 B"], [1000, "1.00 KB"],
    [12_345, "12.3 KB"], [123_456, "123 KB"], [999_999, "1000 KB"], [1_234_567, "1.23 MB"], [5e12, "5.00 TB"], [2e18, "2000 PB"],
  ])("%j bytes read %j", (bytes, text) => {
    expect(formatUiSize(bytes)).toBe(text);
  });

  it("warns about a Trash on another drive, naming the folders that differ", () => {
    const trash = stats({ volumeId: "8:1" });
    const other = stats({ volumeId: "8:2" });
    const same = stats({ volumeId: "8:1" });
    const tail = " will use space on the Trash's drive instead of freeing it where the files are now. Keeping the Trash on the same drive avoids this.";
    expect(crossDriveWarning(other, other, trash)).toBe(
      "The Trash is on a different drive from the Output Destination and the Media Source. Moving files between drives copies them, so clearing those folders" + tail,
    );
    expect(crossDriveWarning(same, other, trash)).toBe(
      "The Trash is on a different drive from the Media Source. Moving files between drives copies them, so clearing that folder" + tail,
    );
    expect(crossDriveWarning(other, null, trash)).toContain("from the Output Destination. ");
    expect(crossDriveWarning(same, same, trash)).toBeNull();
    expect(crossDriveWarning(other, other, stats({ volumeId: "" }))).toBeNull();
    expect(crossDriveWarning(stats({ volumeId: "" }), null, trash)).toBeNull();
  });

  it("lists the first five failures of an Empty and counts the rest", () => {
    const failed = Array.from({ length: 7 }, (_, i) => `shoot${i + 1} (Permission denied (os error 13))`);
    expect(partialEmptyText("trash", 3, failed).split("\n")).toEqual([
      "Moved 3 item(s) to the Trash, but 7 could not be moved:", ...failed.slice(0, 5), "…and 2 more",
    ]);
    expect(partialEmptyText("permanent", 0, failed.slice(0, 5)).split("\n")).toEqual(["Deleted 0 item(s), but 5 could not be removed:", ...failed.slice(0, 5)]);
  });

  it("shows a refusal's own text, else the error's message, else the fixed sentence", () => {
    expect(emptyRefusalText("Cannot move a protected system folder: /home")).toBe("Cannot move a protected system folder: /home");
    expect(emptyRefusalText(new Error("boom"))).toBe("boom");
    expect(emptyRefusalText({ message: "plain object" })).toBe("plain object");
    expect(emptyRefusalText(null)).toBe("The folder could not be emptied.");
    expect(emptyRefusalText("")).toBe("The folder could not be emptied.");
  });

  it("words the hints by retention and names the selectors by label", () => {
    expect(sourceCleanupHint("never")).toBe("Nothing in this folder is ever moved to the Trash automatically.");
    expect(sourceCleanupHint("3m")).toContain("moves to the Trash 3 months after the last time");
    expect(trashCleanupHint("never")).toBe("Nothing in the Trash is ever deleted automatically — it only empties when you empty it.");
    expect(trashCleanupHint("1d")).toBe(
      "Items moved here are permanently deleted 1 day after they arrive, not after they were last used. Anything you put in this folder yourself is left alone.",
    );
    expect(["Output Destination", "Media Source", "Trash"].map(cleanupSelectId)).toEqual(["cleanup-output-destination", "cleanup-media-source", "cleanup-trash"]);
  });

  it("draws the folder's share at 0.8 % at least and never a negative rest", () => {
    expect(usageSegments(stats({ diskTotalBytes: 0 }))).toBeNull();
    const tiny = usageSegments(stats({ sizeBytes: 1, diskTotalBytes: 1e12, diskFreeBytes: 5e11 }))!;
    expect(tiny.folder).toBe(0.8);
    expect(tiny.otherUsed).toBeCloseTo(50, 6);
    expect(usageSegments(stats({ sizeBytes: 0, diskTotalBytes: 100, diskFreeBytes: 100 }))).toEqual({ folder: 0, otherUsed: 0 });
    expect(usageSegments(stats({ sizeBytes: 50, diskTotalBytes: 100, diskFreeBytes: 80 }))).toEqual({ folder: 50, otherUsed: 0 });
  });
});

describe("layout and names", () => {
  it.each<[string | null, string, number, boolean, string]>([
    ["linux", "", 0, false, "Linux"],
    ["macos", "", 0, false, "macOS"],
    ["windows", "", 0, false, "Windows"],
    ["freebsd", "", 0, false, "your computer"],
    ["android", "", 0, true, "Android"],
    ["ios", "Mozilla/5.0 (iPhone)", 0, true, "iOS"],
    ["ios", "Mozilla/5.0 (Macintosh)", 5, true, "iPadOS"],
    [null, "Mozilla/5.0 (iPad)", 0, true, "iPadOS"],
    [null, "Mozilla/5.0 (iPod touch)", 0, true, "iOS"],
    [null, "Mozilla/5.0 (Linux; Android 14)", 0, true, "Android"],
    [null, "Mozilla/5.0 (X11; Linux x86_64)", 0, false, "Linux"],
    [null, "Mozilla/5.0 (Macintosh)", 0, false, "macOS"],
    [null, "Mozilla/5.0 (Windows NT 10.0)", 0, false, "Windows"],
    [null, "curl", 0, false, "your computer"],
  ])("type %j with agent %j and %d touch points: small %j, %j", (type, ua, touch, small, osName) => {
    expect(layoutFor(type, ua, touch)).toEqual({ small, osName });
  });
});

describe("reminder settings", () => {
  const current: ReminderValues = {
    notificationsEnabled: true, remindersEnabled: true, reminderMinutes: 30, notesRemindersEnabled: true, notesReminderTime: "20:00",
    floorPlanRemindersEnabled: true, floorPlanReminderTime: "20:00", matterportRemindersEnabled: true, matterportReminderTime: "20:00",
    mediaUploadRemindersEnabled: true, mediaUploadReminderTime: "22:00",
  };

  it("carries all eleven values, the changed one replaced, in the body's order", () => {
    const body = reminderBody(current, { reminderMinutes: 60, floorPlanRemindersEnabled: false, notesReminderTime: null });
    expect(Object.keys(body)).toEqual(Object.keys(current));
    expect(body).toEqual({ ...current, reminderMinutes: 60, floorPlanRemindersEnabled: false });
  });

  it.each<[Parameters<typeof permissionDeniedText>[0], boolean, string]>([
    ["schedule", false, "Notification permission is required. Please enable it in your system settings."],
    ["schedule", true, "Notification permission is required. Please enable it in your iOS Settings."],
    ["upload", false, "Notification permission is required."],
    ["upload", true, "Notification permission is required. Please enable it in your iOS Settings."],
    ["tagged", false, "Notification permission is required."],
    ["tagged", true, "Notification permission is required."],
  ])("the %s switches (small layout %j) say %j when refused", (group, small, text) => {
    expect(permissionDeniedText(group, small)).toBe(text);
  });
});
