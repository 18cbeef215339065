// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { settle } from "../test/render";
import { useLocalListing } from "./useLocalListing";
import { useRemoteListing } from "./useRemoteListing";

// Listings that wait until the test answers them, in any order, as a slow disk or server does.
let shell: FakeShell;
let held: Map<string, { ok: () => void; fail: () => void }>;
const FOLDERS = ["/a", "/b", "/c"];
const entries = (folder: string) => [{ name: `in${folder.slice(1)}`, isDirectory: false }];
const hold = (folder: string, answer: unknown) =>
  new Promise((resolve, reject) => held.set(folder, { ok: () => resolve(answer), fail: () => reject(new Error(`cannot read ${folder}`)) }));

beforeEach(() => {
  held = new Map();
  shell = makeFakeShell();
  shell.handlers.set("plugin:fs|read_dir", (a) => hold(a.path as string, entries(a.path as string)));
  shell.handlers.set("plugin:fs|stat", () => ({ size: 1, mtime: 0 }));
  shell.handlers.set("list_ftp_files", (a) =>
    hold(a.path as string, entries(a.path as string).map((e) => ({ name: e.name, is_dir: false, size: 1, modified: 0 }))));
  window.__LUMENFOLD__ = shell;
});

function permutations<T>(xs: T[]): T[][] {
  return xs.length <= 1 ? [xs] : xs.flatMap((x, i) => permutations([...xs.slice(0, i), ...xs.slice(i + 1)]).map((p) => [x, ...p]));
}

// Three folders asked one after another, answered in every order, the last one asked either read
// or failing, the others failing or not.
const cases = permutations(FOLDERS).flatMap((order) =>
  [false, true].flatMap((othersFail) => [false, true].map((lastFails) => ({ order: order.join(" "), othersFail, lastFails }))));

describe("a pane shows the folder asked last, however its listings answer", () => {
  const mounted = { current: true };
  const connected = { current: true };

  async function run(listAt: (at: string) => Promise<void>, c: (typeof cases)[number]) {
    const pending = FOLDERS.map((f) => listAt(f));
    await settle();
    expect([...held.keys()].sort()).toEqual(FOLDERS);
    for (const f of c.order.split(" ")) {
      const fails = f === "/c" ? c.lastFails : c.othersFail;
      await act(async () => (fails ? held.get(f)!.fail() : held.get(f)!.ok()));
      await settle();
    }
    await act(async () => void (await Promise.all(pending)));
  }

  it.each(cases)("local: answered $order (others fail: $othersFail, last fails: $lastFails)", async (c) => {
    const { result } = renderHook(() => useLocalListing(mounted, false));
    await run((at) => result.current.listAt(at), c);
    expect(result.current.path).toBe(c.lastFails ? "" : "/c");
    expect(result.current.files.map((f) => f.name)).toEqual(c.lastFails ? [] : ["inc"]);
  });

  it.each(cases)("server: answered $order (others fail: $othersFail, last fails: $lastFails)", async (c) => {
    let busy = false;
    const { result } = renderHook(() => useRemoteListing(mounted, connected, (b) => (busy = b)));
    await run((at) => result.current.listAt(at), c);
    expect(result.current.path).toBe("/c");
    expect(result.current.files.map((f) => f.name)).toEqual(c.lastFails ? [] : ["inc"]);
    expect(result.current.failure).toBe(c.lastFails ? "cannot read /c" : null);
    expect(busy).toBe(false);
  });

  // The opening's listing of the remembered folder asked while a reload of the pane is out: the
  // newer one is shown, and the pane is not left busy whichever answers first.
  it.each(["/a /c", "/c /a"])("server: a reload, then the remembered folder, answered %s", async (order) => {
    let busy = false;
    const { result } = renderHook(() => useRemoteListing(mounted, connected, (b) => (busy = b)));
    const pending = [result.current.listAt("/a"), result.current.openRemembered("/c")];
    await settle();
    expect(busy).toBe(true);
    for (const f of order.split(" ")) {
      await act(async () => held.get(f)!.ok());
      await settle();
    }
    await act(async () => void (await Promise.all(pending)));
    expect(result.current.path).toBe("/c");
    expect(result.current.files.map((f) => f.name)).toEqual(["inc"]);
    expect(busy).toBe(false);
  });
});
