// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CONFIG_DIR, makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { tokenFileText } from "../../test/fakeAccount";
import { buildDiagnosticBundle, collectDiagnostics, formatDiagnosticBundle, uptimeText, type Diagnostics } from "./diagnostics";

const RULE = "=".repeat(72);

function sample(over: Partial<Diagnostics> = {}): Diagnostics {
  return {
    appVersion: "106263", osName: "linux", osVersion: "6.1", arch: "x86_64", deviceModel: "linux · 8 cores", machineId: "m-1",
    signedInAs: "ann@example.com", googleConnected: true, locale: "en-US", timezone: "America/Chicago", screen: "1920×1080 @1x",
    viewport: "1280×800", userAgent: "UA", online: true, sessionUptime: "5m 2s", outputFolder: "/out", mediaFolder: null,
    logStats: { entries: 12, dropped: 0, fromEarlierRuns: 3, errors: 2, warnings: 1, persistedTo: "/cfg/console-history.jsonl" },
    crashLog: { present: false, chars: 0 }, uploadLog: { entries: 0, errors: 0 }, storageKeys: ["a", "b"],
    collectedAt: "2026-12-15T16:00:00.000Z",
    ...over,
  };
}

describe("the bundle's layout", () => {
  it("writes the header, the sections and the console export in order", () => {
    const text = formatDiagnosticBundle(sample(), {
      crashText: "",
      uploadLog: [{ timestamp: "10:00:01", message: "Connected", type: "success" }, { timestamp: "10:00:02", message: "Refused", type: "error" }],
      consoleText: "Lumenfold console log — x\n0 entries",
    });
    expect(text.split("\n")).toEqual([
      RULE, "LUMENFOLD DIAGNOSTIC BUNDLE", RULE,
      "Collected:      2026-12-15T16:00:00.000Z",
      "Build:          106263 (linux 6.1, x86_64)",
      "Device:         linux · 8 cores",
      "Machine ID:     m-1",
      "Signed in as:   ann@example.com",
      "Google linked:  yes",
      "Locale / TZ:    en-US / America/Chicago",
      "Screen:         1920×1080 @1x  ·  viewport 1280×800",
      "Online:         true  ·  session up 5m 2s",
      "Output folder:  /out",
      "Media folder:   (not set)",
      "Log history:    /cfg/console-history.jsonl",
      "Console:        12 entries · 2 errors · 1 warnings · 3 from earlier runs",
      "Upload tab:     0 log entries · 0 errors",
      "localStorage:   a, b",
      "",
      RULE, "FRONTEND CRASH LOG — none recorded", RULE, "",
      RULE, "UPLOAD TAB LOG (2 entries)", RULE, "[10:00:01] SUCCESS: Connected", "[10:00:02] ERROR: Refused", "",
      RULE, "CONSOLE LOG", RULE, "Lumenfold console log — x", "0 entries",
    ]);
  });

  it.each([
    ["signed out, unknown link, dropped entries, no keys", sample({ signedInAs: null, googleConnected: null, storageKeys: [], logStats: { ...sample().logStats, dropped: 4 } }),
      ["Signed in as:   (not signed in)", "Google linked:  unknown", "localStorage:   (empty)", "Console:        12 entries · 2 errors · 1 warnings · 3 from earlier runs · 4 dropped"]],
    ["not linked", sample({ googleConnected: false }), ["Google linked:  no"]],
  ])("%s", (_n, d, lines) => {
    const text = formatDiagnosticBundle(d, { crashText: "", uploadLog: [], consoleText: "" }).split("\n");
    for (const l of lines) expect(text).toContain(l);
    expect(text).toContain("UPLOAD TAB LOG — empty (the Upload tab has not been used)");
  });

  it("carries a recorded crash under its own heading", () => {
    const text = formatDiagnosticBundle(sample(), { crashText: "[t] boom\nstack", uploadLog: [], consoleText: "" });
    expect(text).toContain([RULE, "FRONTEND CRASH LOG (frontend_crashes.log)", RULE, "[t] boom\nstack", ""].join("\n"));
  });

  it.each([
    [0, "0s"], [59_999, "59s"], [60_000, "1m 0s"], [3_599_000, "59m 59s"], [3_600_000, "1h 0m"], [7_384_000, "2h 3m"],
  ])("uptime of %d ms reads %s", (ms, want) => {
    expect(uptimeText(ms)).toBe(want);
  });
});

