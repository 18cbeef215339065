import { expect, it } from "vitest";
import { PreviewQueue } from "./previewQueue";

it("runs at most eight previews at once, skips cancelled waiters and drains the rest", async () => {
  const q = new PreviewQueue(8);
  const release: (() => void)[] = [];
  const started: number[] = [];
  const cancels = Array.from({ length: 20 }, (_, n) =>
    q.enqueue(() => new Promise<void>((r) => { started.push(n); release.push(r); })),
  );
  expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  cancels[8]();
  for (let round = 0; round < 5; round++) {
    release.splice(0).forEach((r) => r());
    await new Promise((r) => setTimeout(r, 0));
  }
  expect(q.peak).toBe(8);
  expect(started).toHaveLength(19);
  expect(started).not.toContain(8);
});
