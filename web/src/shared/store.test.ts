import { afterEach, expect, it } from "vitest";
import { loadStore, setAndSave } from "./store";

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

it("speaks the store service's commands and tells absent from stored null", async () => {
  const calls: [string, unknown][] = [];
  const data: Record<string, unknown> = { a: null, b: 3 };
  (globalThis as { window?: unknown }).window = {
    __LUMENFOLD__: {
      os: {}, videoStreamToken: "", listen: () => () => {},
      invoke: async (name: string, args: Record<string, unknown>) => {
        calls.push([name, args]);
        if (name === "plugin:store|load") return 7;
        if (name === "plugin:store|get") return args.key as string in data ? [data[args.key as string], true] : [null, false];
        return null;
      },
    },
  };
  const s = await loadStore(".settings.dat");
  expect(await s.get("a")).toBeNull();
  expect(await s.get("b")).toBe(3);
  expect(await s.get("zz")).toBeUndefined();
  await setAndSave(s, "k", true);
  expect(calls).toEqual([
    ["plugin:store|load", { path: ".settings.dat", options: { autoSave: true, defaults: {} } }],
    ["plugin:store|get", { rid: 7, key: "a" }],
    ["plugin:store|get", { rid: 7, key: "b" }],
    ["plugin:store|get", { rid: 7, key: "zz" }],
    ["plugin:store|set", { rid: 7, key: "k", value: true }],
    ["plugin:store|save", { rid: 7 }],
  ]);
});
