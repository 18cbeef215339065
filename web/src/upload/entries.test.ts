// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { loadSortConfig, saveSortConfig, sortEntries, tickNames, todayFolderFor, toggleName, withLanded, type FileEntry, type SortConfig } from "./entries";

const dir = (name: string, modified = 0): FileEntry => ({ name, is_dir: true, size: 0, modified });
const file = (name: string, modified = 0): FileEntry => ({ name, is_dir: false, size: 1, modified });

describe("sortEntries", () => {
  const list = [file("b.jpg", 5), dir("3-10-25", 1), file("A.jpg", 5), dir("3-9-25", 2), file("c10.jpg", 1), file("c9.jpg", 9)];

  it.each<[SortConfig, string[]]>([
    [{ key: "name", dir: "asc" }, ["3-9-25", "3-10-25", "A.jpg", "b.jpg", "c9.jpg", "c10.jpg"]],
    [{ key: "name", dir: "desc" }, ["3-10-25", "3-9-25", "c10.jpg", "c9.jpg", "b.jpg", "A.jpg"]],
    // equal times fall back to the name, reversed with the rest under "desc"
    [{ key: "date", dir: "asc" }, ["3-10-25", "3-9-25", "c10.jpg", "A.jpg", "b.jpg", "c9.jpg"]],
    [{ key: "date", dir: "desc" }, ["3-9-25", "3-10-25", "c9.jpg", "b.jpg", "A.jpg", "c10.jpg"]],
  ])("%j keeps folders first", (config, want) => {
    expect(sortEntries(list, config).map((e) => e.name)).toEqual(want);
    expect(list[0].name).toBe("b.jpg");
  });

  it("ignores case and accents and treats a missing time as 0", () => {
    const odd = [file("élan.jpg", 3), file("Elan2.jpg"), { ...file("zeta.jpg"), modified: undefined as unknown as number }];
    expect(sortEntries(odd, { key: "name", dir: "asc" }).map((e) => e.name)).toEqual(["élan.jpg", "Elan2.jpg", "zeta.jpg"]);
    expect(sortEntries(odd, { key: "date", dir: "asc" }).map((e) => e.name)).toEqual(["Elan2.jpg", "zeta.jpg", "élan.jpg"]);
  });
});

describe("pane settings", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, { key: "name", dir: "desc" }],
    ["not json", { key: "name", dir: "desc" }],
    ['{"key":"date","dir":"sideways"}', { key: "date", dir: "desc" }],
    ['{"key":"date","dir":"asc"}', { key: "date", dir: "asc" }],
  ])("reads the saved order %s", (saved, want) => {
    if (saved !== null) localStorage.setItem("uploadTab_localSort", saved);
    expect(loadSortConfig("uploadTab_localSort")).toEqual(want);
  });

  it("saves the order as JSON", () => {
    saveSortConfig("uploadTab_remoteSort", { key: "date", dir: "asc" });
    expect(JSON.parse(localStorage.getItem("uploadTab_remoteSort")!)).toEqual({ key: "date", dir: "asc" });
  });

  it("names today's folder only in the output and media folders", () => {
    const now = new Date(2025, 2, 7, 15);
    localStorage.setItem("sorter_base_output", "C:\\Users\\a\\Shoots\\");
    localStorage.setItem("sorter_raw_media", "/home/a/Media");
    expect(todayFolderFor("C:/Users/a/Shoots", now)).toBe("3-7-25");
    expect(todayFolderFor("/home/a/Media//", now)).toBe("3-7-25");
    expect(todayFolderFor("/home/a/Media/3-7-25", now)).toBeUndefined();
    expect(todayFolderFor("", now)).toBeUndefined();
  });
});

describe("ticking names", () => {
  it.each([
    [["a", "b"], "b", ["a"]],
    [["a"], "b", ["a", "b"]],
    [[], "a", ["a"]],
  ])("%j with %j toggled is %j", (before, name, after) => {
    const old = new Set(before);
    expect([...toggleName(old, name)]).toEqual(after);
    expect([...old]).toEqual(before);
  });

  it.each([
    [["a"], ["b", "c"], true, ["a", "b", "c"]],
    [["a", "b", "c"], ["b", "c", "d"], false, ["a"]],
    [["a", "b"], ["b"], true, ["a", "b"]],
    [["a"], [], false, ["a"]],
  ])("%j with the range %j set %s is %j", (before, names, on, after) => {
    const old = new Set(before);
    expect([...tickNames(old, names, on)]).toEqual(after);
    expect([...old]).toEqual(before);
  });
});

describe("what a running upload put below the folder shown", () => {
  const shown = [dir("Old"), file("a.jpg")];
  it.each<[string, string, { path: string; size: number }[], [string, boolean, number][] | null]>([
    ["a file into the folder", "/in", [{ path: "/in/b.jpg", size: 7 }], [["Old", true, 0], ["a.jpg", false, 1], ["b.jpg", false, 7]]],
    ["a shoot's files show its folder once", "/in", [{ path: "/in/Shoot/Main/x.jpg", size: 7 }, { path: "/in/Shoot/Main/y.jpg", size: 7 }],
      [["Old", true, 0], ["a.jpg", false, 1], ["Shoot", true, 0]]],
    ["into the root", "/", [{ path: "/Shoot/x.jpg", size: 7 }], [["Old", true, 0], ["a.jpg", false, 1], ["Shoot", true, 0]]],
    ["a file written again with another size", "/in/", [{ path: "/in/a.jpg", size: 9 }], [["Old", true, 0], ["a.jpg", false, 9]]],
    ["into a folder listed already", "/in", [{ path: "/in/Old/x.jpg", size: 7 }], null],
    ["the same file again", "/in", [{ path: "/in/a.jpg", size: 1 }], null],
    ["elsewhere, a name sharing the start", "/in", [{ path: "/inbox/x.jpg", size: 7 }, { path: "/x.jpg", size: 7 }], null],
  ])("%s", (_, at, landed, want) => {
    const next = withLanded(shown, at, landed, 5);
    expect(next && next.map((e) => [e.name, e.is_dir, e.size])).toEqual(want);
  });
});
