import { describe, expect, it, vi } from "vitest";
import { PreviewCache, PreviewQueue, SCROLL_HOLD_MS } from "./previewQueue";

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

it("starts nothing while held (a list scrolling), then the tiles asked for last first", async () => {
  vi.useFakeTimers();
  try {
    const q = new PreviewQueue(2);
    const started: number[] = [];
    const release: (() => void)[] = [];
    const job = (n: number) => () => new Promise<void>((r) => { started.push(n); release.push(r); });
    q.enqueue(job(0));
    q.hold();
    const cancels = [1, 2, 3, 4].map((n) => q.enqueue(job(n)));
    // the scroll goes on: each event holds again
    vi.advanceTimersByTime(SCROLL_HOLD_MS - 50);
    q.hold();
    vi.advanceTimersByTime(SCROLL_HOLD_MS - 50);
    expect(started).toEqual([0]);
    // the tile of 4 went away while it waited
    cancels[3]();
    vi.advanceTimersByTime(100);
    expect(started).toEqual([0, 3]);
    release.splice(0).forEach((r) => r());
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual([0, 3, 2, 1]);
  } finally {
    vi.useRealTimers();
  }
});

describe("the kept thumbnails", () => {
  // "put KEY CHARS" keeps a thumbnail of that many characters, "get KEY" shows one again
  it.each<[string, string[], string[], number]>([
    ["all fit the budget", ["put a 30", "put b 30", "put c 40"], ["a", "b", "c"], 100],
    ["the oldest go first once over the budget", ["put a 40", "put b 40", "put c 40"], ["b", "c"], 80],
    ["one shown again is kept before the others", ["put a 40", "put b 40", "get a", "put c 40"], ["a", "c"], 80],
    ["one put again is counted once", ["put a 40", "put a 50"], ["a"], 50],
    ["one larger than the whole budget is not kept", ["put a 40", "put big 101"], ["a"], 40],
  ])("%s", (_, ops, kept, chars) => {
    const c = new PreviewCache(100);
    for (const op of ops) {
      const [verb, key, n] = op.split(" ");
      if (verb === "put") c.put(key, "x".repeat(Number(n)));
      else c.get(key);
    }
    expect(c.heldChars).toBe(chars);
    expect(["a", "b", "c", "big"].filter((k) => c.get(k) !== undefined)).toEqual(kept);
  });
});
