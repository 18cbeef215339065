import { describe, expect, it } from "vitest";
import { incomeExcludedServices, priceCategories, priceList, type PriceCategory, type PriceRow } from "../shared/priceList";
import { filterPriceList } from "./priceSheet";

const names = (chip: PriceCategory, search: string) => filterPriceList(priceList, chip, search).flatMap((g) => g.rows.map((r) => r.name));
const isSqftTiered = (r: PriceRow) => !!r.tiers && /sqft/i.test(r.tiers[0].label);

describe("catalogue", () => {
  const count = (f: (r: PriceRow) => boolean) => priceList.filter(f).length;

  it("has the rows by category and sub-category", () => {
    const bySub: Record<string, number> = {};
    for (const r of priceList) bySub[r.category + " / " + r.subCategory] = (bySub[r.category + " / " + r.subCategory] ?? 0) + 1;
    expect(bySub).toEqual({
      "Photography / MLS Photos": 4, "Photography / Port Photos": 3, "Photography / Airbnb/Lease": 1, "Photography / Misc Photos": 5,
      "Aerial & Video / Aerial": 8, "Aerial & Video / Video": 9,
      "Virtual/3D / Floor Plan": 5, "Virtual/3D / Matterport": 8, "Virtual/3D / Zillow 360": 1, "Virtual/3D / Panorama": 8,
      "Add-ons / Edits & Enhancements": 12, "Add-ons / Marketing & Media": 7, "Add-ons / Scheduling & Fees": 8, "Add-ons / Time & Processing": 3,
    });
    expect(priceList).toHaveLength(82);
    expect(new Set(priceList.map((r) => r.name)).size).toBe(82);
  });

  it("has 21 common rows, 55 single prices, 27 tiered rows and 41 with details", () => {
    expect(count((r) => r.isCommon === true)).toBe(21);
    expect(count((r) => r.price !== undefined && r.tiers === undefined)).toBe(55);
    expect(count((r) => r.tiers !== undefined && r.price === undefined && r.tiers.length > 0)).toBe(27);
    expect(count((r) => !!r.details)).toBe(41);
  });

  it("writes prices and tier labels in their forms", () => {
    const price = /^(\$\d+|\$\d+\.\d+\/sf|Free)$/;
    const sqftBands = /^(\d+-\d+( sqft)?|\d+k\+|\d+k-[\d,]+)$/;
    for (const r of priceList) {
      if (r.price) expect(r.price, r.name).toMatch(price);
      const labels = (r.tiers ?? []).map((t) => t.label);
      for (const t of r.tiers ?? []) expect(t.price, r.name).toMatch(price);
      if (labels.length === 0) continue;
      if (isSqftTiered(r)) {
        expect(labels[0], r.name).toMatch(/ sqft$/);
        for (const l of labels.slice(1)) expect(l, r.name).not.toMatch(/sqft/);
        for (const l of labels) expect(l, r.name).toMatch(sqftBands);
      } else {
        const allowed = [["MLS", "PORT"], ["MLS", "BCD", "CR", "AMF"]];
        const isImg = labels.every((l) => /^\d+(-\d+)? img$/.test(l));
        expect(isImg || allowed.some((a) => a.join() === labels.join()), r.name).toBe(true);
      }
    }
  });

  it("names the rows the revenue estimate looks for, and agrees with its fixed figures", () => {
    const row = (name: string) => priceList.find((r) => r.name === name);
    for (const n of [25, 36, 40, 50]) expect(row(n + " Images")).toMatchObject({ category: "Photography", subCategory: "MLS Photos" });
    expect(row("Weekend Fee")?.price).toBe("$29");
    expect(row("Home Measurement")?.price).toBe("$10");
    for (const r of priceList.filter((x) => x.subCategory === "Aerial")) expect(r.tiers?.map((t) => t.label)).toEqual(["MLS", "PORT"]);
    for (const r of priceList.filter((x) => x.subCategory === "Floor Plan" && x.tiers)) {
      for (const t of r.tiers!) expect(Number(t.price.slice(1))).toBeGreaterThan(15);
    }
    expect(incomeExcludedServices.size).toBe(16);
    const excludedIn = (sub: string) => priceList.filter((r) => r.subCategory === sub && incomeExcludedServices.has(r.name)).length;
    expect([excludedIn("Edits & Enhancements"), excludedIn("Marketing & Media"), excludedIn("Time & Processing")]).toEqual([11, 4, 1]);
  });
});

describe("price sheet filter", () => {
  it("lists exactly the 21 common rows under Common, grouped in catalogue order", () => {
    const groups = filterPriceList(priceList, "Common", "");
    expect(groups.flatMap((g) => g.rows)).toEqual(priceList.filter((r) => r.isCommon));
    expect(groups.flatMap((g) => g.rows)).toHaveLength(21);
    const firstIndex = groups.map((g) => priceList.findIndex((r) => r.subCategory === g.subCategory && r.isCommon));
    expect(firstIndex).toEqual([...firstIndex].sort((a, b) => a - b));
  });

  it('finds every square-footage-tiered row with "sqft" and nothing else', () => {
    expect(names("All", "sqft")).toEqual(priceList.filter(isSqftTiered).map((r) => r.name));
    expect(names("All", "SQFT")).toHaveLength(13);
  });

  it.each<[string, PriceCategory, string, (r: PriceRow) => boolean]>([
    ["every row", "All", "", () => true],
    ["one category", "Virtual/3D", "", (r) => r.category === "Virtual/3D"],
    ["a sub-category by name", "All", "panorama", (r) => r.subCategory === "Panorama" || /panorama/i.test(r.name)],
    ["a details text", "All", "per image", (r) => /per image/i.test(r.details ?? "")],
    ["a tier label", "All", "port", (r) => /port/i.test(r.name + r.subCategory + (r.details ?? "")) || !!r.tiers?.some((t) => t.label === "PORT")],
    ["a chip and a search together", "Add-ons", "fee", (r) => r.category === "Add-ons" && /fee/i.test(r.name + r.subCategory + (r.details ?? ""))],
  ])("passes %s", (_n, chip, search, want) => {
    expect(names(chip, search)).toEqual(priceList.filter(want).map((r) => r.name));
  });

  it("searches tier prices but not single prices", () => {
    const tierHits = names("All", "$95");
    expect(tierHits).toContain("2 Aerial Images"); // PORT $95
    expect(tierHits).not.toContain("Exterior Only"); // a single $95
    expect(names("All", "$29")).not.toContain("Weekend Fee");
    expect(filterPriceList(priceList, "All", "zzz nothing")).toEqual([]);
  });

  it("offers its six chips in order", () => {
    expect(priceCategories).toEqual(["All", "Common", "Photography", "Aerial & Video", "Virtual/3D", "Add-ons"]);
  });
});
