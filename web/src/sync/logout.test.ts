// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";
import { logoutEverywhere } from "./logout";

let fake: FakeAccount;
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("user_email_cache", "ann@example.com");
  localStorage.setItem("machine_id", "m-1");
  fake = installFakeAccount();
  fake.handlers.set("pair_watch", () => {
    throw "Watch pairing is only available on iOS";
  });
});
afterEach(() => {
  removeFakeAccount();
  vi.restoreAllMocks();
});

function hooks() {
  const order: string[] = [];
  return {
    order,
    h: {
      setTokenExists: vi.fn((v: boolean) => void order.push("signed-in=" + v)),
      clearCalEvents: vi.fn(() => void order.push("events")),
      clearUploadStatuses: vi.fn(() => void order.push("answers")),
      alert: vi.fn(),
    },
  };
}

describe("logoutEverywhere", () => {
  it.each([
    ["the core forgets the token", () => null, null],
    ["the token was already gone", () => { throw "No token found."; }, null],
    ["deleting the token fails", () => { throw "Permission denied (os error 13)"; }, "❌ Logout failed:\nPermission denied (os error 13)"],
  ])("when %s, tells the service first and always ends the local sign-in", async (_what, logout, alert) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handlers.set("logout_google", () => {
      expect(fake.sent("/logout")).toHaveLength(1);
      return logout();
    });
    const { h, order } = hooks();
    await logoutEverywhere(h);
    expect(JSON.parse(fake.sent("/logout")[0].body)).toEqual({ calendarId: "ann@example.com", machineId: "m-1" });
    expect(order).toEqual(["signed-in=false", "events", "answers"]);
    if (alert) {
      expect(h.alert).toHaveBeenCalledWith(alert);
      expect(error).toHaveBeenCalledWith("❌ Logout failed:", "Permission denied (os error 13)");
    } else expect(h.alert).not.toHaveBeenCalled();
    expect(localStorage.getItem("user_email_cache")).toBe("ann@example.com");
  });

  it("offline, logs the failed notice and still signs out", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.reply = () => "network-error";
    fake.handlers.set("logout_google", () => null);
    const { h } = hooks();
    await logoutEverywhere(h);
    expect(warn).toHaveBeenCalledWith("⚠️ Server logout notification failed (non-fatal):", "Load failed");
    expect(h.setTokenExists).toHaveBeenCalledWith(false);
    expect(h.alert).not.toHaveBeenCalled();
  });
});
