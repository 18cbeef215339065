// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { historyText, makeFakeShell, CONFIG_DIR, type FakeShell } from "../test/fakeShell";

type Capture = typeof import("./consoleCapture");

async function freshCapture(shell?: FakeShell): Promise<Capture> {
  vi.resetModules();
  if (shell) window.__LUMENFOLD__ = shell;
  else delete window.__LUMENFOLD__;
  return import("./consoleCapture");
}

const line = (o: Record<string, unknown>) => JSON.stringify(o);

afterEach(() => {
  delete window.__LUMENFOLD__;
  vi.useRealTimers();
});

describe("recording and folding", () => {
  const cases: { name: string; calls: [string, unknown[], string?][]; expect: [string, string, number][] }[] = [
    {
      name: "three identical calls fold into one",
      calls: [["log", ["a", 1]], ["log", ["a", 1]], ["log", ["a", 1]]],
      expect: [["log", "a 1", 3]],
    },
    {
      name: "another level in between starts a new entry",
      calls: [["log", ["a"]], ["warn", ["a"]], ["log", ["a"]]],
      expect: [["log", "a", 1], ["warn", "a", 1], ["log", "a", 1]],
    },
    {
      name: "another detail starts a new entry, an equal one folds",
      calls: [["error", ["x"], "s1"], ["error", ["x"], "s2"], ["error", ["x"], "s2"], ["error", ["x"]]],
      expect: [["error", "x", 1], ["error", "x", 2], ["error", "x", 1]],
    },
    {
      name: "only immediate repeats fold",
      calls: [["info", ["a"]], ["info", ["b"]], ["info", ["a"]]],
      expect: [["info", "a", 1], ["info", "b", 1], ["info", "a", 1]],
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const cap = await freshCapture();
      for (const [level, values, detail] of c.calls) cap.recordConsoleEntry(level as never, values, detail);
      expect(cap.getConsoleEntries().map((e) => [e.level, e.text, e.repeat])).toEqual(c.expect);
    });
  }

  it("a fold moves the time to the last occurrence and keeps the id", async () => {
    vi.useFakeTimers({ now: 1_000 });
    const cap = await freshCapture();
    cap.recordConsoleEntry("log", ["same"]);
    vi.setSystemTime(5_000);
    cap.recordConsoleEntry("log", ["same"]);
    const [e] = cap.getConsoleEntries();
    expect([e.id, e.ts, e.repeat]).toEqual([1, 5_000, 2]);
  });

  it("keeps the newest 1,500 entries and counts the dropped ones", async () => {
    const cap = await freshCapture();
    for (let i = 1; i <= 1501; i++) cap.recordConsoleEntry("log", ["m" + i]);
    const entries = cap.getConsoleEntries();
    expect(entries.length).toBe(1500);
    expect(entries[0].text).toBe("m2");
    expect(cap.getDroppedConsoleCount()).toBe(1);
    expect(cap.formatConsoleLog().split("\n")[1]).toBe("1500 entries (1 older entries dropped)");
  });

  it("clips texts above 4,000 characters with a note", async () => {
    const cap = await freshCapture();
    for (const [len, clipped] of [
      [4000, 0],
      [4001, 1],
      [4005, 5],
    ] as const) {
      const t = cap.clipConsoleText("x".repeat(len));
      if (clipped === 0) expect(t).toBe("x".repeat(4000));
      else expect(t).toBe("x".repeat(4000) + `… (${clipped} chars clipped)`);
    }
    cap.recordConsoleEntry("log", ["y".repeat(2500), "z".repeat(2500)]);
    expect(cap.getConsoleEntries()[0].text).toMatch(/… \(1001 chars clipped\)$/);
  });

  it("counts levels by repeats; ids keep counting after a clear", async () => {
    const cap = await freshCapture();
    cap.recordConsoleEntry("warn", ["w"]);
    cap.recordConsoleEntry("warn", ["w"]);
    cap.recordConsoleEntry("system", ["s"]);
    expect(cap.countConsoleLevels()).toEqual({ log: 0, info: 0, warn: 2, error: 0, debug: 0, system: 1 });
    cap.clearConsoleHistory();
    cap.recordConsoleEntry("log", ["after"]);
    expect(cap.getConsoleEntries().map((e) => e.id)).toEqual([3]);
  });

  it("notifies each listener once per frame and survives a throwing one", async () => {
    const cap = await freshCapture();
    const seen: string[] = [];
    cap.subscribeConsole(() => {
      throw new Error("bad listener");
    });
    const off = cap.subscribeConsole(() => seen.push("b"));
    for (let i = 0; i < 20; i++) cap.recordConsoleEntry("log", ["n" + i]);
    await new Promise((r) => setTimeout(r, 60));
    expect(seen).toEqual(["b"]);
    off();
    cap.recordConsoleEntry("log", ["later"]);
    await new Promise((r) => setTimeout(r, 60));
    expect(seen).toEqual(["b"]);
  });
});

