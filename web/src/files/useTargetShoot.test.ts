// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { todayDateFolder } from "../shared/shootNaming";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { settle } from "../test/render";
import type { AssetItem } from "./shared/sortedList";
import { useTargetShoot } from "./useTargetShoot";

const DAY = todayDateFolder();
const SHOOTS = ["1_9am_A", "2_11am_B", "3_1pm_C", "4_3pm_D"];

// A folder tree whose listings wait until the test lets them go, as a busy disk's do.
let shell: FakeShell;
let held: (() => void)[];
let shoots: string[];
const listing = (path: string) =>
  path === "/out" ? [{ name: DAY, isDirectory: true }] : path === `/out/${DAY}` ? shoots.map((name) => ({ name, isDirectory: true })) : [];
// the listing asked next (a refresh asks its first one after those queued before it)
const answerOne = async () => {
  await settle();
  await act(async () => {
    held.shift()?.();
  });
  await settle();
};
const answerAll = async () => {
  await settle();
  while (held.length > 0) await answerOne();
};

beforeEach(() => {
  localStorage.clear();
  held = [];
  shoots = [...SHOOTS];
  shell = makeFakeShell();
  shell.handlers.set("plugin:fs|read_dir", (a) => new Promise((resolve) => held.push(() => resolve(listing(a.path as string)))));
  shell.handlers.set("plugin:fs|watch", () => 1);
  window.__LUMENFOLD__ = shell;
});
afterEach(() => localStorage.clear());

async function started() {
  const sortedRef = { current: [] as AssetItem[] };
  const busyRef = { current: { committing: false, creating: false } };
  const hook = renderHook(() => useTargetShoot({ output: "/out", sortedRef, busyRef }));
  await answerAll();
  expect(hook.result.current.shoot).toBe(SHOOTS[0]);
  return hook;
}

type Hook = Awaited<ReturnType<typeof started>>["result"];
// Every refresh the tab starts on its own: the live one (timer, focus, folder watch), the
// restore of the stored choice, the one after Create, and the one after an import.
const refreshes: [string, (h: Hook) => void][] = [
  ["live", (h) => h.current.liveRefresh()],
  ["restore", (h) => void h.current.refresh({ wanted: null, force: false, keepShoot: false })],
  ["after Create", (h) => void h.current.refresh({ wanted: null, force: true, keepShoot: false })],
  ["after an import", (h) => void h.current.refresh({ wanted: DAY, force: false, keepShoot: true, pick: (n) => n.find((s) => s.includes("3pm")) })],
];

describe("the target shoot the user chooses", () => {
  // Each refresh, with the choice made before it lists anything and between its two listings,
  // and to each shoot it would not pick.
  const cases = refreshes.flatMap(([kind, start]) =>
    [0, 1].flatMap((answeredFirst) => SHOOTS.slice(1, 3).map((choice) => ({ kind, start, answeredFirst, choice }))),
  );
  it.each(cases)("is kept through a $kind refresh out when it was made ($answeredFirst listings answered, $choice)", async ({ start, answeredFirst, choice }) => {
    const { result } = await started();
    act(() => start(result));
    for (let i = 0; i < answeredFirst; i++) await answerOne();
    act(() => result.current.chooseShoot(choice));
    expect(result.current.shoot).toBe(choice);
    await answerAll();
    expect(result.current.shoot).toBe(choice);
    expect(localStorage.getItem("sorter_selected_shoot")).toBe(choice);
  });

  it("gives way when the refresh finds its folder gone, and a choice made before a refresh is kept by it", async () => {
    const { result } = await started();
    act(() => result.current.chooseShoot(SHOOTS[2]));
    act(() => result.current.liveRefresh());
    await answerAll();
    expect(result.current.shoot).toBe(SHOOTS[2]);

    act(() => result.current.liveRefresh());
    await answerOne();
    act(() => result.current.chooseShoot(SHOOTS[1]));
    shoots = SHOOTS.filter((s) => s !== SHOOTS[1]);
    await answerAll();
    expect(result.current.shoot).toBe(SHOOTS[2]);  // what the refresh picked, from the one before
    expect(result.current.shoots).toEqual(shoots);
  });
});
