// Texts the Unsorted pane keeps out of its listing, counted, so names hidden by a commit and by a
// delete are released each by its own owner.
export type HiddenNames = ReadonlyMap<string, number>;

export function withHidden(h: HiddenNames, texts: readonly string[]): HiddenNames {
  const next = new Map(h);
  for (const t of texts) next.set(t, (next.get(t) ?? 0) + 1);
  return next;
}

export function withoutHidden(h: HiddenNames, texts: readonly string[]): HiddenNames {
  const next = new Map(h);
  for (const t of texts) {
    const n = (next.get(t) ?? 0) - 1;
    if (n > 0) next.set(t, n);
    else next.delete(t);
  }
  return next;
}
