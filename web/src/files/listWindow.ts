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

export interface Layout {
  cells: Cell[];
  height: number;
  columns: number;
}

// As many 150-pixel tiles as fit the width, at least one.
export function gridColumns(width: number): number {
  return Math.max(1, Math.floor((width + TILE_GAP) / (TILE_MIN_WIDTH + TILE_GAP)));
}

export function layoutCells(sections: readonly ViewSection[], grid: boolean, width: number): Layout {
  const columns = grid ? gridColumns(width) : 1;
  const rowHeight = grid ? TILE_ROW : LIST_ROW;
  const gap = grid ? TILE_GAP : LIST_GAP;
  const cells: Cell[] = [];
  let top = 0;
  for (const s of sections) {
    if (s.heading) {
      cells.push({ kind: "heading", key: `heading:${s.heading}`, heading: s.heading, top, height: HEADING_ROW, column: 0 });
      top += HEADING_ROW;
    }
    s.items.forEach((item, n) => {
      const row = Math.floor(n / columns);
      cells.push({ kind: "item", key: item.id, item, top: top + row * (rowHeight + gap), height: rowHeight, column: n % columns });
    });
    // each row of a section, its last one too, is followed by a gap
    top += Math.ceil(s.items.length / columns) * (rowHeight + gap);
  }
  return { cells, height: top, columns };
}

// What the band search needs of a row: where it starts and how tall it is.
export interface Placed {
  top: number;
  height: number;
}

// The cells [from, to) that reach into the band from `top - margin` to `top + height + margin`;
// `cells` are in order of their tops.
export function cellsInView(cells: readonly Placed[], top: number, height: number, margin: number): [number, number] {
  const lo = top - margin;
  const hi = top + height + margin;
  // cells are in order of their tops: the first one whose bottom reaches the band
  let a = 0;
  let b = cells.length;
  while (a < b) {
    const mid = (a + b) >> 1;
    if (cells[mid].top + cells[mid].height < lo) a = mid + 1;
    else b = mid;
  }
  let end = a;
  while (end < cells.length && cells[end].top <= hi) end++;
  return [a, end];
}

