// Where each heading and card of the Unsorted pane sits, so that only the ones near the visible
// part of the list are built: a folder of ten thousand exposures then holds a screenful of cards,
// not ten thousand. Rows have fixed heights; the list is one tall box of their total height.
// The band search serves every such list (the import dialog's card folder too).
import type { ViewSection } from "./scanUnsorted";
import type { AssetItem } from "./sortedList";

export const LIST_ROW = 38;
export const LIST_GAP = 4;
export const TILE_ROW = 200;
export const TILE_MIN_WIDTH = 150;
export const TILE_GAP = 8;
export const HEADING_ROW = 26;

export type Cell =
  | { kind: "heading"; key: string; heading: string; top: number; height: number; column: 0 }
  | { kind: "item"; key: string; item: AssetItem; top: number; height: number; column: number };

// A list's cells by index, each made when it is asked for: a folder of fifty thousand cards holds
// its sections and a few hundred cells near the view, not an object per card (React also keeps the
// last render's layout beside the current one).
export interface CellList<C> {
  readonly length: number;
  at(n: number): C;
  // the index of the first cell with this key, -1 when there is none
  indexOfKey(key: string): number;
}

// A list whose cells are already made (the import dialog's rows).
export function arrayCells<C extends { key: string }>(cells: readonly C[]): CellList<C> {
  return { length: cells.length, at: (n) => cells[n], indexOfKey: (key) => cells.findIndex((c) => c.key === key) };
}

export interface Layout {
  cells: CellList<Cell>;
  height: number;
  columns: number;
}

// As many 150-pixel tiles as fit the width, at least one.
export function gridColumns(width: number): number {
  return Math.max(1, Math.floor((width + TILE_GAP) / (TILE_MIN_WIDTH + TILE_GAP)));
}

interface Band {
  heading: string | null;
  items: readonly AssetItem[];
  // the index of the band's first cell (its heading, if any) and of its first card
  start: number;
  first: number;
  top: number;
  cardsTop: number;
}

// Cells made lately are kept, so a band redrawn as the list scrolls gets the same objects.
const KEPT_CELLS = 2048;

class SectionCells implements CellList<Cell> {
  private made = new Map<number, Cell>();
  constructor(private readonly bands: readonly Band[], readonly length: number, private readonly columns: number,
              private readonly rowHeight: number, private readonly gap: number) {}

  at(n: number): Cell {
    const kept = this.made.get(n);
    if (kept) return kept;
    let b = this.bands[0];
    for (const x of this.bands) {
      if (x.start > n) break;
      b = x;
    }
    let c: Cell;
    if (b.heading !== null && n === b.start) {
      c = { kind: "heading", key: `heading:${b.heading}`, heading: b.heading, top: b.top, height: HEADING_ROW, column: 0 };
    } else {
      const k = n - b.first;
      const item = b.items[k];
      c = { kind: "item", key: item.id, item, top: b.cardsTop + Math.floor(k / this.columns) * (this.rowHeight + this.gap), height: this.rowHeight, column: k % this.columns };
    }
    if (this.made.size >= KEPT_CELLS) this.made.clear();
    this.made.set(n, c);
    return c;
  }

  indexOfKey(key: string): number {
    for (const b of this.bands) {
      if (b.heading !== null && key === `heading:${b.heading}`) return b.start;
      const k = b.items.findIndex((i) => i.id === key);
      if (k >= 0) return b.first + k;
    }
    return -1;
  }
}

export function layoutCells(sections: readonly ViewSection[], grid: boolean, width: number): Layout {
  const columns = grid ? gridColumns(width) : 1;
  const rowHeight = grid ? TILE_ROW : LIST_ROW;
  const gap = grid ? TILE_GAP : LIST_GAP;
  const bands: Band[] = [];
  let top = 0;
  let n = 0;
  for (const s of sections) {
    const start = n;
    const bandTop = top;
    if (s.heading) {
      n++;
      top += HEADING_ROW;
    }
    bands.push({ heading: s.heading || null, items: s.items, start, first: n, top: bandTop, cardsTop: top });
    n += s.items.length;
    // each row of a section, its last one too, is followed by a gap
    top += Math.ceil(s.items.length / columns) * (rowHeight + gap);
  }
  return { cells: new SectionCells(bands, n, columns, rowHeight, gap), height: top, columns };
}

// What the band search needs of a row: where it starts and how tall it is.
export interface Placed {
  top: number;
  height: number;
}

// The cells [from, to) that reach into the band from `top - margin` to `top + height + margin`;
// `cells` are in order of their tops.
export function cellsInView(cells: CellList<Placed>, top: number, height: number, margin: number): [number, number] {
  const lo = top - margin;
  const hi = top + height + margin;
  // cells are in order of their tops: the first one whose bottom reaches the band
  let a = 0;
  let b = cells.length;
  while (a < b) {
    const mid = (a + b) >> 1;
    const c = cells.at(mid);
    if (c.top + c.height < lo) a = mid + 1;
    else b = mid;
  }
  let end = a;
  while (end < cells.length && cells.at(end).top <= hi) end++;
  return [a, end];
}

