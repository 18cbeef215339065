// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loginToGoogle, parseCallback, type SignInHooks } from "./googleAccount";
import { consoleText, installFakeAccount, NOTIFY_BASE, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";
import { MARK_RUN_LIMIT } from "../shared/markRuns";

function hooks(os = "linux") {
  return {
    machineId: "m 1/é", os, setAuthenticating: vi.fn(), setTokenExists: vi.fn(), setUserName: vi.fn(), pairWatch: vi.fn(), syncSettings: vi.fn(),
  } satisfies SignInHooks;
}

describe("the Google sign-in", () => {
  let fake: FakeAccount;
  let logs: ReturnType<typeof vi.spyOn>[];
  beforeEach(() => {
    localStorage.clear();
    fake = installFakeAccount();
    fake.handlers.set("save_google_token", () => null);
    logs = (["log", "warn", "error"] as const).map((l) => vi.spyOn(console, l).mockImplementation(() => {}));
  });
  afterEach(() => {
    expect(consoleText(...logs)).not.toMatch(/1\/\/refresh-SECRET|ya29\.ACCESS/);
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("opens the loopback sign-in page and stores what the redirect carries", async () => {
    fake.handlers.set("start_oauth_loopback", () => "/?token=1%2F%2Frefresh-SECRET&access=ya29.ACCESS&email=ann%2Bteam%40example.com&firstName=Ann&lastName=Lee");
    const h = hooks();
    await loginToGoogle(h);
    expect(fake.named("start_oauth_loopback")).toEqual([{ authUrl: `${NOTIFY_BASE}/auth/google?user=m%201%2F%C3%A9&flow=loopback` }]);
    expect(localStorage.getItem("user_email_cache")).toBe("ann+team@example.com");
    expect([localStorage.getItem("user_first_name"), localStorage.getItem("user_last_name")]).toEqual(["Ann", "Lee"]);
    expect(h.setUserName).toHaveBeenCalledWith({ first: "Ann", last: "Lee" });
    expect(fake.named("save_google_token")).toEqual([{ refresh: "1//refresh-SECRET", access: "ya29.ACCESS" }]);
    expect(h.setAuthenticating.mock.calls).toEqual([[true], [false]]);
    expect(h.setTokenExists).toHaveBeenCalledWith(true);
    expect(h.pairWatch).toHaveBeenCalledWith({ refreshToken: "1//refresh-SECRET", accessToken: "ya29.ACCESS" });
    expect(h.syncSettings).toHaveBeenCalledOnce();
    expect(logs[0]).toHaveBeenCalledWith("✅ Auth finished! URL Caught:", "http://localhost/?token=••••••&access=••••••&email=ann%2Bteam%40example.com&firstName=Ann&lastName=Lee");
  });

  it("a redirect without names leaves the stored names alone", async () => {
    localStorage.setItem("user_first_name", "Old");
    fake.handlers.set("start_oauth_loopback", () => "/?token=r&access=a&email=b%40example.com");
    const h = hooks();
    await loginToGoogle(h);
    expect(localStorage.getItem("user_first_name")).toBe("Old");
    expect(h.setUserName).not.toHaveBeenCalled();
    expect(h.setTokenExists).toHaveBeenCalledWith(true);
  });

  it.each([
    ["an icon request came first", "/favicon.ico", "No query string in callback URL"],
    ["the request line had no target", "", "No query string in callback URL"],
    ["the access token is missing", "/?token=1%2F%2Frefresh-SECRET&email=a%40b.c&firstName=Ann", "Tokens missing from callback URL"],
  ])("fails when %s and stores nothing", async (_what, target, text) => {
    fake.handlers.set("start_oauth_loopback", () => target);
    const h = hooks();
    await loginToGoogle(h);
    expect(logs[2]).toHaveBeenCalledWith("❌ Login cancelled or failed:", text);
    expect(localStorage.length).toBe(0);
    expect(fake.named("save_google_token")).toEqual([]);
    expect(h.setAuthenticating).toHaveBeenLastCalledWith(false);
    expect(h.setTokenExists).not.toHaveBeenCalled();
  });

  it("a receiver failure and a failed save end the attempt without signing in", async () => {
    fake.handlers.set("start_oauth_loopback", () => Promise.reject("Failed to bind to port 3456: Address already in use (os error 98)"));
    const h = hooks();
    await loginToGoogle(h);
    expect(logs[2]).toHaveBeenCalledWith("❌ Login cancelled or failed:", "Failed to bind to port 3456: Address already in use (os error 98)");
    fake.handlers.set("start_oauth_loopback", () => "/?token=r&access=a&email=b%40example.com");
    fake.handlers.set("save_google_token", () => Promise.reject("Failed to write token file: Read-only file system (os error 30)"));
    await loginToGoogle(h);
    expect(localStorage.getItem("user_email_cache")).toBe("b@example.com");
    expect(h.setTokenExists).not.toHaveBeenCalled();
    expect(h.setAuthenticating).toHaveBeenLastCalledWith(false);
  });

  it("where there is no sign-in sheet the attempt fails and says so", async () => {
    const h = hooks("macos");
    await loginToGoogle(h);
    expect(fake.calls).toEqual([]);
    expect(logs[2]).toHaveBeenCalledWith("❌ Login cancelled or failed:", "The system sign-in sheet is not available on this platform");
  });

  it("reads the query between the first and any further question mark", () => {
    expect(parseCallback("http://localhost/?token=t&access=a?email=x")).toMatchObject({ token: "t", access: "a", email: "" });
    expect(parseCallback("pvwhelper://auth?token=t&email=e&lastName=L")).toEqual({ token: "t", access: "", email: "e", firstName: "", lastName: "L" });
  });

  it("keeps at most the bound of combining marks in a row of the names it is given", () => {
    const f = parseCallback("pvwhelper://auth?token=t&firstName=A" + "%CC%81".repeat(500) + "&lastName=Lee");
    expect(f.firstName).toBe("A" + "\u0301".repeat(MARK_RUN_LIMIT));
    expect(f.lastName).toBe("Lee");
  });
});
