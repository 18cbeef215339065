import { describe, expect, it } from "vitest";
import { withHidden, withoutHidden, type HiddenNames } from "./hiddenNames";

const counts = (h: HiddenNames) => Object.fromEntries(h);

describe("hidden names", () => {
  it.each([
    ["a name hidden once", {}, ["a"], { a: 1 }],
    ["a name hidden by two owners", { a: 1 }, ["a"], { a: 2 }],
    ["a text twice in one batch", {}, ["a", "a", "b"], { a: 2, b: 1 }],
    ["an empty batch", { a: 1 }, [], { a: 1 }],
  ])("hiding: %s", (_case, before, texts, after) => {
    expect(counts(withHidden(new Map(Object.entries(before)), texts))).toEqual(after);
  });

  it.each([
    ["the last owner releases it", { a: 1 }, ["a"], {}],
    ["another owner keeps it hidden", { a: 2, b: 1 }, ["a"], { a: 1, b: 1 }],
    ["a name never hidden stays out", { b: 1 }, ["a"], { b: 1 }],
    ["a batch releases each text", { a: 1, b: 2 }, ["a", "b"], { b: 1 }],
  ])("releasing: %s", (_case, before, texts, after) => {
    expect(counts(withoutHidden(new Map(Object.entries(before)), texts))).toEqual(after);
  });

  it("leaves the map it was given alone", () => {
    const h = new Map([["a", 1]]);
    withHidden(h, ["a"]);
    withoutHidden(h, ["a"]);
    expect(counts(h)).toEqual({ a: 1 });
  });
});
