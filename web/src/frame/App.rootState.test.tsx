// @vitest-environment jsdom
// The root's hosted services seen through the whole frame: default folders, the sweep, sign-in
// state, logout, the live socket and the reminder settings.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

const captured = vi.hoisted(() => ({ calendar: null as Record<string, unknown> | null }));
const services = vi.hoisted(() => ({
  openLiveSocket: vi.fn(() => ({ checkSilence: () => {}, close: () => {} })),
  sendReminderSettings: vi.fn(() => Promise.reject(new Error("off"))),
}));
vi.mock("../calendar/CalendarTab", () => ({
  default: (p: Record<string, unknown>) => {
    captured.calendar = p;
    return null;
  },
}));
vi.mock("../sync/liveSocket", () => ({ openLiveSocket: services.openLiveSocket }));
vi.mock("../shared/notifyService", async (orig) => ({
  ...(await orig<typeof import("../shared/notifyService")>()),
  sendReminderSettings: services.sendReminderSettings,
}));

import App from "../App";
import { reloadNetworkOverrideForTests } from "../shared/connectivity";
import { fetchCalendarJson } from "../shared/googleAuth";
import { SyncCache } from "../sync/syncCache";

const LINUX = { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" };
const DOCS = "/home/u/Documents";

interface Options {
  token?: boolean;
  existing?: string[];
  docsFail?: boolean;
  events?: unknown[];
  osType?: string;
  loopback?: Promise<string>;
}

function installBridge(stored: Record<string, unknown>, o: Options = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const data = new Map(Object.entries(stored));
  const dirs = new Set(o.existing ?? []);
  let token = o.token === true;
  window.__LUMENFOLD__ = {
    os: { ...LINUX, osType: o.osType ?? "linux" },
    videoStreamToken: "",
    listen: () => () => {},
    invoke: async (name: string, args: unknown) => {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push([name, a]);
      switch (name) {
        case "plugin:app|version": return "4.3.0";
        case "plugin:store|load": return 1;
        case "plugin:store|get": return data.has(a.key as string) ? [data.get(a.key as string), true] : [null, false];
        case "plugin:store|set": data.set(a.key as string, a.value); return null;
        case "check_token_exists": return token;
        case "fetch_calendar_json": return JSON.stringify(o.events ?? []);
        case "logout_google": token = false; return null;
        case "plugin:os|os_type": return "linux";
        case "sweep_directory_to_trash": return { moved: [], movedCount: 0, movedBytes: 0, failed: [], kept: 0 };
        case "purge_trash_by_age": return { removed: 0, failed: [] };
        case "plugin:path|resolve_directory":
          if (o.docsFail) throw "No home folder";
          return DOCS;
        case "plugin:path|join": return (a.paths as string[]).join("/");
        case "plugin:fs|exists": return dirs.has(a.path as string);
        case "plugin:fs|mkdir": dirs.add(a.path as string); return null;
        case "pair_watch": throw "Watch pairing is only available on iOS";
        case "generate_folders": return a.outputDir;
        case "start_oauth_loopback": return o.loopback;
        case "save_google_token": token = true; return null;
      }
      return null;
    },
  };
  return { calls, data, dirs, named: (n: string) => calls.filter((c) => c[0] === n).map((c) => c[1]) };
}

async function settle(ms = 0) {
  for (let i = 0; i < 5; i++) await act(async () => {});
  if (ms) await act(async () => new Promise((r) => setTimeout(r, ms)));
  for (let i = 0; i < 5; i++) await act(async () => {});
}

describe("the root's hosted services", () => {
  beforeEach(() => {
    localStorage.clear();
    reloadNetworkOverrideForTests();
    captured.calendar = null;
    services.openLiveSocket.mockClear();
    services.sendReminderSettings.mockClear();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    delete window.__LUMENFOLD__;
    vi.restoreAllMocks();
  });

  it("fills only the folders still empty with the created defaults, then sweeps them", async () => {
    localStorage.setItem("sorter_base_output", "/mine/Shoots");
    const b = installBridge({}, { existing: [`${DOCS}/Lumenfold/Shoots`] });
    render(<App />);
    await settle();
    expect(b.named("plugin:fs|mkdir")).toEqual([
      { path: `${DOCS}/Lumenfold/Media`, options: { recursive: true } },
      { path: `${DOCS}/Lumenfold/Trash`, options: { recursive: true } },
    ]);
    expect(localStorage.getItem("sorter_base_output")).toBe("/mine/Shoots");
    expect(localStorage.getItem("sorter_raw_media")).toBe(`${DOCS}/Lumenfold/Media`);
    expect(localStorage.getItem("sorter_trash")).toBe(`${DOCS}/Lumenfold/Trash`);
    const armedAt = b.data.get("cleanupArmedAt");
    expect(typeof armedAt).toBe("number");
    expect(b.named("sweep_directory_to_trash")).toEqual([
      { path: "/mine/Shoots", trashPath: `${DOCS}/Lumenfold/Trash`, maxAgeSecs: 604_800, armedAt },
      { path: `${DOCS}/Lumenfold/Media`, trashPath: `${DOCS}/Lumenfold/Trash`, maxAgeSecs: 604_800, armedAt },
    ]);
  });

  it("leaves the folders as they were when the defaults cannot be made", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("sorter_trash", "/t");
    const b = installBridge({}, { docsFail: true });
    render(<App />);
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to provision default folders:", "No home folder");
    expect(localStorage.getItem("sorter_base_output")).toBeNull();
    expect(localStorage.getItem("sorter_trash")).toBe("/t");
    // without a working folder there is nothing to sweep, but the Trash is still purged
    expect(b.named("sweep_directory_to_trash")).toEqual([]);
    expect(b.named("purge_trash_by_age")).toEqual([{ trashPath: "/t", maxAgeSecs: 604_800 }]);
  });

  it("with no e-mail cached a stored token signs in but opens no live socket and sends no reminders", async () => {
    installBridge({}, { token: true });
    render(<App />);
    await settle();
    expect(screen.getByText("Logout", { exact: false })).toBeTruthy();
    expect(captured.calendar!.tokenExists).toBe(true);
    expect(services.openLiveSocket).not.toHaveBeenCalled();
    expect(services.sendReminderSettings).not.toHaveBeenCalled();
  });

  it("with an e-mail cached it sets the stores' user, opens the socket and sends the reminders as stored", async () => {
    localStorage.setItem("user_email_cache", "ann@example.com");
    installBridge({ reminderMinutes: 45, notesReminderTime: 7 }, { token: true });
    render(<App />);
    await settle();
    expect(SyncCache.userEmail).toBe("ann@example.com");
    expect(services.openLiveSocket).toHaveBeenCalledOnce();
    expect(services.openLiveSocket.mock.calls[0]).toMatchObject([{ email: "ann@example.com", os: "linux" }]);
    expect(services.sendReminderSettings).toHaveBeenCalledOnce();
    const [email, , reminders] = services.sendReminderSettings.mock.calls[0] as unknown as [string, string, Record<string, unknown>];
    expect(email).toBe("ann@example.com");
    expect(reminders).toMatchObject({ reminderMinutes: 45, notesReminderTime: "20:00", remindersEnabled: true });
  });

  it("logout empties the events and upload statuses at once but keeps the cached listing", async () => {
    localStorage.setItem("user_email_cache", "ann@example.com");
    localStorage.setItem("cached_upload_statuses", JSON.stringify({ e1: { floorPlan: true, matterport: null } }));
    const events = [{ id: "e1", summary: "Shoot", tags: ["Floor Plan"] }];
    const b = installBridge({}, { token: true, events });
    render(<App />);
    await settle(80);
    expect(captured.calendar!.calEvents).toEqual(events);
    expect(JSON.parse(localStorage.getItem("cached_cal_events")!)).toEqual(events);
    fireEvent.click(screen.getByText("Logout", { exact: false }));
    await settle();
    expect(b.named("logout_google")).toHaveLength(1);
    expect(captured.calendar!.tokenExists).toBe(false);
    expect(captured.calendar!.calEvents).toEqual([]);
    expect(captured.calendar!.uploadStatuses).toEqual({});
    expect(JSON.parse(localStorage.getItem("cached_cal_events")!)).toEqual(events);
    const pairing = JSON.parse(b.named("pair_watch")[0].payload as string);
    expect(pairing).toMatchObject({ clearGoogleToken: true, accessToken: null });
    expect(screen.getByText("Sign in", { exact: false })).toBeTruthy();
  });

  it("the header's sign-in reads Authorizing... while the browser is out, then welcomes the user with Logout", async () => {
    let redirect!: (target: string) => void;
    const loopback = new Promise<string>((r) => (redirect = r));
    const b = installBridge({}, { loopback });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByText("Sign in", { exact: false }));
    await settle();
    const waiting = screen.getByText("Authorizing...", { exact: false }).closest("button") as HTMLButtonElement;
    expect(waiting.disabled).toBe(true);
    expect(b.named("start_oauth_loopback")[0].authUrl).toMatch(/\/auth\/google\?user=[0-9a-f-]{36}&flow=loopback$/);
    redirect("/?token=r1&access=a1&email=ann%40example.com&firstName=Ann&lastName=Lee");
    await settle(80);
    expect(b.named("save_google_token")).toEqual([{ refresh: "r1", access: "a1" }]);
    expect(screen.getByText("Welcome Ann Lee")).toBeTruthy();
    expect(screen.getByText("Logout", { exact: false })).toBeTruthy();
    expect(captured.calendar!.tokenExists).toBe(true);
    // the new sign-in lists the shown week
    expect(b.named("fetch_calendar_json")).toHaveLength(1);
  });

  it("a session that a screen's own listing finds revoked signs the header out", async () => {
    localStorage.setItem("user_first_name", "Ann");
    const b = installBridge({}, { token: true });
    render(<App />);
    await settle(80);
    expect(screen.getByText("Logout", { exact: false })).toBeTruthy();
    const shell = window.__LUMENFOLD__!;
    window.__LUMENFOLD__ = {
      ...shell,
      invoke: async (name: string, args: unknown) => {
        if (name === "fetch_calendar_json") throw "GOOGLE_AUTH_REVOKED";
        if (name === "read_token_file") return JSON.stringify([{ token: { refresh_token: "r" } }]);
        // the core's renewal, refused by Google with invalid_grant
        if (name === "refresh_google_token") throw "GOOGLE_AUTH_REVOKED: A fresh sign-in is required.";
        return shell.invoke(name, args);
      },
    };
    await act(async () => {
      await expect(fetchCalendarJson("2026-06-07", "2026-06-13")).rejects.toThrow("Session expired. Please sign in again.");
    });
    await settle();
    expect(b.named("logout_google")).toHaveLength(1);
    expect(screen.queryByText("Logout", { exact: false })).toBeNull();
    expect(screen.getByText("Sign in", { exact: false })).toBeTruthy();
    expect(captured.calendar!.sessionExpired).toBe(true);
  });

  it("the Folders tab runs on the stored folder, the folder options and today's listing", async () => {
    localStorage.setItem("last_active_tab", "generator");
    const today = new Date();
    const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
    const event = {
      id: "e1", summary: "Ann Lee", date: day, time: "9:00am", endTime: "", location: "9 Park, Irving", tags: ["Aerials"],
      description: "PHOTOG ONLY", recurrence: null, recurringEventId: null, startTimestamp: 0,
    };
    const b = installBridge({ lastFolder: "/mine/Shoots", autoVideos: false }, { token: true, osType: "ios", events: [event] });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByText("Sync to Device"));
    await settle();
    expect(b.named("fetch_calendar_json")).toContainEqual({ start: day, end: day });
    const [m, d, y] = [today.getMonth() + 1, today.getDate(), String(today.getFullYear()).slice(-2)];
    expect(b.named("generate_folders")).toEqual([
      { outputDir: `/mine/Shoots/${m}-${d}-${y}/1_9am_9_Park_AnnLee__AERIAL`, includeExtras: true, autoCreateAerials: true, autoCreateVideos: false },
    ]);
    expect(document.querySelector(".generator-result-list")!.textContent).toBe(`${m}-${d}-${y} / 1_9am_9_Park_AnnLee`);
  });
});
