// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import App from "../App";
import { reloadNetworkOverrideForTests, setNetworkOverride } from "../shared/connectivity";
import { SyncCache } from "../sync/syncCache";
import { reportUnreadStore } from "../sync/reports/reportUnreadStore";
import { uploadSession } from "../upload/uploadSession";

const LINUX = { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" };

function installBridge(stored: Record<string, unknown>, osType = "linux", version: unknown = "4.3.0") {
  const calls: string[] = [];
  const data = new Map(Object.entries(stored));
  let releaseGet: (() => void) | null = null;
  const gate = { hold: false };
  window.__LUMENFOLD__ = {
    os: { ...LINUX, osType },
    videoStreamToken: "",
    listen: () => () => {},
    invoke: async (name: string, args: unknown) => {
      calls.push(name);
      const a = args as Record<string, unknown>;
      if (name === "plugin:app|version") return version instanceof Error ? Promise.reject("no app module") : version;
      if (name === "plugin:store|load") return 1;
      if (name === "plugin:store|get") {
        if (gate.hold) await new Promise<void>((r) => (releaseGet = r));
        const k = a.key as string;
        return data.has(k) ? [data.get(k), true] : [null, false];
      }
      if (name === "plugin:store|set") {
        data.set(a.key as string, a.value);
        return null;
      }
      if (name === "check_token_exists") return false;
      if (name === "plugin:path|resolve_directory") return "/home/u/Documents";
      if (name === "plugin:path|join") return (a.paths as string[]).join("/");
      if (name === "plugin:fs|exists") return true;
      return null;
    },
  };
  return { calls, data, gate, release: () => releaseGet?.() };
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const activeTab = () => document.querySelector(".app-card[data-active-tab]")!.getAttribute("data-active-tab");

describe("App", () => {
  beforeEach(() => {
    localStorage.clear();
    reloadNetworkOverrideForTests();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)");
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    delete window.__LUMENFOLD__;
    vi.restoreAllMocks();
    setNetworkOverride(null);
  });

  it("lays out the desktop on Linux despite the phone user agent and switches tabs", async () => {
    const b = installBridge({ defaultTab: "generator", darkMode: "true" });
    render(<App />);
    await settle();
    expect(document.querySelector(".app-frame")!.getAttribute("data-layout")).toBe("desktop");
    expect(document.querySelector(".desktop-sidebar")).not.toBeNull();
    expect(document.querySelector(".mobile-nav")).toBeNull();
    expect(document.querySelector(".app-header h1")!.textContent).toBe("Lumenfold v4.3.0");
    // stored "generator" opens Files on the desktop, mirrored for the next start
    expect(activeTab()).toBe("sorter");
    expect(localStorage.getItem("default_startup_tab")).toBe("sorter");
    // a text "true" keeps the light theme
    expect((document.querySelector(".app-frame") as HTMLElement).style.background).toBe("rgb(255, 255, 255)");
    fireEvent.click(screen.getByTitle("Upload"));
    expect(activeTab()).toBe("upload");
    expect(localStorage.getItem("last_active_tab")).toBe("upload");
    expect(b.data.get("numberVideosInOrder")).toBe(true);
  });

  it.each([
    // the shell's start value, the stored choice, the frame's colour before and after the read
    [true, true, "rgb(30, 30, 30)", "rgb(30, 30, 30)"],
    [false, false, "rgb(255, 255, 255)", "rgb(255, 255, 255)"],
    [undefined, undefined, "rgb(255, 255, 255)", "rgb(255, 255, 255)"],
  ])("starts in the shell's stored theme (%s, stored %s) before the settings are read", async (start, stored, first, loaded) => {
    const b = installBridge(stored === undefined ? {} : { darkMode: stored });
    window.__LUMENFOLD__!.startDarkMode = start;
    b.gate.hold = true;
    render(<App />);
    const frame = () => (document.querySelector(".app-frame") as HTMLElement).style.background;
    expect(frame()).toBe(first);
    b.gate.hold = false;
    b.release();
    await settle();
    expect(document.querySelector(".app-frame")!.getAttribute("data-settings-loaded")).toBe("true");
    expect(frame()).toBe(loaded);
  });

  it("sends Files and Upload back to Calendar under an offline override", async () => {
    installBridge({});
    render(<App />);
    await settle();
    fireEvent.click(screen.getByTitle("Upload"));
    expect(activeTab()).toBe("upload");
    await act(async () => setNetworkOverride("offline"));
    expect(activeTab()).toBe("calendar");
    fireEvent.click(screen.getByTitle("Files"));
    expect(activeTab()).toBe("calendar");
    fireEvent.click(screen.getByTitle("Sync"));
    expect(activeTab()).toBe("sync");
    await act(async () => setNetworkOverride(null));
    fireEvent.click(screen.getByTitle("Files"));
    expect(activeTab()).toBe("sorter");
  });

  it("keeps the tab the user chose before the store answered", async () => {
    const b = installBridge({ defaultTab: "settings" });
    b.gate.hold = true;
    render(<App />);
    await settle();
    fireEvent.click(screen.getByTitle("Sync"));
    b.gate.hold = false;
    for (let i = 0; i < 30; i++) {
      b.release();
      await settle();
    }
    expect(document.querySelector(".app-frame")!.getAttribute("data-settings-loaded")).toBe("true");
    expect(activeTab()).toBe("sync");
    expect(localStorage.getItem("default_startup_tab")).toBe("settings");
  });

  it("shows the mobile layout with last tab mapped, and ?.?.? when the version fails", async () => {
    localStorage.setItem("last_active_tab", "sorter");
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({}, "ios", new Error("x"));
    render(<App />);
    await settle();
    expect(document.querySelector(".app-frame")!.getAttribute("data-layout")).toBe("mobile");
    expect(activeTab()).toBe("generator");
    expect(document.querySelector(".app-version")!.textContent).toBe("v?.?.?");
    await act(async () => setNetworkOverride("slow"));
    expect(activeTab()).toBe("calendar");
    const folders = document.querySelector('.mobile-nav button[data-tab="generator"]') as HTMLButtonElement;
    expect(folders.disabled).toBe(true);
  });

  it.each([
    [0, null],
    [99, "99"],
    [100, "99+"],
  ])("a Sync count of %s shows %s", async (n, want) => {
    installBridge({});
    render(<App />);
    await settle();
    await act(async () => {
      SyncCache.setUnreadCount(n);
      reportUnreadStore.setUnread(0);
    });
    const badge = screen.getByTitle("Sync").querySelector(".nav-badge");
    expect(badge?.textContent ?? null).toBe(want);
  });

  it("the card's stop button stops the batch once and shows the reconnect until it ends", async () => {
    const b = installBridge({});
    render(<App />);
    await settle();
    await act(async () => {
      uploadSession.batchStatus = { active: true, totalItems: 2, currentItemIndex: 1 };
      uploadSession.isActive = true;
      uploadSession.currentProgress = { percentage: 10, speed: "1.00 MB/s", filename: "a.jpg" };
      uploadSession.emitChange();
    });
    const stop = screen.getByTitle("Stop Transfer");
    fireEvent.click(stop);
    fireEvent.click(stop);
    await settle();
    expect(b.calls.filter((n) => n === "cancel_upload")).toHaveLength(1);
    expect(screen.getByText("Reconnecting...")).toBeTruthy();
    expect(screen.queryByTitle("Stop Transfer")).toBeNull();
    await act(async () => {
      await uploadSession.pendingReconnect;
    });
    await settle();
    expect(b.calls.filter((n) => n === "connect_ftp")).toHaveLength(1);
    expect(uploadSession.currentLogs.at(-1)?.message).toBe("Session restored.");
    expect(document.querySelector(".transfer-card")).toBeNull();
  });

  it("holds one wake lock per batch, retries after a refusal and hides the card on Upload", async () => {
    installBridge({});
    const log = vi.spyOn(uploadSession, "log");
    const release = vi.fn(async () => {});
    const request = vi.fn().mockRejectedValueOnce(new Error("hidden")).mockResolvedValue({ release });
    Object.defineProperty(navigator, "wakeLock", { value: { request }, configurable: true });
    render(<App />);
    await settle();
    await act(async () => {
      uploadSession.batchStatus = { active: true, totalItems: 3, currentItemIndex: 1 };
      uploadSession.isActive = true;
      uploadSession.currentProgress = { percentage: 40, speed: "2.0 MB/s", filename: "a.jpg" };
      uploadSession.emitChange();
    });
    await settle();
    expect(request).toHaveBeenCalledTimes(1);
    expect(log).not.toHaveBeenCalledWith("Screen wake lock enabled.", "info");
    expect(screen.getByText("Total Progress (1 of 3)", { exact: false })).toBeTruthy();
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(request).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledWith("Screen wake lock enabled.", "info");
    fireEvent.click(screen.getByTitle("Upload"));
    expect(document.querySelector(".transfer-card")).toBeNull();
    await act(async () => {
      uploadSession.batchStatus = { active: false, totalItems: 0, currentItemIndex: 0 };
      uploadSession.isActive = false;
      uploadSession.currentProgress = null;
      uploadSession.emitChange();
    });
    await settle();
    expect(release).toHaveBeenCalledOnce();
    expect(log).toHaveBeenCalledWith("Screen wake lock released.", "info");
    delete (navigator as { wakeLock?: unknown }).wakeLock;
  });
});
