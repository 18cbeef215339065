import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanupSweep, formatLogSize, isCleanupScheduled, type CleanupConfig } from "./cleanupSweep";

const BASE: CleanupConfig = {
  outputFolder: "/d/Shoots", outputAge: "1w", mediaFolder: "/d/Media", mediaAge: "1m", trashFolder: "/d/Trash", trashAge: "2w", armedAt: 1_700_000_000,
};

function bridge(os = "linux", answers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  (globalThis as { window?: unknown }).window = {
    __LUMENFOLD__: {
      os: { platform: os, osType: os },
      videoStreamToken: "",
      listen: () => () => {},
      invoke: async (name: string, args: Record<string, unknown>) => {
        calls.push([name, args]);
        if (name === "plugin:os|os_type") return os;
        const own = answers[name];
        if (own) return own(args);
        if (name === "sweep_directory_to_trash") return { moved: [], movedCount: 0, movedBytes: 0, failed: [], kept: 0 };
        if (name === "purge_trash_by_age") return { removed: 0, failed: [] };
        throw `Command ${name} not found`;
      },
    },
  };
  return calls;
}

describe("a cleanup pass", () => {
  let log: ReturnType<typeof vi.spyOn>, warn: ReturnType<typeof vi.spyOn>, error: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    log = vi.spyOn(console, "log").mockImplementation(() => {});
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    error = vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (globalThis as { window?: unknown }).window;
  });

  it("sweeps Output then Media with their ages in seconds, then purges the Trash", async () => {
    const calls = bridge();
    await cleanupSweep(BASE, () => false);
    expect(calls.slice(1)).toEqual([
      ["sweep_directory_to_trash", { path: "/d/Shoots", trashPath: "/d/Trash", maxAgeSecs: 604_800, armedAt: 1_700_000_000 }],
      ["sweep_directory_to_trash", { path: "/d/Media", trashPath: "/d/Trash", maxAgeSecs: 2_592_000, armedAt: 1_700_000_000 }],
      ["purge_trash_by_age", { trashPath: "/d/Trash", maxAgeSecs: 1_209_600 }],
    ]);
  });

  it.each([
    ["a Media Source that is the Trash is never swept", { mediaFolder: "/d/Trash" }, ["sweep_directory_to_trash:/d/Shoots", "purge_trash_by_age"]],
    ["never for both folders leaves only the purge", { outputAge: "never", mediaAge: "never" }, ["purge_trash_by_age"]],
    ["an empty Output folder is skipped", { outputFolder: "" }, ["sweep_directory_to_trash:/d/Media", "purge_trash_by_age"]],
    ["a Trash kept for ever is not purged", { trashAge: "never" }, ["sweep_directory_to_trash:/d/Shoots", "sweep_directory_to_trash:/d/Media"]],
  ])("%s", async (_what, over, want) => {
    const calls = bridge();
    await cleanupSweep({ ...BASE, ...over }, () => false);
    expect(calls.slice(1).map(([n, a]) => (a.path ? `${n}:${a.path}` : n))).toEqual(want);
  });

  it.each(["ios", "android"])("does nothing on %s", async (os) => {
    const calls = bridge(os);
    await cleanupSweep(BASE, () => false);
    expect(calls.map((c) => c[0])).toEqual(["plugin:os|os_type"]);
  });

  it("logs what moved and what failed, and goes on after a failed sweep", async () => {
    const calls = bridge("linux", {
      sweep_directory_to_trash: (a) => {
        if (a.path === "/d/Shoots") throw "Trash folder does not exist";
        return { moved: ["a", "b"], movedCount: 2, movedBytes: 1_500_000_000, failed: ["c (Permission denied (os error 13))"], kept: 0 };
      },
      purge_trash_by_age: () => ({ removed: 3, failed: [] }),
    });
    await cleanupSweep(BASE, () => false);
    expect(calls.length).toBe(4);
    expect(error).toHaveBeenCalledWith("[cleanup] Output Destination sweep failed:", "Trash folder does not exist");
    expect(log).toHaveBeenCalledWith("[cleanup] Media Source: moved 2 item(s) older than 1m to the Trash, freeing 1.5 GB — a, b");
    expect(warn).toHaveBeenCalledWith("[cleanup] Media Source: 1 item(s) could not be moved — c (Permission denied (os error 13))");
    expect(log).toHaveBeenCalledWith("[cleanup] Trash: permanently deleted 3 item(s) held longer than 2w");
  });

  it("stops before its next command once cancelled", async () => {
    let cancelled = false;
    const calls = bridge("linux", {
      sweep_directory_to_trash: () => {
        cancelled = true;
        return { moved: [], movedCount: 0, movedBytes: 0, failed: [], kept: 0 };
      },
    });
    await cleanupSweep(BASE, () => cancelled);
    expect(calls.map((c) => c[0])).toEqual(["plugin:os|os_type", "sweep_directory_to_trash"]);
  });
});

describe("cleanup scheduling and sizes", () => {
  it.each([
    ["the defaults", {}, true],
    ["no Trash folder", { trashFolder: "" }, false],
    ["no arming time", { armedAt: 0 }, false],
    ["all three never", { outputAge: "never", mediaAge: "never", trashAge: "never" }, false],
    ["only the Trash purged", { outputAge: "never", mediaAge: "never" }, true],
  ])("%s: scheduled %s", (_what, over, want) => {
    expect(isCleanupScheduled({ ...BASE, ...over })).toBe(want);
  });

  it.each([
    [0, "0 B"], [Number.NaN, "0 B"], [999, "999 B"], [1_500, "1.5 KB"], [230_000_000, "230 MB"], [1_500_000_000, "1.5 GB"], [5e15, "5000 TB"],
  ])("%s bytes read %s", (bytes, want) => {
    expect(formatLogSize(bytes)).toBe(want);
  });
});
