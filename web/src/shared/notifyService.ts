// The client of the team notification service: its address, how a caller names itself, and the
// request and answer conventions. Every feature builds its calls on these few functions.
//
// The service trusts the e-mail address and machine identifier a request names; it carries no
// other credential (see the README on where the service may run).
import { buildSetting } from "./bridge";
import { readLocal } from "./localStore";
import { parseOutsideJson } from "./markRuns";

export const EMAIL_KEY = "user_email_cache";
export const MACHINE_ID_KEY = "machine_id";

// The service's origin, "" when the page runs outside the window.
export function notifyBaseUrl(): string {
  return buildSetting("notifyBaseUrl").replace(/\/+$/, "");
}

// The live socket's address: the origin under the WebSocket scheme, then /live.
export function liveSocketUrl(): string {
  return notifyBaseUrl().replace(/^https:/i, "wss:").replace(/^http:/i, "ws:") + "/live";
}

// The signed-in Google account's e-mail address, the identity of every call; null when none.
export function signedInEmail(): string | null {
  const v = readLocal(EMAIL_KEY);
  return v ? v : null;
}

// This installation's identifier, a random UUID made and stored on first use.
export function getMachineId(): string {
  const stored = readLocal(MACHINE_ID_KEY);
  if (stored) return stored;
  const id = crypto.randomUUID();
  try {
    window.localStorage.setItem(MACHINE_ID_KEY, id);
  } catch {
    // refused storage: this run still has an identifier
  }
  return id;
}

export type QueryValue = string | number | boolean | readonly string[] | null | undefined;
export type Query = Record<string, QueryValue>;

// `path` under the base with its query; every value is URL-encoded, a list becomes one value of
// its encoded items joined by ",", and null or undefined keys are left out.
export function notifyUrl(path: string, query: Query = {}): string {
  const parts: string[] = [];
  for (const [k, v] of Object.entries(query)) {
    if (v === null || v === undefined) continue;
    const value = Array.isArray(v) ? v.map((x) => encodeURIComponent(x)).join(",") : encodeURIComponent(String(v));
    parts.push(encodeURIComponent(k) + "=" + value);
  }
  return notifyBaseUrl() + path + (parts.length ? "?" + parts.join("&") : "");
}

// A refusal by the service: its `error` text when the answer has one, else the status.
export class NotifyError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly body: unknown = null,
  ) {
    super(message);
    this.name = "NotifyError";
  }
}

export interface RequestOptions {
  query?: Query;
  // Sent as JSON with "application/json".
  json?: unknown;
  // A raw body (an upload) with its own content type.
  body?: BodyInit;
  contentType?: string;
  // Cancels the request (a search or preview the user moved past).
  signal?: AbortSignal;
}

// One request; the answer is returned whatever its status. A network failure rejects with the
// web view's own error ("Failed to fetch", "Load failed").
export function notifyRequest(method: "GET" | "POST", path: string, o: RequestOptions = {}): Promise<Response> {
  const headers: Record<string, string> = {};
  let body: BodyInit | undefined;
  if (o.json !== undefined) {
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(o.json);
  } else if (o.body !== undefined) {
    headers["Content-Type"] = o.contentType ?? "application/octet-stream";
    body = o.body;
  }
  return fetch(notifyUrl(path, o.query), { method, headers, body, signal: o.signal });
}

// A list of a hundred thousand records is ten megabytes of text, and the engine parses one text in
// one go: a long list is parsed a slice of its items at a time, the page given its turn between.
export const PARSED_AT_ONCE = 256 * 1024;

const turn = () => new Promise<void>((done) => setTimeout(done, 0));

// Where the items of a top-level list begin again after `from` (a place between two items, inside
// the list) once about `size` more is read: after the next comma between two items, or at the
// list's closing bracket; -1 when the text ends first. Strings are skipped whole.
function itemsEnd(text: string, from: number, size: number): number {
  let depth = 0;
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34 /* " */) {
      for (i++; i < text.length; i++) {
        const d = text.charCodeAt(i);
        if (d === 92 /* \ */) i++;
        else if (d === 34) break;
      }
    } else if (c === 91 /* [ */ || c === 123 /* { */) depth++;
    else if (c === 93 /* ] */ || c === 125 /* } */) {
      if (depth === 0) return i;
      depth--;
    } else if (c === 44 /* , */ && depth === 0 && i - from >= size) return i;
  }
  return -1;
}

