import { afterEach, describe, expect, it } from "vitest";
import { invoke, listen, osInfo, videoStreamUrl, type ShellBridge } from "./bridge";

function fakeShell(): ShellBridge & { fire(event: string, payload: unknown): void } {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  return {
    os: { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" },
    videoStreamToken: "t0k",
    invoke: (name) => (name === "get_app_version" ? Promise.resolve("106263") : Promise.reject(`Command ${name} not found`)),
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    fire(event, payload) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
  };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("bridge client", () => {
  it("rejects every call outside the shell", async () => {
    await expect(invoke("get_app_version")).rejects.toMatch(/not available/);
    expect(osInfo()).toBeNull();
  });

  it("passes calls, answers, refusals and events through", async () => {
    const shell = fakeShell();
    (globalThis as { window?: unknown }).window = { __LUMENFOLD__: shell };
    await expect(invoke("get_app_version")).resolves.toBe("106263");
    await expect(invoke("x")).rejects.toBe("Command x not found");
    const seen: unknown[] = [];
    const unlisten = await listen("import_progress", (p) => seen.push(p));
    shell.fire("import_progress", { bytes_copied: 1 });
    unlisten();
    shell.fire("import_progress", { bytes_copied: 2 });
    expect(seen).toEqual([{ bytes_copied: 1 }]);
    expect(osInfo()?.osType).toBe("linux");
  });

  it("encodes the stream address with the launch token", () => {
    (globalThis as { window?: unknown }).window = { __LUMENFOLD__: fakeShell() };
    const url = new URL(videoStreamUrl(4321, "/Shoots/A b/#1&2.mp4"));
    expect(url.host).toBe("127.0.0.1:4321");
    expect(url.searchParams.get("path")).toBe("/Shoots/A b/#1&2.mp4");
    expect(url.searchParams.get("token")).toBe("t0k");
  });
});
