// The one way every screen reaches the native side: named commands and events.
//
// The window shell's start-up script puts `window.__LUMENFOLD__` into the application's own
// pages before any page script runs; this module is a thin, typed face for it.

export type UnlistenFn = () => void;

export interface OsInfo {
  platform: string;
  family: string;
  osType: string;
  arch: string;
  version: string;
  exeExtension: string;
  eol: string;
}

export interface ShellBridge {
  invoke(name: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): UnlistenFn;
  os: OsInfo;
  videoStreamToken: string;
  // The stored dark-mode choice as the page started, so the first render has its theme.
  startDarkMode?: boolean;
  // False in a build without an update address and key.
  updatesConfigured?: boolean;
  // The build's default delivery server; absent or empty when the build names none.
  defaultDeliveryHost?: string;
  // The notification service's origin (scheme and host, no trailing slash).
  notifyBaseUrl?: string;
  // Google's OAuth 2.0 token endpoint, the same one the core refreshes at.
  googleTokenUri?: string;
  // Addresses the Calendar tab links to: the client-gallery service, its back office, the maps.
  galleryBaseUrl?: string;
  galleryBackOfficeUrl?: string;
  googleMapsUrl?: string;
  appleMapsUrl?: string;
  // The outside addresses and the telephone number the Calendar tab links to, by name.
  calendarLinks?: Record<string, unknown>;
}

declare global {
  interface Window {
    __LUMENFOLD__?: ShellBridge;
  }
}

function shell(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMENFOLD__;
}

const NO_SHELL = "The window shell's command bridge is not available in this page";

// The text to show for a failure: commands reject with their error text, code throws Errors.
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// Whether a command failed without any answer from the outside service (the connection refused
// or dropped, or no answer in time): the core marks such failures in their detail.
export function isUnreachable(e: unknown): boolean {
  const detail = (e as { detail?: unknown } | null)?.detail;
  return typeof detail === "object" && detail !== null && (detail as { unreachable?: unknown }).unreachable === true;
}

// Calls a command by name; resolves with its JSON answer, rejects with its error text.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const s = shell();
  if (!s) return Promise.reject(NO_SHELL);
  return s.invoke(name, args) as Promise<T>;
}

// Calls `handler` with each payload of the named event until the returned function is called.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const s = shell();
  if (!s) return Promise.reject(NO_SHELL);
  return Promise.resolve(s.listen(event, handler as (payload: unknown) => void));
}

// The stored dark-mode choice, known synchronously at load; false outside the shell.
export function startDarkMode(): boolean {
  return shell()?.startDarkMode === true;
}

// Whether this build can check for updates at all; false outside the shell.
export function updatesConfigured(): boolean {
  return shell()?.updatesConfigured === true;
}

// Settings of the build the page reads at load; empty outside the shell.
export type BuildSettingKey =
  | "notifyBaseUrl" | "googleTokenUri" | "defaultDeliveryHost" | "galleryBaseUrl" | "galleryBackOfficeUrl" | "googleMapsUrl" | "appleMapsUrl";

export function buildSetting(key: BuildSettingKey): string {
  const v = shell()?.[key];
  return typeof v === "string" ? v : "";
}

// One of the Calendar tab's outside addresses (or the front office's number); "" when the build names none.
export function calendarLink(key: string): string {
  const v = shell()?.calendarLinks?.[key];
  return typeof v === "string" ? v : "";
}

// The operating system the page runs on, known synchronously at load; null outside the shell.
export function osInfo(): OsInfo | null {
  return shell()?.os ?? null;
}

// The address at which the loopback stream server plays a local video file.
export function videoStreamUrl(port: number, path: string): string {
  const q = new URLSearchParams({ path, token: videoStreamToken() });
  return `http://127.0.0.1:${port}/stream?${q.toString()}`;
}

// The stream server's per-run token; "" outside the shell.
export function videoStreamToken(): string {
  return shell()?.videoStreamToken ?? "";
}

// The delivery server a connection goes to when none was saved: a setting of the build.
export function defaultDeliveryHost(): string {
  return buildSetting("defaultDeliveryHost");
}

// The web view's own address for a local file, for when the stream server's port is not known.
export function localFileUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