describe("value formatting", () => {
  it("prints values by the console's rules", async () => {
    const { formatConsoleValue: f } = await freshCapture();
    const self: Record<string, unknown> = { name: "me" };
    self.self = self;
    const shared = { k: 1 };
    class Point {
      x = 1;
    }
    const el = document.createElement("div");
    el.id = "main";
    el.className = "a  b";
    const bare = document.createElement("span");
    const deep = { a: { b: { c: { d: { e: { f: 1 } } } } } };
    const getter = {
      get boom() {
        throw new Error("nope");
      },
    };
    const thrower = {
      get boom() {
        throw "raw";
      },
    };
    const map = new Map<unknown, unknown>([["a", 1], [true, "two"]]);
    const loopMap = new Map<string, unknown>();
    loopMap.set("me", loopMap);
    const cases: [unknown, string][] = [
      [null, "null"],
      [undefined, "undefined"],
      ["top", "top"],
      [["in"], '["in"]'],
      [42, "42"],
      [true, "true"],
      [10n, "10"],
      [Symbol("s"), "Symbol(s)"],
      [function named() {}, "ƒ named()"],
      [(() => () => 0)(), "ƒ anonymous()"],
      [new TypeError("bad"), "TypeError: bad"],
      [el, "<div#main.a.b>"],
      [bare, "<span>"],
      [new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)), "2026-01-02T03:04:05.006Z"],
      [map, 'Map(2) { a: 1, true: "two" }'],
      [new Set([1, "x"]), 'Set(2) [1, "x"]'],
      [self, '{ name: "me", self: [Circular] }'],
      [{ one: shared, two: shared }, "{ one: { k: 1 }, two: { k: 1 } }"],
      [loopMap, "Map(1) { me: [Circular] }"],
      [{}, "{  }"],
      [[], "[]"],
      [new Point(), "Point { x: 1 }"],
      [Object.create(null), "{  }"],
      [deep, "{ a: { b: { c: { d: { e: [Object] } } } } }"],
      [[[[[[["x"]]]]]], "[[[[[[Array]]]]]]"],
      [getter, "[Unserializable: nope]"],
      [thrower, "[Unserializable: raw]"],
    ];
    for (const [value, text] of cases) expect(f(value)).toBe(text);
  });

  it("prints at most 100 items and 50 keys", async () => {
    const { formatConsoleValue: f } = await freshCapture();
    const list = f(Array.from({ length: 103 }, (_, i) => i));
    expect(list.startsWith("[0, 1, 2")).toBe(true);
    expect(list.endsWith("98, 99, …3 more]")).toBe(true);
    const obj = Object.fromEntries(Array.from({ length: 52 }, (_, i) => ["k" + i, i]));
    expect(f(obj).endsWith("k49: 49, …2 more }")).toBe(true);
    expect(f(Array.from({ length: 100 }, () => 0)).includes("more")).toBe(false);
  });

  it("gives the stack of the first error as detail, with its name when the stack lacks it", async () => {
    const cap = await freshCapture();
    const e = new Error("boom");
    e.stack = "at f (a.js:1:2)";
    cap.recordConsoleEntry("error", ["failed:", "x", e]);
    expect(cap.getConsoleEntries()[0].detail).toBe("Error: boom\nat f (a.js:1:2)");
    const named = new Error("m");
    named.stack = "Error: m\n  at g";
    expect(cap.errorStackDetail(named)).toBe("Error: m\n  at g");
    const none = new Error("n");
    none.stack = "";
    expect(cap.errorStackDetail(none)).toBeUndefined();
  });
});

