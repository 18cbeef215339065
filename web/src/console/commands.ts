// The developer console's command line: parsing, the fixed set of commands, and keeping secrets
// out of what it records.
import {
  clearConsoleHistory,
  formatConsoleValue,
  getConsoleEntries,
  getConsoleHistoryPath,
  getDroppedConsoleCount,
  isConsoleHistoryPersisted,
  recordConsoleEntry,
} from "../shared/consoleCapture";
import { fireCrashTripwire } from "../shared/crashTripwire";
import { describeNetworkOverride, getNetworkOverride, setNetworkOverride, type NetworkOverride } from "../shared/connectivity";
import { invoke } from "../shared/bridge";
import { isSecretKey, MASK, maskSecrets } from "../shared/secretMask";

export interface ConsoleEnv {
  invoke: (name: string, args: unknown) => Promise<unknown>;
  storage: Storage;
  fireCrashTripwire: () => boolean;
  getNetworkOverride: () => NetworkOverride;
  setNetworkOverride: (v: NetworkOverride) => void;
  describeNetworkOverride: () => string;
}

export const defaultConsoleEnv = (): ConsoleEnv => ({
  invoke: (n, a) => invoke(n, a as Record<string, unknown>),
  storage: localStorage,
  fireCrashTripwire,
  getNetworkOverride,
  setNetworkOverride,
  describeNetworkOverride,
});

// ---- secrets ------------------------------------------------------------------------------------
// Commands whose whole answer is a credential.
const SECRET_ANSWERS = new Set(["read_token_file", "get_google_credentials", "plugin:credentials|get_password"]);

// Masks `"key": value` and `key=value` forms of secret keys in text that is not valid JSON.
function maskText(text: string): string {
  return text.replace(/("?)([A-Za-z_][\w-]*)\1(\s*[:=]\s*)("(?:[^"\\]|\\.)*"|[^\s,}]+)/g, (all, q, key, sep, val) =>
    isSecretKey(key) ? `${q}${key}${q}${sep}${val.startsWith('"') ? `"${MASK}"` : MASK}` : all,
  );
}

// The command line as it may be recorded.
export function maskCommandLine(line: string): string {
  const words = line.trim().split(/\s+/);
  const cmd = (words[0] ?? "").toLowerCase();
  if (cmd === "invoke" && words.length > 2) {
    const m = /^(\s*\S+\s+\S+\s+)([\s\S]*)$/.exec(line.trim())!;
    try {
      return m[1] + JSON.stringify(maskSecrets(JSON.parse(m[2].trim())));
    } catch {
      return m[1] + maskText(m[2]);
    }
  }
  if (cmd === "set" && words.length > 2 && isSecretKey(words[1])) return `${words[0]} ${words[1]} ${MASK}`;
  return maskText(line.trim());
}

// ---- help ---------------------------------------------------------------------------------------
const col = (form: string, text: string) => "  " + form.padEnd(25) + text;
export const devConsoleHelp = [
  "Available commands:",
  col("help", "Show this list"),
  col("clear", "Clear the buffer"),
  col("test", "Emit one message at each level"),
  col("crash", "Crash the app on purpose, to test the crash screen"),
  col("info", "App / platform info"),
  col("keys", "List localStorage keys"),
  col("get <key>", "Read a localStorage value"),
  col("set <key> <value>", "Write a localStorage value"),
  col("rm <key>", "Remove a localStorage value"),
  col("invoke <cmd> [json]", "Call a command of the core with JSON arguments, e.g. invoke get_changelogs"),
  col("probe", "Dump why the UI is unresponsive (see the freeze bug)"),
  col("offline [on|slow|off]", "Force offline mode; no argument means on, 'slow' fakes a poor"),
  " ".repeat(27) + "connection, 'off' (or `online`) restores the real one. Sticks",
  " ".repeat(27) + "across restarts until cleared.",
  "",
  "Evaluating script text is not available: the content security policy forbids it.",
].join("\n");

// ---- probe --------------------------------------------------------------------------------------
function describeElement(el: Element | null): string {
  if (!el) return "none";
  let s = el.tagName.toLowerCase();
  if (el.classList.length) s += "." + Array.from(el.classList).join(".");
  const cs = getComputedStyle(el);
  return `${s} [op=${cs.opacity} pe=${cs.pointerEvents} z=${cs.zIndex}]`;
}

function probeText(storage: Storage): string {
  const row = (label: string, value: string) => label.padEnd(17) + " " + value;
  const centre = typeof document.elementFromPoint === "function" ? document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2) : null;
  const overlays = Array.from(document.getElementsByClassName("calendar-modal-overlay"));
  let ov = String(overlays.length);
  if (overlays.length) ov += " -> " + overlays.map((o) => `${o.getAttribute("data-modal-state") ?? "?"} ${describeElement(o)}`).join("; ");
  const cards = Array.from(document.getElementsByClassName("event-card"));
  const none = cards.filter((c) => getComputedStyle(c).pointerEvents === "none").length;
  const clear = cards.filter((c) => getComputedStyle(c).opacity === "0").length;
  return [
    "--- probe ---",
    row("hit at centre:", describeElement(centre)),
    row("modal overlays:", ov),
    row("event cards:", `${cards.length} total, ${none} pointer-events:none, ${clear} opacity:0`),
    row("selected_event:", storage.getItem("calendar_selected_event") ? "SET" : "empty"),
    row("is_editing:", storage.getItem("calendar_is_editing") ?? "unset"),
    row("map_prompt:", storage.getItem("calendar_map_prompt") ? "SET" : "empty"),
    row("html transform:", document.documentElement.style.transform || "(none)"),
    row("visibility:", document.visibilityState),
  ].join("\n");
}

