// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConsoleEnv } from "./commands";
import { click, mount, settle, typeInto } from "../test/render";

type Cap = typeof import("../shared/consoleCapture");
type Cmd = typeof import("./commands");
let cap: Cap;
let cmd: Cmd;
let env: ConsoleEnv & { calls: [string, unknown][]; override: "offline" | "slow" | null; crashed: number };

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  cap = await import("../shared/consoleCapture");
  cmd = await import("./commands");
  const e = {
    calls: [] as [string, unknown][],
    override: null as "offline" | "slow" | null,
    crashed: 0,
    storage: localStorage,
    invoke: async (name: string, args: unknown) => {
      e.calls.push([name, args]);
      if (name === "get_changelogs") return [{ version: "4.3.0", content: "x" }];
      if (name === "read_token_file") return { access_token: "ya29.live", refresh_token: "1//r" };
      if (name === "get_ftp_settings") return { host: "h", password: "pw-in-answer" };
      if (name === "plugin:credentials|get_password") return "stored-pw";
      throw "Command " + name + " not found";
    },
    fireCrashTripwire: () => (e.crashed++, true),
    getNetworkOverride: () => e.override,
    setNetworkOverride: (v: "offline" | "slow" | null) => void (e.override = v),
    describeNetworkOverride: () => `override=${e.override}`,
  };
  env = e;
});
afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const texts = () => cap.getConsoleEntries().map((e) => `${e.level}|${e.text}`);
const run = async (...lines: string[]) => {
  for (const l of lines) await cmd.runConsoleCommand(l, env);
};

describe("developer console commands", () => {
  it("answers each command", async () => {
    const table: [string, string[]][] = [
      ["   ", []],
      ["HeLp", ["system|> HeLp", "system|" + cmd.devConsoleHelp]],
      ["?", ["system|> ?", "system|" + cmd.devConsoleHelp]],
      ["get", ["system|> get", "warn|Usage: get <key>"]],
      ["get nothing", ["system|> get nothing", 'system|(no value for "nothing")']],
      ["set k", ["system|> set k", "warn|Usage: set <key> <value>"]],
      ["set greeting hello   big  world", ["system|> set greeting hello   big  world", 'system|Set "greeting"']],
      ["get greeting", ["system|> get greeting", "system|hello big world"]],
      ["keys", ["system|> keys", "system|  greeting (15 chars)"]],
      ["rm greeting", ["system|> rm greeting", 'system|Removed "greeting"']],
      ["rm", ["system|> rm", "warn|Usage: rm <key>"]],
      ["keys", ["system|> keys", "system|localStorage is empty"]],
      ["frobnicate x", ["system|> frobnicate x", 'warn|Unknown command "frobnicate". Type "help".']],
      ["invoke", ["system|> invoke", "warn|Usage: invoke <command> [jsonArgs]"]],
      ["invoke get_changelogs", ["system|> invoke get_changelogs", 'system|invoke(get_changelogs) → [{ version: "4.3.0", content: "x" }]']],
      ["invoke x {bad", ["system|> invoke x {bad", "error|Arguments must be valid JSON: {bad"]],
      ["invoke nope {}", ["system|> invoke nope {}", "error|Command failed: Command nope not found"]],
      ["crash", ["system|> crash"]], // its warning goes through the page console
    ];
    for (const [line, want] of table) {
      cap.clearConsoleHistory();
      vi.spyOn(console, "warn").mockImplementation(() => {});
      await run(line);
      expect(texts(), line).toEqual(want);
    }
    expect(env.calls.map((c) => c[0])).toEqual(["get_changelogs", "nope"]);
    expect(env.calls[0][1]).toEqual({});
    expect(env.crashed).toBe(1);
  });

  it("help lines put every description in column 28", () => {
    const lines = cmd.devConsoleHelp.split("\n");
    expect(lines[0]).toBe("Available commands:");
    for (const l of lines.slice(1, 15)) expect(l.length > 27 && l[26] === " " && l[27] !== " ").toBe(true);
    expect(lines[1]).toBe("  help" + " ".repeat(21) + "Show this list");
  });

  it("test writes one message per level, the error with its stack", async () => {
    for (const l of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, l).mockImplementation(() => {});
    cap.installConsoleCapture();
    cap.clearConsoleHistory();
    await run("test");
    delete window.__pvwConsoleInstalled;
    expect(texts().slice(1)).toEqual([
      "log|test log message", "info|test info message", "warn|test warning message",
      "error|test error message Error: sample stack", "debug|test debug message",
    ]);
    expect(cap.getConsoleEntries()[4].detail).toMatch(/sample stack/);
  });

  it("offline modes, repeats and usage", async () => {
    await run("offline", "OFFLINE", "offline slow", "offline status", "online", "offline weird");
    const t = texts().filter((x) => !x.startsWith("system|> "));
    expect(t[0].startsWith("system|Network override: override=offline\nThe app now believes it has no connection")).toBe(true);
    expect(t[1]).toBe("system|Already there — network override: override=offline");
    expect(t[2]).toMatch(/^system\|Network override: override=slow\nThe app now believes the connection is too slow/);
    expect(t[2].split("\n")).toHaveLength(4);
    expect(t[3]).toBe("system|Network override: override=slow");
    expect(t[4]).toBe("system|Network override cleared — back to the real network state.");
    expect(t[5]).toBe("warn|Usage: offline [on|slow|off|status]");
  });

  it("keeps secrets out of echoes and answers", async () => {
    await run(
      'invoke connect_ftp {"host":"127.0.0.1","user":"u","password":"hunter2","nested":{"client_secret":"cs"}}',
      "invoke connect_ftp {password: hunter3, host: h",
      "invoke read_token_file",
      "invoke get_ftp_settings",
      'invoke plugin:credentials|get_password {"host":"h","user":"u"}',
      "set refresh_token 1//abc",
      "get refresh_token",
    );
    const all = cap.formatConsoleLog();
    for (const secret of ["hunter2", "hunter3", "cs\"", "ya29", "1//", "pw-in-answer", "stored-pw"]) expect(all).not.toContain(secret);
    expect(all).toContain('host":"127.0.0.1"');
    expect(all).toContain("invoke(read_token_file) → (answer not recorded");
    expect(env.calls[0][1]).toEqual({ host: "127.0.0.1", user: "u", password: "hunter2", nested: { client_secret: "cs" } });
    expect(localStorage.getItem("refresh_token")).toBe("1//abc");
  });
});

