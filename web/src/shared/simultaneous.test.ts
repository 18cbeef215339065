import { describe, expect, it } from "vitest";
import { simultaneousFromSetting } from "./simultaneous";

describe("simultaneousFromSetting", () => {
  it("keeps 1 to 10 and rounds", () => {
    for (let v = 1; v <= 10; v++) expect(simultaneousFromSetting(v)).toBe(v);
    expect(simultaneousFromSetting(3.4)).toBe(3);
    expect(simultaneousFromSetting(3.6)).toBe(4);
  });
  it("bounds every other number and takes 4 for none", () => {
    for (const v of [-5, 0, 0.2]) expect(simultaneousFromSetting(v)).toBe(1);
    for (const v of [11, 99, 1e9, Number.MAX_VALUE]) expect(simultaneousFromSetting(v)).toBe(10);
    for (const v of [Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY]) expect(simultaneousFromSetting(v)).toBe(4);
  });
});
