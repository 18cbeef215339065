import { describe, expect, it } from "vitest";
import { cellsInView, gridColumns, HEADING_ROW, layoutCells, LIST_GAP, LIST_ROW, TILE_GAP, TILE_ROW } from "./listWindow";
import type { ViewSection } from "./scanUnsorted";
import type { AssetItem } from "./sortedList";

const item = (id: string): AssetItem => ({
  id, primary_path: `/m/${id}.jpg`, all_exposures: [`/m/${id}.jpg`], room_label: "Unsorted", timestamp: 0, created: 0, asset_type: "Bracket", name: id,
});
const items = (prefix: string, n: number) => Array.from({ length: n }, (_, k) => item(`${prefix}${k}`));
const LIST = LIST_ROW + LIST_GAP;
const TILE = TILE_ROW + TILE_GAP;

describe("where the Unsorted pane's cards sit", () => {
  it.each([
    [0, 1], [149, 1], [150, 1], [307, 1], [308, 2], [466, 3], [624, 4], [1000, 6],
  ])("a list %i px wide holds %i tile columns", (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });

  const twoDays: ViewSection[] = [{ heading: "Today", items: items("t", 2) }, { heading: "Earlier", items: items("e", 5) }];
  it.each<[string, ViewSection[], boolean, number, [string, number, number][], number]>([
    ["a list without headings", [{ heading: null, items: items("a", 3) }], false, 0,
      [["a0", 0, 0], ["a1", LIST, 0], ["a2", 2 * LIST, 0]], 3 * LIST],
    ["a list under two headings", twoDays, false, 0,
      [["heading:Today", 0, 0], ["t0", HEADING_ROW, 0], ["t1", HEADING_ROW + LIST, 0], ["heading:Earlier", HEADING_ROW + 2 * LIST, 0],
        ["e0", 2 * HEADING_ROW + 2 * LIST, 0], ["e4", 2 * HEADING_ROW + 6 * LIST, 0]], 2 * HEADING_ROW + 7 * LIST],
    ["tiles three to a row under two headings", twoDays, true, 474,
      [["heading:Today", 0, 0], ["t0", HEADING_ROW, 0], ["t1", HEADING_ROW, 1], ["heading:Earlier", HEADING_ROW + TILE, 0],
        ["e0", 2 * HEADING_ROW + TILE, 0], ["e2", 2 * HEADING_ROW + TILE, 2], ["e3", 2 * HEADING_ROW + 2 * TILE, 0], ["e4", 2 * HEADING_ROW + 2 * TILE, 1]],
      2 * HEADING_ROW + 3 * TILE],
    ["an empty folder", [{ heading: null, items: [] }], true, 800, [], 0],
  ])("%s", (_, sections, grid, width, want, height) => {
    const layout = layoutCells(sections, grid, width);
    const cells = Array.from({ length: layout.cells.length }, (_, n) => layout.cells.at(n));
    const at = new Map(cells.map((c) => [c.key, [c.key, c.top, c.column]]));
    for (const w of want) expect(at.get(w[0])).toEqual(w);
    expect(cells).toHaveLength(sections.reduce((n, s) => n + s.items.length + (s.heading ? 1 : 0), 0));
    expect(layout.height).toBe(height);
    // every cell is found by its key, in order, whichever was made first
    const fresh = layoutCells(sections, grid, width).cells;
    for (let n = cells.length - 1; n >= 0; n--) expect(fresh.indexOfKey(cells[n].key)).toBe(n);
    expect(fresh.indexOfKey("none")).toBe(-1);
  });

  it("cells asked for out of order, past what is kept, are the cells asked for in order", () => {
    const sections: ViewSection[] = [{ heading: "Today", items: items("t", 7) }, { heading: "Earlier", items: items("e", 6000) }];
    const inOrder = layoutCells(sections, true, 474).cells;
    const want = Array.from({ length: inOrder.length }, (_, n) => inOrder.at(n));
    const scattered = layoutCells(sections, true, 474).cells;
    for (let k = 0; k < want.length; k++) {
      const n = (k * 7919) % want.length;
      expect(scattered.at(n)).toEqual(want[n]);
    }
  });

  const hundred = layoutCells([{ heading: null, items: items("i", 100) }], false, 0).cells;
  it.each<[string, number, number, number, [number, number]]>([
    ["the top of the list", 0, 400, 0, [0, 10]],
    ["a band in the middle, partly showing cards at both ends", 10 * LIST + 5, 2 * LIST, 0, [10, 13]],
    ["the same band with a margin of two cards", 10 * LIST + 5, 2 * LIST, 2 * LIST, [8, 15]],
    ["the end of the list", 95 * LIST, 1000, 100, [92, 100]],
    ["a position past the end", 200 * LIST, 400, 0, [100, 100]],
  ])("%s", (_, top, height, margin, want) => {
    expect(cellsInView(hundred, top, height, margin)).toEqual(want);
  });
});
