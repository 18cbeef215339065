// What the Sync tab's DOM tests share: the people, the tab's props and an upload request the
// test finishes by hand.
import { act } from "@testing-library/react";
import { vi } from "vitest";
import type { SyncTabProps } from "./SyncTab";
import { baseTheme } from "../shared/theme";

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