describe("the screen", () => {
  it("filters, shows counts, runs lines and browses the history", async () => {
    const { DevConsole } = await import("./DevConsole");
    cap.recordConsoleEntry("error", ["bad one"]);
    cap.recordConsoleEntry("system", ["a note"]);
    cap.recordConsoleEntry("log", ["plain"]);
    const m = await mount(<DevConsole env={env} />);
    const rows = () => Array.from(m.container.querySelectorAll(".console-text")).map((r) => r.textContent);
    expect(m.container.querySelector(".console-counts")!.textContent).toBe("3 / 3");
    await click(Array.from(m.container.querySelectorAll(".console-chip")).find((c) => c.textContent === "Logs")!);
    expect(rows()).toEqual(["a note", "plain"]);
    await typeInto(m.container.querySelector(".console-filter"), "PLA");
    expect(rows()).toEqual(["plain"]);
    await typeInto(m.container.querySelector(".console-filter"), "");
    const input = m.container.querySelector(".console-input") as HTMLInputElement;
    expect((m.container.querySelector(".console-run") as HTMLButtonElement).disabled).toBe(true);
    const key = async (k: string) => {
      const { act } = await import("react");
      await act(async () => void input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    };
    for (const l of ["set a 1", "set a 1", "get a"]) {
      await typeInto(input, l);
      await key("Enter");
    }
    await settle(30);
    expect(rows()).toContain("1");
    await key("ArrowUp");
    expect(input.value).toBe("get a");
    await key("ArrowUp");
    expect(input.value).toBe("set a 1"); // stored once
    await key("ArrowUp");
    expect(input.value).toBe("set a 1");
    await key("ArrowDown");
    expect(input.value).toBe("get a");
    await key("ArrowDown");
    expect(input.value).toBe("");
    await typeInto(input, "clear");
    await key("Enter");
    await settle(30);
    expect(m.container.textContent).toContain('No messages captured yet. Use the app, then come back — or type "test" below.');
    m.unmount();
  });
});