// A long list's items parsed a slice at a time; throws as JSON.parse would on a text that is not JSON.
async function parseListInSlices(text: string, open: number): Promise<unknown[]> {
  const out: unknown[] = [];
  for (let at = open + 1; ; ) {
    const end = itemsEnd(text, at, PARSED_AT_ONCE);
    if (end < 0) throw new SyntaxError("JSON list not closed");
    const slice = text.slice(at, end);
    if (slice.trim() !== "") for (const item of parseOutsideJson("[" + slice + "]") as unknown[]) out.push(item);
    // nothing after a comma between two items: "[1,]"
    else if (at !== open + 1) throw new SyntaxError("JSON list item missing");
    if (text.charCodeAt(end) === 93) {
      if (text.slice(end + 1).trim() !== "") throw new SyntaxError("text after a JSON list");
      return out;
    }
    at = end + 1;
    await turn();
  }
}

async function answerOf(r: Response): Promise<unknown> {
  const text = await r.text();
  if (text === "") return null;
  try {
    const open = text.search(/\S/);
    if (text.length > PARSED_AT_ONCE && text.charCodeAt(open) === 91) return await parseListInSlices(text, open);
    return parseOutsideJson(text);
  } catch {
    return text;
  }
}

// The parsed answer of a success; a refusal throws NotifyError.
export async function readAnswer<T>(r: Response): Promise<T> {
  const answer = await answerOf(r);
  if (!r.ok) {
    const err = answer !== null && typeof answer === "object" ? (answer as { error?: unknown }).error : undefined;
    throw new NotifyError(r.status, typeof err === "string" && err !== "" ? err : `Server responded ${r.status}`, answer);
  }
  return answer as T;
}

export async function notifyGet<T = unknown>(path: string, query?: Query, signal?: AbortSignal): Promise<T> {
  return readAnswer<T>(await notifyRequest("GET", path, { query, signal }));
}

export async function notifyPost<T = unknown>(path: string, json: unknown, query?: Query, signal?: AbortSignal): Promise<T> {
  return readAnswer<T>(await notifyRequest("POST", path, { json, query, signal }));
}

// The sign-in page, opened in the browser or the sign-in sheet (never fetched by the page).
export function googleSignInUrl(machineId: string, loopback: boolean): string {
  return notifyBaseUrl() + "/auth/google?user=" + encodeURIComponent(machineId) + (loopback ? "&flow=loopback" : "");
}

// The eleven reminder values of the settings update, in the order of its body.
export const SETTINGS_UPDATE_KEYS = [
  "notificationsEnabled",
  "remindersEnabled",
  "reminderMinutes",
  "notesRemindersEnabled",
  "notesReminderTime",
  "floorPlanRemindersEnabled",
  "floorPlanReminderTime",
  "matterportRemindersEnabled",
  "matterportReminderTime",
  "mediaUploadRemindersEnabled",
  "mediaUploadReminderTime",
] as const;
export type ReminderKey = (typeof SETTINGS_UPDATE_KEYS)[number];

export type ReminderSettings = Record<string, unknown>;

// POST /update-settings {calendarId, machineId, ...the eleven reminder values}
export function sendReminderSettings(calendarId: string, machineId: string, reminders: ReminderSettings): Promise<unknown> {
  return notifyPost("/update-settings", { calendarId, machineId, ...reminders });
}

// POST /register-device {calendarId, machineId, deviceToken}
export function registerDevice(calendarId: string, machineId: string, deviceToken: string): Promise<unknown> {
  return notifyPost("/register-device", { calendarId, machineId, deviceToken });
}

// POST /logout {calendarId, machineId}: the service stops reminding this installation.
export function notifyLogout(calendarId: string, machineId: string): Promise<unknown> {
  return notifyPost("/logout", { calendarId, machineId });
}

// The logout notice, only when both the e-mail address and the machine identifier are known; a
// failure is logged and otherwise ignored.
export async function sendLogoutNotice(): Promise<void> {
  const email = signedInEmail();
  const machineId = readLocal(MACHINE_ID_KEY);
  if (!email || !machineId) return;
  try {
    await notifyLogout(email, machineId);
  } catch (e) {
    console.warn("⚠️ Server logout notification failed (non-fatal):", e instanceof Error ? e.message : String(e));
  }
}
