// The Price Sheet's filter: a category chip and a search text over the catalogue.
import type { PriceCategory, PriceRow } from "../shared/priceList";

export interface PriceGroup {
  subCategory: string;
  rows: PriceRow[];
}

function passesChip(row: PriceRow, chip: PriceCategory): boolean {
  if (chip === "All") return true;
  if (chip === "Common") return row.isCommon === true;
  return row.category === chip;
}

// A single price is not searched: "$50" should not find every fifty-dollar add-on.
function passesSearch(row: PriceRow, q: string): boolean {
  if (q === "") return true;
  const has = (s: string | undefined) => s !== undefined && s.toLowerCase().includes(q);
  return has(row.name) || has(row.subCategory) || has(row.details) || (row.tiers ?? []).some((t) => has(t.label) || has(t.price));
}

export function filterPriceList(rows: ReadonlyArray<PriceRow>, chip: PriceCategory, search: string): PriceGroup[] {
  const q = search.toLowerCase();
  const groups: PriceGroup[] = [];
  const bySub = new Map<string, PriceGroup>();
  for (const row of rows) {
    if (!passesChip(row, chip) || !passesSearch(row, q)) continue;
    let g = bySub.get(row.subCategory);
    if (!g) {
      g = { subCategory: row.subCategory, rows: [] };
      bySub.set(row.subCategory, g);
      groups.push(g);
    }
    g.rows.push(row);
  }
  return groups;
}
