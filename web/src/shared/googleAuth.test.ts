// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  fetchCalendarJson, GOOGLE_UNREACHABLE_TEXT, isAuthError, logoutGoogle, onGoogleSessionEnded, readStoredGoogleTokens,
  refreshGoogleAccessToken, SESSION_EXPIRED_TEXT, upgradeGoogleTokenFile,
} from "./googleAuth";
import { consoleText, CORE_CLIENT, installFakeAccount, removeFakeAccount, tokenFileText, TOKEN_URI, type FakeAccount, type Reply } from "../test/fakeAccount";

const SECRETS = ["stored-refresh", "old-access", "new-access", "new-refresh", "client-secret", CORE_CLIENT.secret];

describe("the Google token routines", () => {
  let fake: FakeAccount;
  let logs: ReturnType<typeof vi.spyOn>[];
  beforeEach(() => {
    fake = installFakeAccount();
    fake.handlers.set("read_token_file", () => tokenFileText("stored-refresh"));
    fake.handlers.set("get_google_credentials", () => ["client-id", "client-secret"]);
    fake.handlers.set("save_google_token", () => null);
    fake.handlers.set("logout_google", () => null);
    logs = (["log", "warn", "error"] as const).map((l) => vi.spyOn(console, l).mockImplementation(() => {}));
  });
  afterEach(() => {
    // whatever happened, no token or client secret reached the console
    const text = consoleText(...logs);
    for (const s of SECRETS) expect(text).not.toContain(s);
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it.each([
    ["the core's revoked marker", "GOOGLE_AUTH_REVOKED: a fresh sign-in is required", true],
    ["an HTTP 401 from the Calendar API", 'Google API Error: HTTP 401 {"error":{"code":401}}', true],
    ["the token time-out", "Timed out getting a Google access token after 20 s", true],
    ["Google's own word in capitals", "UNAUTHENTICATED", true],
    ["a missing configuration folder", "Could not resolve app config directory: no HOME", false],
    ["a network failure", "Google API Error: Couldn't connect to server", false],
    ["an HTTP 401 at the end", "Google API Error: HTTP 401", true],
    ["the core's text of a 401 still refused after the renewal",
      "Google API Error: Google did not accept the sign-in (401): Request had invalid authentication credentials.", true],
    ["a refused change of an event gone meanwhile", "Failed to update event: Google refused the request: Not Found", false],
    // Google refusing the request, or limiting it, is no sign-in problem: a new token changes nothing.
    ["a 403 rate limit that outlasted the retries",
      'Google API Error: Google is limiting requests or unavailable just now, and still was after 5 tries: Bad Request: {"error":{"code":403,"errors":[{"reason":"rateLimitExceeded"}]}}', false],
    ["a refusal naming authentication scopes", "Failed to update event: Google refused the request: Request had insufficient authentication scopes.", false],
    ["a bare 403", "Google API Error: HTTP 403 Forbidden", false],
    ["a port holding 403", "Google API Error: Failed to connect to 127.0.0.1 port 55403 after 0 ms: Couldn't connect to server", false],
    ["a time holding 401", "Google API Error: Connection timed out after 14010 milliseconds", false],
  ])("%s is an authentication error: %s", (_what, text, want) => {
    expect(isAuthError(text)).toBe(want);
    expect(isAuthError(new Error(text))).toBe(want);
  });

  it("the core renews the token with its own client settings; the page never asks for the build's", async () => {
    fake.reply = () => ({ json: { access_token: "new-access", expires_in: 3599, refresh_token: "new-refresh" } });
    expect(await refreshGoogleAccessToken()).toBe("refreshed");
    expect(fake.named("refresh_google_token")).toEqual([{}]);
    const [req] = fake.requests;
    expect(req.url).toBe(TOKEN_URI);
    expect(new URLSearchParams(req.body).get("client_id")).toBe(CORE_CLIENT.id);
    // the core stores what it renewed; the page neither saves a token nor reads the build's client
    expect(fake.named("save_google_token")).toEqual([]);
    expect(fake.named("get_google_credentials")).toEqual([]);
  });

  it.each<[string, () => void, string]>([
    ["Google refuses the grant", () => (fake.reply = () => ({ status: 400, json: { error: "invalid_grant", error_description: "Token has been expired or revoked." } })), "revoked"],
    // a hand-edited credentials.json or a build without client settings: the sign-in is kept
    ["Google refuses the client", () => (fake.reply = () => ({ status: 401, json: { error: "invalid_client" } })), "transient"],
    ["Google refuses the client without naming it", () => (fake.reply = () => ({ status: 401, text: "" })), "transient"],
    ["Google answers another error", () => (fake.reply = () => ({ status: 500, json: { error: "internal_failure" } })), "transient"],
    ["the endpoint cannot be reached", () => (fake.reply = () => "network-error"), "transient"],
    ["the endpoint answers no JSON", () => (fake.reply = () => ({ status: 502, text: "<html>stored-refresh bad gateway</html>" })), "transient"],
    ["the core's token request times out", () => fake.handlers.set("refresh_google_token", () => Promise.reject("Timed out getting a Google access token after 20s")), "transient"],
    ["no token file is saved", () => fake.handlers.set("read_token_file", () => Promise.reject("Could not read token file: no token saved")), "transient"],
    ["the file holds no refresh token", () => fake.handlers.set("read_token_file", () => tokenFileText("")), "revoked"],
    ["the new token cannot be saved", () => fake.handlers.set("refresh_google_token", () => Promise.reject("Failed to write token file: No space left on device (os error 28)")), "transient"],
  ])("%s: %s", async (_what, arrange, want) => {
    arrange();
    expect(await refreshGoogleAccessToken()).toBe(want);
    expect(fake.named("save_google_token")).toEqual([]);
  });

  it("reads the first saved entry that has a refresh token", async () => {
    fake.handlers.set("read_token_file", () =>
      JSON.stringify([{ token: { refresh_token: "" } }, { token: { refresh_token: "second" } }, { token: { refresh_token: "third", access_token: "a" } }]),
    );
    expect(await readStoredGoogleTokens()).toEqual({ refreshToken: "second", accessToken: null });
    fake.handlers.set("read_token_file", () => "{}");
    expect(await readStoredGoogleTokens()).toBeNull();
  });

  describe("the listing that refreshes once", () => {
    it("lists again after a refresh and answers the second text", async () => {
      let n = 0;
      fake.handlers.set("fetch_calendar_json", () => (n++ === 0 ? Promise.reject("Google API Error: HTTP 401") : '[{"id":"a"}]'));
      fake.reply = () => ({ json: { access_token: "new-access" } });
      expect(await fetchCalendarJson("2026-06-07", "2026-06-13")).toBe('[{"id":"a"}]');
      expect(fake.named("fetch_calendar_json")).toEqual([{ start: "2026-06-07", end: "2026-06-13" }, { start: "2026-06-07", end: "2026-06-13" }]);
    });

    it("a 401 after a successful refresh ends the session; another failure then is thrown unchanged, and other errors at once", async () => {
      const ended = vi.fn();
      const off = onGoogleSessionEnded(ended);
      let n = 0;
      fake.handlers.set("fetch_calendar_json", () => Promise.reject(n++ === 0 ? "Google API Error: HTTP 401" : "Google API Error: Operation timed out"));
      fake.reply = () => ({ json: { access_token: "new-access" } });
      await expect(fetchCalendarJson("d", "d")).rejects.toBe("Google API Error: Operation timed out");
      expect(ended).not.toHaveBeenCalled();
      fake.handlers.set("fetch_calendar_json", () => Promise.reject("Google API Error: HTTP 401"));
      await expect(fetchCalendarJson("d", "d")).rejects.toThrow(SESSION_EXPIRED_TEXT);
      expect(ended).toHaveBeenCalledOnce();
      expect(fake.named("logout_google")).toHaveLength(1);
      off();
      fake.handlers.set("fetch_calendar_json", () => Promise.reject("Google API Error: Couldn't connect to server"));
      await expect(fetchCalendarJson("d", "d")).rejects.toBe("Google API Error: Couldn't connect to server");
      expect(fake.requests).toHaveLength(2);
    });

    it.each<[string, Reply]>([
      ["an unreachable endpoint", "network-error"],
      ["a refused client", { status: 401, json: { error: "invalid_client" } }],
    ])("a transient refresh (%s) keeps the session", async (_what, reply) => {
      fake.handlers.set("fetch_calendar_json", () => Promise.reject("GOOGLE_AUTH_REVOKED"));
      fake.reply = () => reply;
      await expect(fetchCalendarJson("d", "d")).rejects.toThrow(GOOGLE_UNREACHABLE_TEXT);
      expect(fake.named("logout_google")).toEqual([]);
    });

    it("a revoked refresh deletes the token file and tells the root, even when the file is already gone", async () => {
      const ended = vi.fn();
      const off = onGoogleSessionEnded(ended);
      fake.handlers.set("fetch_calendar_json", () => Promise.reject("GOOGLE_AUTH_REVOKED"));
      fake.handlers.set("logout_google", () => Promise.reject("No token found."));
      fake.reply = () => ({ status: 400, json: { error: "invalid_grant" } });
      await expect(fetchCalendarJson("d", "d")).rejects.toThrow(SESSION_EXPIRED_TEXT);
      expect(fake.named("logout_google")).toHaveLength(1);
      expect(ended).toHaveBeenCalledOnce();
      off();
    });
  });

  it("a missing token file counts as logged out; another failure does not", async () => {
    fake.handlers.set("logout_google", () => Promise.reject("No token found."));
    await expect(logoutGoogle()).resolves.toBeUndefined();
    fake.handlers.set("logout_google", () => Promise.reject("Permission denied (os error 13)"));
    await expect(logoutGoogle()).rejects.toBe("Permission denied (os error 13)");
  });

  it("the start-up upgrade reads the file once and only warns on failure", async () => {
    await upgradeGoogleTokenFile();
    fake.handlers.set("read_token_file", () => Promise.reject("Could not read token file: no token saved"));
    await upgradeGoogleTokenFile();
    expect(fake.named("read_token_file")).toHaveLength(2);
    expect(logs[1]).toHaveBeenCalledWith("[GoogleAuth] Token upgrade skipped:", "Could not read token file: no token saved");
  });
});
