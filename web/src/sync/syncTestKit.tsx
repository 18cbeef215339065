// What the Sync tab's DOM tests share: the people, the tab's props, the page set up for a test
// and an upload request the test finishes by hand.
import { act, cleanup } from "@testing-library/react";
import { vi } from "vitest";
import type { SyncTabProps } from "./SyncTab";
import { SyncCache } from "./syncCache";
import { baseTheme } from "../shared/theme";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";

export const ME = "me@x.com";
export const robin = { email: "robin@x.com", firstName: "Robin", lastName: "Hart" };
export const T0 = new Date(2026, 2, 10, 9, 0).getTime();

export function tabProps(dark: boolean, over: Partial<SyncTabProps> = {}): SyncTabProps {
  return {
    theme: baseTheme(dark), isMobile: false, isOfflineMode: false, tokenExists: true, authenticating: false, loginToGoogle: vi.fn(),
    userEmail: ME, userName: { first: "Me", last: "Self" }, onComposerFocusChange: vi.fn(), ...over,
  };
}

export class FakeXhr {
  static all: FakeXhr[] = [];
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  status = 0;
  responseText = "";
  url = "";
  body: unknown = null;
  open(_m: string, url: string) {
    this.url = url;
  }
  setRequestHeader() {}
  send(body: unknown) {
    this.body = body;
    FakeXhr.all.push(this);
  }
  abort() {
    this.onabort?.();
  }
  progress(p: number) {
    act(() => this.upload.onprogress?.({ lengthComputable: true, loaded: p, total: 100 }));
  }
  finish(status: number, answer: unknown) {
    this.status = status;
    this.responseText = JSON.stringify(answer);
    act(() => this.onload?.());
  }
}

// jsdom lays nothing out: the list gets a height and each row one, so the list draws its rows.
function fakeLayout() {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("sync-message-list") ? 4000 : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 40 });
}

// Before a test: the fake layout, an empty chat store, the fake account and a quiet console.
export function startSyncPage(): FakeAccount {
  fakeLayout();
  localStorage.clear();
  Object.assign(SyncCache, { cachedThreadList: undefined, cachedMessagesByThread: null, cachedChannelMembers: null, lastEvent: null, activeThreadKey: null, syncTabMounted: false, unreadCount: 0 });
  const fake = installFakeAccount();
  for (const l of ["log", "warn", "error"] as const) vi.spyOn(console, l).mockImplementation(() => {});
  return fake;
}

// For tests that upload: the hand-finished request and local preview addresses.
export function stubUploads() {
  FakeXhr.all = [];
  vi.stubGlobal("XMLHttpRequest", FakeXhr);
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => {} }));
}

export function endSyncPage() {
  cleanup();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  delete (HTMLElement.prototype as { offsetHeight?: number }).offsetHeight;
  removeFakeAccount();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
}
