// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { migrateSelectionStamp, refreshTarget } from "./targetShoot";

const dir = (...names: string[]) => names.map((name) => ({ name, isDirectory: true }));
const tree: Record<string, { name: string; isDirectory: boolean }[]> = {
  "/out": [...dir("5-6-26", "5-7-26", "notes", "12-31-25"), { name: "5-8-26", isDirectory: false }],
  "/out/5-7-26": dir("10_1pm_B", "2_9am_A", "misc"),
  "/out/5-6-26": dir("1_8am_C"),
  "/out/12-31-25": [],
};
const list = async (p: string) => tree[p] ?? [];
const join = (a: string, b: string) => `${a}/${b}`;
const req = (wanted: string | null, extra: Partial<{ force: boolean; keepShoot: boolean; currentShoot: string }> = {}) =>
  ({ wanted, force: false, keepShoot: false, currentShoot: "", ...extra });

beforeEach(() => localStorage.clear());

describe("the target shoot", () => {
  it("orders dates newest first and shoots by number", async () => {
    const t = await refreshTarget("/out", list, join, req("5-7-26"));
    expect(t).toEqual({ dates: ["5-7-26", "5-6-26", "12-31-25"], date: "5-7-26", shoots: ["2_9am_A", "10_1pm_B"], shoot: "2_9am_A" });
  });

  it("an import's shoot is picked in its day, over the current one; a pick that fits none leaves the usual choice", async () => {
    const pickB = { ...req("5-7-26", { keepShoot: true, currentShoot: "2_9am_A" }), pick: (names: readonly string[]) => names.find((n) => n.includes("1pm")) };
    expect((await refreshTarget("/out", list, join, pickB)).shoot).toBe("10_1pm_B");
    const none = { ...req("5-7-26", { keepShoot: true, currentShoot: "2_9am_A" }), pick: () => "9_5pm_Z" };
    expect((await refreshTarget("/out", list, join, none)).shoot).toBe("2_9am_A");
  });

  it.each([
    ["restores the stored choice", req(null), "5-6-26", "1_8am_C"],
    ["force takes the newest and its first shoot", req(null, { force: true }), "5-7-26", "2_9am_A"],
    ["keep-shoot keeps a shoot still there", req("5-7-26", { keepShoot: true, currentShoot: "10_1pm_B" }), "5-7-26", "10_1pm_B"],
  ])("%s", async (_, r, date, shoot) => {
    localStorage.setItem("sorter_selected_date", "5-6-26");
    localStorage.setItem("sorter_selected_shoot", "1_8am_C");
    const t = await refreshTarget("/out", list, join, r);
    expect([t.date, t.shoot]).toEqual([date, shoot]);
  });

  it("a wanted date that is gone clears the choice and its keys", async () => {
    localStorage.setItem("sorter_selected_date", "5-9-26");
    localStorage.setItem("sorter_selection_day", "5-9-26");
    const t = await refreshTarget("/out", list, join, req("5-9-26"));
    expect([t.date, t.shoot]).toEqual(["", ""]);
    expect(localStorage.getItem("sorter_selected_date")).toBeNull();
    expect(localStorage.getItem("sorter_selection_day")).toBeNull();
  });

  it("drops a choice stored in an older format once", () => {
    localStorage.setItem("sorter_selected_date", "5-6-26");
    migrateSelectionStamp();
    expect(localStorage.getItem("sorter_selected_date")).toBeNull();
    localStorage.setItem("sorter_selected_date", "5-6-26");
    migrateSelectionStamp();
    expect(localStorage.getItem("sorter_selected_date")).toBe("5-6-26");
  });
});
