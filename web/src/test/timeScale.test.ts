import { describe, expect, it } from "vitest";
import { CASE_MS, fileBound } from "./loadBound";
import { loadFactor, scaled } from "./timeScale";

describe("the time factor", () => {
  it.each([
    [0.5, 8, 1],
    [6.52, 8, 1],
    [8, 8, 1],
    [8.01, 8, 3],
    [16, 8, 4],
    [47, 8, 12],
    [3, 2, 3],
  ])("a load of %f on %i cores stretches bounds %i times, as scripts/test does", (load, cores, want) => {
    expect(loadFactor(load, cores)).toBe(want);
  });

  it("gives each case the bound of the load its file started under", ({ task }) => {
    expect(fileBound).toBeGreaterThanOrEqual(CASE_MS);
    expect(task.timeout).toBe(fileBound);
  });
});
