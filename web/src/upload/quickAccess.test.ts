import { describe, expect, it } from "vitest";
import { splitQuickAccess } from "./quickAccess";

describe("the quick-access list", () => {
  it.each([
    [{ name: "Home", path: "/home/u" }, "folders"],
    [{ name: "Documents", path: "/home/u/Documents" }, "folders"],
    [{ name: "Root (/)", path: "/" }, "drives"],
    [{ name: "Disk", path: "/" }, "drives"],
    [{ name: "Card", path: "/Volumes/CARD" }, "drives"],
    [{ name: "Volume SD", path: "/media/u/SD" }, "drives"],
    [{ name: "Root of card", path: "/media/u/CARD" }, "drives"],
    // only a leading "Root" or "Volume" counts
    [{ name: "My Volume", path: "/media/u/V" }, "folders"],
  ])("puts %j under %s", (entry, group) => {
    const { folders, drives } = splitQuickAccess([entry]);
    expect({ folders, drives }[group as "folders" | "drives"]).toEqual([entry]);
    expect(folders.length + drives.length).toBe(1);
  });

  it("keeps the order of each group", () => {
    const list = [
      { name: "Home", path: "/home/u" },
      { name: "Root (/)", path: "/" },
      { name: "Desktop", path: "/home/u/Desktop" },
      { name: "Card", path: "/Volumes/CARD" },
    ];
    const { folders, drives } = splitQuickAccess(list);
    expect(folders.map((q) => q.name)).toEqual(["Home", "Desktop"]);
    expect(drives.map((q) => q.name)).toEqual(["Root (/)", "Card"]);
  });
});
