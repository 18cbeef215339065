// The list's guesses for rows it has not drawn yet. Each kind of row starts from a fixed guess and
// then takes the size its first drawn rows had most often: rows that come into view then rarely
// change size, so the rows above the view do not move it and the list is not laid out again.
import type { Row } from "./threadLogic";

export type RowKind = "message" | "joined" | "day" | "new";

const FIRST_GUESS: Record<RowKind, number> = { message: 58, joined: 24, day: 28, new: 28 };
// After this many drawn rows of a kind its guess stays put, so rows not yet drawn keep their place.
export const LEARN_FROM = 16;

export function rowKind(row: Row | undefined): RowKind {
  if (!row || row.kind === "day") return "day";
  if (row.kind === "new") return "new";
  return row.joined ? "joined" : "message";
}

export class RowSizeGuess {
  private counts: Record<RowKind, Map<number, number>> = { message: new Map(), joined: new Map(), day: new Map(), new: new Map() };
  private seen: Record<RowKind, number> = { message: 0, joined: 0, day: 0, new: 0 };
  private best: Partial<Record<RowKind, number>> = {};

  guess(kind: RowKind): number {
    return this.best[kind] ?? FIRST_GUESS[kind];
  }

  learn(kind: RowKind, size: number): void {
    if (this.seen[kind] >= LEARN_FROM || !(size > 0)) return;
    this.seen[kind]++;
    const counts = this.counts[kind];
    const n = (counts.get(size) ?? 0) + 1;
    counts.set(size, n);
    const best = this.best[kind];
    if (best === undefined || n > (counts.get(best) ?? 0)) this.best[kind] = size;
  }
}
