// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { useAppBadge, useDeviceRegistration, useLiveSocket } from "./messagingHosting";
import { SyncCache } from "../../sync/syncCache";
import { reportUnreadStore } from "../../sync/reports/reportUnreadStore";
import type { LiveSocket, LiveSocketOptions } from "../../sync/liveSocket";
import { installFakeAccount, removeFakeAccount } from "../../test/fakeAccount";

function bridge(osType = "linux") {
  const calls: [string, unknown][] = [];
  window.__LUMENFOLD__ = {
    os: { platform: osType, family: "unix", osType, arch: "x86_64", version: "6", exeExtension: "", eol: "\n" },
    videoStreamToken: "",
    listen: () => () => {},
    invoke: async (name: string, args: unknown) => {
      calls.push([name, args]);
      if (name === "plugin:notification|is_permission_granted") return false;
      return null;
    },
  };
  return calls;
}

describe("the live socket's life", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => delete window.__LUMENFOLD__);

  it("opens with a cached e-mail while signed in and closes on sign-out and unmount", () => {
    bridge();
    localStorage.setItem("user_email_cache", "ann@example.com");
    const sockets: { o: LiveSocketOptions; close: ReturnType<typeof vi.fn> }[] = [];
    const open = (o: LiveSocketOptions): LiveSocket => {
      const close = vi.fn();
      sockets.push({ o, close });
      return { checkSilence: () => {}, close };
    };
    const onCalendarRefresh = vi.fn();
    const r = renderHook(
      (p: { tokenExists: boolean }) => {
        const ref = useRef<LiveSocket | null>(null);
        useLiveSocket({ tokenExists: p.tokenExists, onCalendarRefresh, onUploadStatusChanged: () => {}, open }, ref);
        return ref;
      },
      { initialProps: { tokenExists: false } },
    );
    expect(sockets).toHaveLength(0);
    r.rerender({ tokenExists: true });
    expect(sockets).toHaveLength(1);
    expect(SyncCache.userEmail).toBe("ann@example.com");
    expect(r.result.current.current).not.toBeNull();
    sockets[0].o.onCalendarRefresh();
    expect(onCalendarRefresh).toHaveBeenCalledOnce();
    // signed out with counts showing: the Sync icon and the reports' count (the badge's sum) go to 0
    act(() => {
      SyncCache.setUnreadCount(9);
      reportUnreadStore.setUnread(2);
    });
    r.rerender({ tokenExists: false });
    expect(sockets[0].close).toHaveBeenCalledOnce();
    expect(r.result.current.current).toBeNull();
    expect(SyncCache.unreadCount).toBe(0);
    expect(SyncCache.userEmail).toBe("");
    expect(reportUnreadStore.unreadCount).toBe(0);
    expect(reportUnreadStore.userEmail).toBeNull();
    r.rerender({ tokenExists: true });
    r.unmount();
    expect(sockets).toHaveLength(2);
    expect(sockets[1].close).toHaveBeenCalledOnce();
  });
});

describe("the application badge", () => {
  afterEach(() => delete window.__LUMENFOLD__);

  it("asks for the permission once and follows the sum, clearing at zero", async () => {
    const calls = bridge();
    const r = renderHook((n: number) => useAppBadge(n), { initialProps: 3 });
    await act(async () => r.rerender(0));
    await act(async () => r.rerender(0));
    await act(async () => {});
    expect(calls.filter((c) => c[0].startsWith("plugin:notification")).map((c) => c[0])).toEqual([
      "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
    ]);
    expect(calls.filter((c) => c[0] === "plugin:window|set_badge_count").map((c) => c[1])).toEqual([{ count: 3 }, { count: null }]);
  });

  it("uses the core's badge command on iOS", async () => {
    const calls = bridge("ios");
    renderHook(() => useAppBadge(5));
    await act(async () => {});
    expect(calls).toContainEqual(["set_app_badge", { count: 5 }]);
  });
});

describe("device registration", () => {
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem("user_email_cache", "ann@example.com");
    localStorage.setItem("APNS_TOKEN", "push");
  });

  it.each([
    ["on the desktop", { isMobile: false, tokenExists: true, online: true }],
    ["signed out", { isMobile: true, tokenExists: false, online: true }],
    ["offline", { isMobile: true, tokenExists: true, online: false }],
  ])("listens for no push token %s", (_what, p) => {
    const add = vi.spyOn(window, "addEventListener");
    renderHook(() => useDeviceRegistration(p));
    expect(add.mock.calls.filter((c) => c[0] === "apns-token")).toHaveLength(0);
    add.mockRestore();
  });

  it("registers the push token and logs the outcome, each time a token arrives", async () => {
    const fake = installFakeAccount();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const r = renderHook(() => useDeviceRegistration({ isMobile: true, tokenExists: true, online: true }));
      await vi.waitFor(() => expect(log).toHaveBeenCalledWith("✅ Mobile device registered for notifications."));
      expect(JSON.parse(fake.sent("/register-device")[0].body)).toMatchObject({ calendarId: "ann@example.com", deviceToken: "push" });
      expect(error).not.toHaveBeenCalled();
      fake.reply = () => ({ status: 500, json: { error: "database down" } });
      localStorage.setItem("APNS_TOKEN", "push-2");
      act(() => void window.dispatchEvent(new Event("apns-token")));
      await vi.waitFor(() => expect(error).toHaveBeenCalledOnce());
      expect(error.mock.calls[0][0]).toBe("❌ Failed to register mobile device:");
      expect(String(error.mock.calls[0][1])).not.toBe("");
      expect(fake.sent("/register-device")).toHaveLength(2);
      r.unmount();
    } finally {
      removeFakeAccount();
      vi.restoreAllMocks();
    }
  });

  it("listens on a signed-in phone and stops on unmount", () => {
    const remove = vi.spyOn(window, "removeEventListener");
    const add = vi.spyOn(window, "addEventListener");
    const r = renderHook(() => useDeviceRegistration({ isMobile: true, tokenExists: true, online: true }));
    expect(add.mock.calls.filter((c) => c[0] === "apns-token")).toHaveLength(1);
    r.unmount();
    expect(remove.mock.calls.filter((c) => c[0] === "apns-token")).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