describe("plain-text export", () => {
  it("writes the header, counts, repeats and details", async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 11, 15, 4, 0, 0) });
    const cap = await freshCapture();
    expect(cap.formatConsoleLog([])).toBe(
      `Lumenfold console log — 2026-12-15T04:00:00.000Z\n0 entries\nUA: ${navigator.userAgent}\n${"-".repeat(60)}\n`,
    );
    cap.recordConsoleEntry("warn", ["w"]);
    cap.recordConsoleEntry("warn", ["w"]);
    cap.recordConsoleEntry("error", ["e"], "stack here");
    cap.recordConsoleEntry("info", ["same"], "same");
    const body = cap.formatConsoleLog().split(`${"-".repeat(60)}\n`)[1];
    expect(body).toBe(
      "[2026-12-15T04:00:00.000Z] WARN (x2): w\n" +
        "[2026-12-15T04:00:00.000Z] ERROR: e\nstack here\n" +
        "[2026-12-15T04:00:00.000Z] INFO: same",
    );
  });
});

describe("the history file", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = makeFakeShell();
  });
  const path = `${CONFIG_DIR}/console-history.jsonl`;

  it("outside the window shell reads and writes nothing", async () => {
    const cap = await freshCapture();
    await cap.restoreConsoleHistory();
    cap.recordConsoleEntry("log", ["x"]);
    await cap.flushConsoleHistory();
    expect(cap.isConsoleHistoryPersisted()).toBe(false);
    expect(await cap.getConsoleHistoryPath()).toMatch(/^\(.*not running inside the Lumenfold window.*\)$/);
  });

  it("a missing file is created by the first flush; only new entries are appended", async () => {
    const cap = await freshCapture(shell);
    cap.recordConsoleEntry("log", ["early"]);
    await cap.restoreConsoleHistory();
    expect(shell.dirs.has(CONFIG_DIR)).toBe(true);
    expect(cap.isConsoleHistoryPersisted()).toBe(true);
    cap.recordConsoleEntry("warn", ["w"], "d1");
    await cap.flushConsoleHistory();
    vi.useFakeTimers({ now: 7 });
    expect(historyText(shell)).toBe(
      line({ t: cap.getConsoleEntries()[0].ts, l: "log", m: "early", r: 1 }) +
        "\n" +
        line({ t: cap.getConsoleEntries()[1].ts, l: "warn", m: "w", d: "d1", r: 1 }) +
        "\n",
    );
    // A fold after the write does not reach the file; a new entry is appended alone.
    cap.recordConsoleEntry("warn", ["w"], "d1");
    cap.recordConsoleEntry("info", ["i"]);
    await cap.flushConsoleHistory();
    const lines = historyText(shell)!.trimEnd().split("\n");
    expect(lines.length).toBe(3);
    expect(JSON.parse(lines[1]).r).toBe(1);
    expect(lines[2]).toBe(line({ t: 7, l: "info", m: "i", r: 1 }));
    expect(await cap.getConsoleHistoryPath()).toBe(path);
  });

  it("restores with defaults, skips bad lines and never appends restored entries again", async () => {
    vi.useFakeTimers({ now: 99 });
    shell.dirs.add(CONFIG_DIR);
    shell.files.set(
      path,
      [
        line({ t: 5, l: "warn", m: "full", d: "det", r: 4 }),
        "not json",
        "[1,2]",
        line({ m: 12 }),
        "   ",
        line({ m: "bare" }),
        "",
      ].join("\n"),
    );
    const cap = await freshCapture(shell);
    await cap.restoreConsoleHistory();
    const got = cap.getConsoleEntries().map(({ id, ts, level, text, detail, repeat, restored }) => ({
      id, ts, level, text, detail, repeat, restored,
    }));
    expect(got).toEqual([
      { id: -1, ts: 5, level: "warn", text: "full", detail: "det", repeat: 4, restored: true },
      { id: -2, ts: 99, level: "log", text: "bare", detail: undefined, repeat: 1, restored: true },
    ]);
    expect(cap.countRestoredConsoleEntries()).toBe(2);
    const before = historyText(shell);
    await cap.flushConsoleHistory();
    expect(historyText(shell)).toBe(before);
  });

  it("a large history gives 1,200 restored entries and is compacted at once through a temporary file", async () => {
    shell.dirs.add(CONFIG_DIR);
    shell.files.set(path, Array.from({ length: 5000 }, (_, i) => line({ t: i, l: "log", m: "old" + i, r: 1 })).join("\n") + "\n");
    const cap = await freshCapture(shell);
    cap.recordConsoleEntry("log", ["live before restore"]);
    await cap.restoreConsoleHistory();
    const entries = cap.getConsoleEntries();
    expect(entries.length).toBe(1201);
    expect(cap.countRestoredConsoleEntries()).toBe(1200);
    expect(entries[0].text).toBe("old3800");
    expect(entries[1199].text).toBe("old4999");
    expect(entries[1200].text).toBe("live before restore");
    const lines = historyText(shell)!.split("\n");
    expect(lines.length).toBe(1201); // 1,200 lines and the final line feed
    expect(JSON.parse(lines[0]).m).toBe("old3801");
    expect(JSON.parse(lines[1199]).m).toBe("live before restore");
    const names = shell.calls.map((c) => c.name);
    const tmpWrite = shell.calls.find((c) => c.name === "plugin:fs|write_file" && c.args.path === "console-history.jsonl.tmp");
    expect(tmpWrite).toBeTruthy();
    expect(names.lastIndexOf("plugin:fs|rename")).toBeGreaterThan(names.indexOf("plugin:fs|write_file"));
    expect(shell.files.has(`${CONFIG_DIR}/console-history.jsonl.tmp`)).toBe(false);
    // The live entry was written by the compaction: the next flush adds nothing.
    await cap.flushConsoleHistory();
    expect(historyText(shell)!.split("\n").length).toBe(1201);
  });

  it("compacts once the file grows beyond 2 MiB", async () => {
    const cap = await freshCapture(shell);
    await cap.restoreConsoleHistory();
    const big = "b".repeat(3900);
    for (let i = 0; i < 600; i++) cap.recordConsoleEntry("log", [big + i]);
    await cap.flushConsoleHistory();
    const lines = historyText(shell)!.trimEnd().split("\n");
    expect(lines.length).toBe(600); // the first flush appended 600 lines (2.2 MiB), then compacted to the buffer's newest 1,200
    expect(historyText(shell)!.length).toBeGreaterThan(2 * 1024 * 1024);
    for (let i = 600; i < 1400; i++) cap.recordConsoleEntry("log", [big + i]);
    await cap.flushConsoleHistory();
    const after = historyText(shell)!.trimEnd().split("\n");
    expect(after.length).toBe(1200);
    expect(JSON.parse(after[0]).m).toBe(big + 200);
    expect(JSON.parse(after[1199]).m).toBe(big + 1399);
  });

  it("a clear empties the file; a failed write turns persistence off", async () => {
    const cap = await freshCapture(shell);
    await cap.restoreConsoleHistory();
    cap.recordConsoleEntry("log", ["x"]);
    await cap.flushConsoleHistory();
    cap.clearConsoleHistory();
    await Promise.resolve();
    expect(historyText(shell)).toBe("");
    expect(cap.getConsoleEntries()).toEqual([]);
    shell.failWrites = true;
    cap.recordConsoleEntry("log", ["y"]);
    await cap.flushConsoleHistory();
    expect(cap.isConsoleHistoryPersisted()).toBe(false);
    expect(cap.getConsoleEntries().map((e) => e.text)).toEqual(["y"]);
  });

  it("a failed restore leaves persistence off with a system note", async () => {
    shell.dirs.add(CONFIG_DIR);
    shell.files.set(path, "x");
    shell.handlers.set("plugin:fs|read_text_file", () => {
      throw "Permission denied (os error 13)";
    });
    const cap = await freshCapture(shell);
    await cap.restoreConsoleHistory();
    expect(cap.isConsoleHistoryPersisted()).toBe(false);
    expect(cap.getConsoleEntries().at(-1)!.text).toBe("Console history unavailable: Permission denied (os error 13)");
  });
});

describe("installation", () => {
  it("wraps the console once, records errors and rejections, and still calls the console", async () => {
    const cap = await freshCapture();
    const seen: unknown[][] = [];
    const orig = console.warn;
    console.warn = (...a: unknown[]) => void seen.push(a);
    try {
      cap.installConsoleCapture();
      cap.installConsoleCapture();
      console.warn("careful", { n: 1 });
      window.dispatchEvent(new ErrorEvent("error", { message: "bad thing", filename: "app.js", lineno: 3, colno: 9 }));
      const ev = new Event("unhandledrejection") as PromiseRejectionEvent;
      Object.defineProperty(ev, "reason", { value: { code: 7 } });
      window.dispatchEvent(ev);
    } finally {
      console.warn = orig;
      delete window.__pvwConsoleInstalled;
    }
    expect(seen).toEqual([["careful", { n: 1 }]]);
    const texts = cap.getConsoleEntries().map((e) => `${e.level} ${e.text}`);
    expect(texts[0]).toMatch(/^system Console capture started — /);
    expect(texts.slice(1)).toEqual([
      "warn careful { n: 1 }",
      "error Uncaught: bad thing (app.js:3:9)",
      "error Unhandled promise rejection: { code: 7 }",
    ]);
  });
});