// ---- running ------------------------------------------------------------------------------------
const sys = (text: string) => recordConsoleEntry("system", [text]);
const warn = (text: string) => recordConsoleEntry("warn", [text]);
const failText = (e: unknown) =>
  e && typeof e === "object" && "message" in e && (e as { message?: unknown }).message ? String((e as Error).message) : String(e);

export async function runConsoleCommand(rawLine: string, env: ConsoleEnv = defaultConsoleEnv()): Promise<void> {
  const line = rawLine.trim();
  if (line === "") return;
  sys("> " + maskCommandLine(line));
  const words = line.split(/\s+/);
  const cmd = words[0].toLowerCase();
  const arg = words.slice(1).join(" ");
  try {
    switch (cmd) {
      case "help":
      case "?":
        return sys(devConsoleHelp);
      case "clear":
      case "cls":
        return clearConsoleHistory();
      case "test":
        console.log("test log message");
        console.info("test info message");
        console.warn("test warning message");
        console.error("test error message", new Error("sample stack"));
        console.debug("test debug message");
        return;
      case "crash":
        console.warn("Crashing on purpose — the crash screen should appear. Use Restart App to come back.");
        if (!env.fireCrashTripwire()) console.error("Nothing to crash: the crash tripwire is not mounted.");
        return;
      case "info": {
        const path = isConsoleHistoryPersisted() ? await getConsoleHistoryPath() : "not saved (memory only)";
        const dropped = getDroppedConsoleCount();
        return sys(
          [
            "URL: " + location.href,
            "History: " + path,
            "UA: " + navigator.userAgent,
            `Screen: ${window.screen?.width ?? 0}x${window.screen?.height ?? 0} @${window.devicePixelRatio}x`,
            "Online: " + String(navigator.onLine),
            "Network override: " + env.describeNetworkOverride(),
            "Entries: " + getConsoleEntries().length + (dropped ? ` (+${dropped} dropped)` : ""),
          ].join("\n"),
        );
      }
      case "keys": {
        const lines: string[] = [];
        for (let i = 0; i < env.storage.length; i++) {
          const k = env.storage.key(i)!;
          lines.push(`  ${k} (${(env.storage.getItem(k) ?? "").length} chars)`);
        }
        return sys(lines.length ? lines.join("\n") : "localStorage is empty");
      }
      case "get": {
        if (!arg) return warn("Usage: get <key>");
        const v = env.storage.getItem(arg);
        if (v === null) return sys(`(no value for "${arg}")`);
        return sys(isSecretKey(arg) ? MASK : v);
      }
      case "set": {
        const m = /^(\S+) (.+)$/.exec(arg);
        if (!m) return warn("Usage: set <key> <value>");
        env.storage.setItem(m[1], m[2]);
        return sys(`Set "${m[1]}"`);
      }
      case "rm":
        if (!arg) return warn("Usage: rm <key>");
        env.storage.removeItem(arg);
        return sys(`Removed "${arg}"`);
      case "invoke": {
        const name = words[1];
        if (!name) return warn("Usage: invoke <command> [jsonArgs]");
        const rest = words.slice(2).join(" ").trim();
        let args: unknown = {};
        if (rest) {
          try {
            args = JSON.parse(line.replace(/^\s*\S+\s+\S+\s*/, "").trim());
          } catch {
            return recordConsoleEntry("error", ["Arguments must be valid JSON: " + maskText(rest)]);
          }
        }
        const answer = await env.invoke(name, args);
        if (SECRET_ANSWERS.has(name)) return sys(`invoke(${name}) → (answer not recorded: it holds credentials)`);
        return sys(`invoke(${name}) → ` + formatConsoleValue(maskSecrets(answer)));
      }
      case "probe":
        return sys(probeText(env.storage));
      case "offline":
      case "online":
        return runOffline(cmd === "online" ? "off" : arg.toLowerCase() || "on", env);
      default:
        return warn(`Unknown command "${words[0]}". Type "help".`);
    }
  } catch (e) {
    recordConsoleEntry("error", ["Command failed: " + failText(e)]);
  }
}

function runOffline(word: string, env: ConsoleEnv): void {
  let mode: NetworkOverride;
  if (word === "on" || word === "offline") mode = "offline";
  else if (word === "slow") mode = "slow";
  else if (word === "off" || word === "normal") mode = null;
  else if (word === "status") return sys("Network override: " + env.describeNetworkOverride());
  else return warn("Usage: offline [on|slow|off|status]");
  if (env.getNetworkOverride() === mode) return sys("Already there — network override: " + env.describeNetworkOverride());
  env.setNetworkOverride(mode);
  if (mode === null) return sys("Network override cleared — back to the real network state.");
  sys(
    [
      "Network override: " + env.describeNetworkOverride(),
      mode === "offline"
        ? "The app now believes it has no connection: offline mode is on (on desktop too), the calendar serves cached events."
        : "The app now believes the connection is too slow to use: offline mode is on, but everything that gates on having a connection still runs.",
      "Real requests are NOT blocked — turn Wi-Fi off for that.",
      'Run "offline off" to go back to normal. This survives a restart.',
    ].join("\n"),
  );
}
