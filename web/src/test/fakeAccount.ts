// A fake bridge with the build's service addresses, and a fake `fetch` for the notification service
// and Google's token endpoint, for the unit tests of the sign-in, the refresh and the calendar state.
import { vi } from "vitest";

export const NOTIFY_BASE = "http://notify.test";
export const TOKEN_URI = "http://google.test/token";

export interface SeenRequest {
  method: string;
  url: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: string;
  // the body as given, for uploads of files
  raw: unknown;
  signal?: AbortSignal;
}

// What the fake service answers: a status with a JSON body or a text, or a network failure.
export type Reply = { status?: number; json?: unknown; text?: string } | "network-error";

export interface FakeAccount {
  calls: { name: string; args: Record<string, unknown> }[];
  handlers: Map<string, (args: Record<string, unknown>) => unknown>;
  requests: SeenRequest[];
  reply: (r: SeenRequest) => Reply | Promise<Reply>;
  named(name: string): Record<string, unknown>[];
  sent(path: string): SeenRequest[];
}

// The core's token file as read_token_file answers it.
export function tokenFileText(refresh: string, access: string | null = "old-access"): string {
  return JSON.stringify([{ scopes: ["https://www.googleapis.com/auth/calendar.events"], token: { access_token: access, refresh_token: refresh } }]);
}

// The core's refresh as the page sees it: the token endpoint asked with credentials.json's client
// (through the fake `fetch`, so `reply` decides), answered as the core answers.
export const CORE_CLIENT = { id: "file-client-id", secret: "file-client-secret" };
async function coreRefresh(): Promise<null> {
  const form = new URLSearchParams({ client_id: CORE_CLIENT.id, client_secret: CORE_CLIENT.secret, refresh_token: "stored-refresh", grant_type: "refresh_token" });
  let r: Response;
  try {
    r = await fetch(TOKEN_URI, { method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: form.toString() });
  } catch {
    throw "Google auth error: Google's sign-in service could not be reached: Couldn't connect to server";
  }
  let answer: { access_token?: unknown; error?: unknown } = {};
  try {
    answer = JSON.parse(await r.text()) as typeof answer;
  } catch {
    // no JSON: the status decides
  }
  if (r.status === 200 && typeof answer.access_token === "string" && answer.access_token !== "") return null;
  if (r.status >= 500 || r.status === 429) throw `Google auth error: Google's sign-in service is unavailable just now (status ${r.status})`;
  if (r.status !== 200 && answer.error !== "invalid_grant")
    throw "Google refused this app's client settings (credentials.json): " + (typeof answer.error === "string" ? answer.error : `status ${r.status}`);
  throw "GOOGLE_AUTH_REVOKED: Google refused to refresh the saved credentials, and this app never signs in through its OAuth client. A fresh sign-in is required.";
}

export function installFakeAccount(): FakeAccount {
  const fake: FakeAccount = {
    calls: [],
    handlers: new Map(),
    requests: [],
    reply: () => ({ status: 200, json: {} }),
    named: (name) => fake.calls.filter((c) => c.name === name).map((c) => c.args),
    sent: (path) => fake.requests.filter((r) => r.path === path),
  };
  window.__LUMENFOLD__ = {
    os: { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" },
    videoStreamToken: "",
    notifyBaseUrl: NOTIFY_BASE,
    googleTokenUri: TOKEN_URI,
    listen: () => () => {},
    invoke: async (name: string, raw: unknown) => {
      const args = (raw ?? {}) as Record<string, unknown>;
      fake.calls.push({ name, args });
      const h = fake.handlers.get(name);
      if (h) return h(args);
      if (name === "refresh_google_token") return coreRefresh();
      throw `Command ${name} not found`;
    },
  };
  vi.stubGlobal("fetch", async (input: string, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const seen: SeenRequest = {
      method: init.method ?? "GET",
      url: String(input),
      path: url.pathname,
      query: url.searchParams,
      headers: (init.headers ?? {}) as Record<string, string>,
      body: typeof init.body === "string" ? init.body : "",
      raw: init.body,
      signal: init.signal ?? undefined,
    };
    fake.requests.push(seen);
    const r = await fake.reply(seen);
    if (r === "network-error") throw new TypeError("Load failed");
    const body = r.text ?? (r.json === undefined ? "" : JSON.stringify(r.json));
    return new Response(body, { status: r.status ?? 200 });
  });
  return fake;
}

export function removeFakeAccount(): void {
  delete window.__LUMENFOLD__;
  vi.unstubAllGlobals();
}

// Everything written to the console so far, as one text (to check that no secret is in it).
export function consoleText(...spies: { mock: { calls: unknown[][] } }[]): string {
  return spies.flatMap((s) => s.mock.calls.map((c) => c.map((v) => (typeof v === "string" ? v : JSON.stringify(v) ?? String(v))).join(" "))).join("\n");
}
