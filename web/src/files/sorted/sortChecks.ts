// What the Sort button checks before a commit and what it says: the three questions, the count
// comparison, and which items a selection can be filed from.
import type { AssetItem } from "../shared/sortedList";
import type { ExpectedCounts } from "../shared/shootNotes";

export type SortQuestion = "existing" | "mismatch" | "notes";

export function questionTexts(q: SortQuestion): { title: string; yes: string } {
  return {
    title: q === "existing" ? " Existing Media Found" : q === "mismatch" ? " Image Count Mismatch" : " Missing Notes",
    yes: q === "existing" ? "Yes, Continue" : "Yes, Save Anyway",
  };
}

// A count the calendar does not give is never a mismatch.
export function countMismatch(expected: ExpectedCounts, mainCount: number, aerialCount: number): boolean {
  return (expected.images !== null && expected.images !== mainCount) || (expected.aerials !== null && expected.aerials !== aerialCount);
}

export function sortButtonLabel(committing: boolean, finished: boolean): string {
  return committing ? "Moving Files..." : finished ? " Finished!" : " Sort";
}

// `ready`: what the questions rest on (the sign-in state, the shoot's counts and notes) is known.
export function canSort(s: { committing: boolean; sortedCount: number; shoot: string; busy: boolean; ready: boolean }): boolean {
  return !s.committing && s.sortedCount > 0 && !!s.shoot && !s.busy && s.ready;
}

// A selection's items are looked up where it was made: the listing, else the sorted list.
export function selectionItems(listing: readonly AssetItem[], sorted: readonly AssetItem[]): AssetItem[] {
  if (sorted.length === 0) return listing as AssetItem[];
  const listed = new Set(listing.map((l) => l.id));
  return [...listing, ...sorted.filter((i) => !listed.has(i.id))];
}

// An expected count as stored: a positive number, else none.
export function storedCount(text: string | null): number | null {
  const v = Number(text);
  return text !== null && Number.isFinite(v) && v > 0 ? v : null;
}
