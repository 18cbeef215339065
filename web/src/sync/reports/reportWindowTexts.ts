// What the report window says: its heading and subtitle for each tab and step, the setup table
// of the review step, and the text of a refused send.
import { googleLinkedText, type Diagnostics } from "./diagnostics";
import { isNetworkFailure } from "./reportsClient";

export type ReportTab = "write" | "browse";
export type ReportStep = "write" | "review" | "sent";

export function windowHeading(step: ReportStep, isBug: boolean): string {
  return step === "sent" ? "Report sent" : isBug ? "Report a Problem" : "Request a Feature";
}

export function windowSubtitle(tab: ReportTab, step: ReportStep): string {
  return tab === "browse"
    ? "What's already been reported, and what's being worked on"
    : step === "write"
      ? "Step 1 of 2 — tell us what happened"
      : step === "review"
        ? "Step 2 of 2 — review what gets sent"
        : "Thanks — this is now in the developer's inbox";
}

// A failure to reach the server says that nothing went; the server's own refusal is shown as it is.
export function sendFailureText(message: string): string {
  return isNetworkFailure(message)
    ? "Couldn't reach the server. Check your connection and try again — nothing has been sent yet."
    : message || "The report could not be sent.";
}

export function setupRows(d: Diagnostics): [string, string][] {
  const s = d.logStats;
  const u = d.uploadLog;
  return [
    ["App build", d.appVersion],
    ["Operating system", `${d.osName} ${d.osVersion} (${d.arch})`],
    ["Device", d.deviceModel],
    ["Screen", `${d.screen} · window ${d.viewport}`],
    ["Language / time zone", `${d.locale} · ${d.timezone}`],
    ["Signed in as", d.signedInAs || "not signed in"],
    ["Google Calendar linked", googleLinkedText(d.googleConnected)],
    ["Network", d.online ? "online" : "offline"],
    ["This session", `running for ${d.sessionUptime}`],
    ["Sorter output folder", d.outputFolder || "not set"],
    ["Raw media folder", d.mediaFolder || "not set"],
    ["Install ID", d.machineId],
    [
      "Console log",
      `${s.entries} entries · ${s.errors} errors · ${s.warnings} warnings` + (s.fromEarlierRuns > 0 ? ` · ${s.fromEarlierRuns} from earlier runs` : ""),
    ],
    [
      "Upload tab log",
      u.entries > 0
        ? `${u.entries} entries` + (u.errors > 0 ? ` · ${u.errors} errors` : "") + " — included in the log below"
        : "empty (the Upload tab has not been used)",
    ],
    ["Crash log", d.crashLog.present ? "recorded — included in the log below" : "none recorded"],
  ];
}