describe("gathering and the finished bundle", () => {
  let shell: FakeShell;
  const secrets = { refresh: "1//e2e-refresh-abcdef", access: "ya29.access-abcdef", client: "client-secret-xyz", password: "ftp-pass-42", stream: "stream-token-777" };

  beforeEach(() => {
    shell = makeFakeShell();
    shell.videoStreamToken = secrets.stream;
    shell.handlers.set("get_app_version", () => "106263");
    shell.handlers.set("check_token_exists", () => true);
    shell.handlers.set("read_token_file", () => tokenFileText(secrets.refresh, secrets.access));
    shell.handlers.set("get_google_credentials", () => ["client-id", secrets.client]);
    shell.handlers.set("plugin:credentials|get_password", (a) => (a.host === "ftp.example" && a.user === "anna" ? secrets.password : null));
    shell.handlers.set("redact_build_secrets", (a) => String(a.text).split("CENSUS-KEY-1").join("[redacted]"));
    window.__LUMENFOLD__ = shell;
    localStorage.setItem("machine_id", "m-42");
    localStorage.setItem("user_email_cache", "ann@example.com");
    localStorage.setItem("uploadTab_connection", JSON.stringify({ host: "ftp.example", port: 21, tlsMode: "plain", username: "anna" }));
  });
  afterEach(() => {
    delete window.__LUMENFOLD__;
    localStorage.clear();
  });

  it("looks up what the props leave open and counts the logs", async () => {
    localStorage.setItem("uploadTab_logs", JSON.stringify([
      { timestamp: "1", message: "a", type: "info" }, { timestamp: "2", message: "b", type: "error" }, { timestamp: "3", type: "error" },
    ]));
    shell.files.set(`${CONFIG_DIR}/frontend_crashes.log`, "x".repeat(60_010));
    const d = await collectDiagnostics("Loading...", "your computer", "/out", undefined);
    expect(d).toMatchObject({
      appVersion: "106263", osName: "linux", osVersion: "6", arch: "x86_64", machineId: "m-42", signedInAs: "ann@example.com",
      googleConnected: true, outputFolder: "/out", mediaFolder: null, uploadLog: { entries: 2, errors: 1 },
      crashLog: { present: true, chars: 60_000 + "…[earlier crashes trimmed]\n".length },
    });
    expect(d.storageKeys).toEqual(["machine_id", "uploadTab_connection", "uploadTab_logs", "user_email_cache"]);
    expect(d.logStats.persistedTo).toBe("memory only (not saved)");
    const given = await collectDiagnostics("2.0.1", "macOS", null, null);
    expect([given.appVersion, given.osName]).toEqual(["2.0.1", "macOS"]);
  });

  it("falls back to unknown when the core cannot answer", async () => {
    shell.handlers.set("get_app_version", () => {
      throw "no";
    });
    shell.handlers.set("check_token_exists", () => {
      throw "no";
    });
    localStorage.removeItem("machine_id");
    const d = await collectDiagnostics("", "", null, null);
    expect([d.appVersion, d.googleConnected, d.machineId]).toEqual(["unknown", null, "unknown"]);
    expect(localStorage.getItem("machine_id")).toBeNull();
  });

  it("a signed-in run's bundle holds no token, secret, key or password", async () => {
    const leaky = [
      `token ${secrets.refresh} access ${secrets.access}`, `creds ${secrets.client}`, `ftp login ${secrets.password}`,
      `stream ?token=${secrets.stream}`, "census answered key=CENSUS-KEY-1",
    ];
    localStorage.setItem("uploadTab_logs", JSON.stringify([{ timestamp: "1", message: leaky[2], type: "info" }]));
    shell.files.set(`${CONFIG_DIR}/frontend_crashes.log`, leaky.join("\n"));
    const d = await collectDiagnostics("", "", null, null);
    const bundle = await buildDiagnosticBundle(d);
    expect(bundle).toContain("FRONTEND CRASH LOG (frontend_crashes.log)");
    for (const s of [...Object.values(secrets), "CENSUS-KEY-1"]) expect(bundle).not.toContain(s);
    expect(bundle).toContain("creds [redacted]");
  });

  it("a machine with no crash log says so", async () => {
    const bundle = await buildDiagnosticBundle(await collectDiagnostics("1", "linux", null, null));
    expect(bundle).toContain("FRONTEND CRASH LOG — none recorded");
  });
});
