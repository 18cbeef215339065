import { describe, expect, it } from "vitest";
import type { Diagnostics } from "./diagnostics";
import { newReportOf, type DraftValues } from "./reportForm";
import { sendFailureText, setupRows, windowHeading, windowSubtitle } from "./reportWindowTexts";

function sample(over: Partial<Diagnostics> = {}): Diagnostics {
  return {
    appVersion: "106263", osName: "linux", osVersion: "6.1", arch: "x86_64", deviceModel: "linux · 8 cores", machineId: "m-1",
    signedInAs: "ann@example.com", googleConnected: true, locale: "en-US", timezone: "America/Chicago", screen: "1920×1080 @1x",
    viewport: "1280×800", userAgent: "UA", online: true, sessionUptime: "5m 2s", outputFolder: "/out", mediaFolder: null,
    logStats: { entries: 12, dropped: 0, fromEarlierRuns: 0, errors: 2, warnings: 1, persistedTo: "/cfg/console-history.jsonl" },
    crashLog: { present: false, chars: 0 }, uploadLog: { entries: 0, errors: 0 }, storageKeys: [], collectedAt: "2026-12-15T16:00:00.000Z",
    ...over,
  };
}

describe("the review's setup table", () => {
  it("names every fact in order", () => {
    expect(setupRows(sample())).toEqual([
      ["App build", "106263"],
      ["Operating system", "linux 6.1 (x86_64)"],
      ["Device", "linux · 8 cores"],
      ["Screen", "1920×1080 @1x · window 1280×800"],
      ["Language / time zone", "en-US · America/Chicago"],
      ["Signed in as", "ann@example.com"],
      ["Google Calendar linked", "yes"],
      ["Network", "online"],
      ["This session", "running for 5m 2s"],
      ["Sorter output folder", "/out"],
      ["Raw media folder", "not set"],
      ["Install ID", "m-1"],
      ["Console log", "12 entries · 2 errors · 1 warnings"],
      ["Upload tab log", "empty (the Upload tab has not been used)"],
      ["Crash log", "none recorded"],
    ]);
  });

  const row = (d: Diagnostics, name: string) => setupRows(d).find(([k]) => k === name)?.[1];
  it.each<[string, Partial<Diagnostics>, string, string]>([
    ["signed out", { signedInAs: null }, "Signed in as", "not signed in"],
    ["Google unknown", { googleConnected: null }, "Google Calendar linked", "unknown"],
    ["Google unlinked", { googleConnected: false }, "Google Calendar linked", "no"],
    ["offline", { online: false }, "Network", "offline"],
    ["no output folder", { outputFolder: "" }, "Sorter output folder", "not set"],
    ["a media folder", { mediaFolder: "/raw" }, "Raw media folder", "/raw"],
    ["entries from earlier runs", { logStats: { ...sample().logStats, fromEarlierRuns: 4 } }, "Console log", "12 entries · 2 errors · 1 warnings · 4 from earlier runs"],
    ["an upload log without errors", { uploadLog: { entries: 3, errors: 0 } }, "Upload tab log", "3 entries — included in the log below"],
    ["an upload log with errors", { uploadLog: { entries: 3, errors: 1 } }, "Upload tab log", "3 entries · 1 errors — included in the log below"],
    ["a crash", { crashLog: { present: true, chars: 10 } }, "Crash log", "recorded — included in the log below"],
  ])("%s", (_what, over, name, text) => {
    expect(row(sample(over), name)).toBe(text);
  });
});

describe("the window's texts", () => {
  it.each<[Parameters<typeof windowSubtitle>[0], Parameters<typeof windowSubtitle>[1], boolean, string, string]>([
    ["write", "write", true, "Report a Problem", "Step 1 of 2 — tell us what happened"],
    ["write", "review", false, "Request a Feature", "Step 2 of 2 — review what gets sent"],
    ["write", "sent", false, "Report sent", "Thanks — this is now in the developer's inbox"],
    ["browse", "sent", true, "Report sent", "What's already been reported, and what's being worked on"],
    ["browse", "write", false, "Request a Feature", "What's already been reported, and what's being worked on"],
  ])("on %s at %s (bug %s): %j, %j", (tab, step, isBug, heading, subtitle) => {
    expect(windowHeading(step, isBug)).toBe(heading);
    expect(windowSubtitle(tab, step)).toBe(subtitle);
  });

  it.each([
    ["Failed to fetch", "Couldn't reach the server. Check your connection and try again — nothing has been sent yet."],
    ["NetworkError when attempting to fetch resource.", "Couldn't reach the server. Check your connection and try again — nothing has been sent yet."],
    ["Load failed", "Couldn't reach the server. Check your connection and try again — nothing has been sent yet."],
    ["Title too short", "Title too short"],
    ["", "The report could not be sent."],
  ])("a send refused with %j says %j", (message, text) => {
    expect(sendFailureText(message)).toBe(text);
  });
});

describe("the report as sent", () => {
  const draft: DraftValues = {
    kind: "bug", title: "  Upload stalls ", body: " It stops. ", steps: "   ", expected: " a list ", actual: "", severity: "high", contact: " ", files: [],
  };
  const gathered = { diagnostics: null, bundle: "log" };
  it.each<[string, Partial<DraftValues>, Record<string, unknown>]>([
    ["a bug keeps its details, trimmed, and drops the blank ones", {},
      { kind: "bug", title: "Upload stalls", body: "It stops.", steps: undefined, expected: "a list", actual: undefined, severity: "high", contactEmail: undefined }],
    ["a feature request drops the bug's details", { kind: "feature", steps: " use it ", contact: " ann@example.com " },
      { kind: "feature", steps: "use it", expected: undefined, actual: undefined, severity: undefined, contactEmail: "ann@example.com" }],
  ])("%s", (_what, over, want) => {
    const r = newReportOf({ ...draft, ...over }, gathered);
    expect(r).toMatchObject(want);
    expect(r.log).toBe("log");
    expect(r.diagnostics).toBeNull();
  });
});
