// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { SIDEBAR_KEY, readCollapseFlags, writeCollapseFlags } from "./sidebarState";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("the sidebar collapse flags", () => {
  it.each([
    ["absent", null, { channels: false, dms: false, sidebar: false }],
    ["not JSON", "{nope", { channels: false, dms: false, sidebar: false }],
    ["a list", "[true, true]", { channels: false, dms: false, sidebar: false }],
    ["odd values", '{"channels": "yes", "dms": 1, "sidebar": true}', { channels: false, dms: false, sidebar: true }],
    ["all set", '{"channels": true, "dms": true, "sidebar": true}', { channels: true, dms: true, sidebar: true }],
  ])("read %s", (_name, stored, want) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_KEY, stored);
    expect(readCollapseFlags()).toEqual(want);
  });

  it("are written as JSON and read back", () => {
    writeCollapseFlags({ channels: true, dms: false, sidebar: true });
    expect(JSON.parse(localStorage.getItem(SIDEBAR_KEY)!)).toEqual({ channels: true, dms: false, sidebar: true });
    expect(readCollapseFlags()).toEqual({ channels: true, dms: false, sidebar: true });
  });

  it("log a refused write", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    writeCollapseFlags({ channels: false, dms: true, sidebar: false });
    expect(error).toHaveBeenCalledWith("Failed to persist sidebar collapse state:", expect.any(DOMException));
  });
});
