import { describe, expect, it } from "vitest";
import { priceList, type PriceRow } from "./priceList";
import { catalogPrice, estimateShootRevenue, formatMoney, payWeekCount, portfolioPrice, scheduledPayRate, type ShootEstimate } from "./shootRevenue";

const row = (name: string) => priceList.find((r) => r.name === name)!;
const price = (name: string, sqft: number, tier?: string) => catalogPrice(row(name), sqft, tier);

// A booking description as the booking side writes it: HTML lines, a property block, services, billing.
function booking(o: { type?: string; sqft?: string; services: string; billing?: string }): string {
  return [
    "<b>Property:</b><br>",
    o.type !== undefined ? `Type: ${o.type}<br>` : "",
    o.sqft !== undefined ? `Sq Ft: ${o.sqft}<br>` : "",
    `<b>Services:</b> ${o.services}<br>`,
    `Billing: ${o.billing ?? "card on file"}<br>`,
    "PHOTOG ONLY<br>",
  ].join("");
}

const shoot = (description: string, tags: string[] = [], summary = "123 Main St") => estimateShootRevenue({ summary, description, tags });
const names = (e: ShootEstimate) => e.services.map((s) => s.name);

describe("catalogPrice", () => {
  const banded = (labels: string[]): PriceRow => ({
    category: "Virtual/3D", subCategory: "X", name: "banded", tiers: labels.map((label, i) => ({ label, price: `$${(i + 1) * 100}` })),
  });
  it.each([
    ["a single price", { category: "Add-ons", subCategory: "X", name: "a", price: "$29" } as PriceRow, 0, undefined, 29],
    ["decimals after $", { category: "Add-ons", subCategory: "X", name: "a", price: "$0.09/sf" } as PriceRow, 0, undefined, 0.09],
    ["Free", { category: "Add-ons", subCategory: "X", name: "a", price: "Free" } as PriceRow, 0, undefined, 0],
    ["a named tier", row("5 Aerial Images"), 0, "PORT", 140],
    ["an unknown tier name takes the first", row("5 Aerial Images"), 0, "XYZ", 110],
    ["no tier name takes the first", row("Short Reel Trio"), 5000, undefined, 150],
    ["the band holding the footage", row("25 Images"), 2500, undefined, 175],
    ["a band's upper bound is inclusive", row("25 Images"), 3999, undefined, 200],
    ["an open k+ band", row("25 Images"), 6000, undefined, 285],
    ["10k+ at 10,000", row("MLS 2D Floor Plan"), 10000, undefined, 150],
    ["10k-12,999 at 12,999", row("Matterport MLS Standard"), 12999, undefined, 400],
    ["above every band takes the first", row("Matterport MLS Standard"), 13000, undefined, 150],
    ["k bounds and an en dash", banded(["1k – 2k", "2001-3000"]), 1500, undefined, 100],
    ["the first match wins", banded(["0-5000 sqft", "1000-2000"]), 1500, undefined, 100],
  ])("%s", (_what, r, sqft, tier, want) => expect(catalogPrice(r, sqft, tier)).toBe(want));
});

describe("portfolioPrice", () => {
  const r = row("Builder & Designer Portfolio"); // 2, 5, 10, 15-20, 25-30 img
  it.each([
    [12, 225 + 2 * 20],
    [1, 60],
    [10, 225],
    [17, 350],
    [22, 350 + 2 * 20],
    [31, 475 + 20],
  ])("%i images", (n, want) => expect(portfolioPrice(r, n)).toBe(want));
});

describe("scheduledPayRate", () => {
  it.each([
    ["2025-01", "2025-01-15", 33],
    ["2025-07", "2025-01-15", 33],
    ["2025-08", "2025-01-15", 35],
    ["2025-07", "2025-01-01", 35],
    ["2025-12", "2025-01-01", 35],
    ["2026-01", "2025-01-01", 37],
    ["2027-01", "2025-01-01", 39],
    ["2028-01", "2025-01-01", 41],
    ["2029-01", "2025-01-01", 43],
    ["2030-01", "2025-01-01", 45],
    ["2040-06", "2025-01-01", 45],
    ["2024-03", "2025-01-15", 33],
  ])("%s hired %s pays %i %%", (month, hire, want) => expect(scheduledPayRate(month, hire)).toBe(want));
});

describe("payWeekCount", () => {
  it.each([
    ["2025-08-02", "2025-08-07", 1], // Saturday to Thursday
    ["2025-08-01", "2025-08-08", 2], // Friday to Friday
    ["2025-08-01", "2025-08-01", 1],
    ["2025-08-04", "2025-08-04", 1], // a Monday alone still counts one
    ["2025-01-01", "2025-12-31", 52],
    ["2024-12-27", "2025-01-09", 2], // across the year's end
  ])("%s to %s", (a, b, want) => expect(payWeekCount(a, b)).toBe(want));
});

describe("formatMoney", () => {
  it.each([
    [1234.5, "$1,234.50"],
    [-50, "-$50.00"],
    [0, "$0.00"],
    [1234567.891, "$1,234,567.89"],
    [-0.001, "$0.00"],
  ])("%d", (v, want) => expect(formatMoney(v)).toBe(want));
});

describe("estimateShootRevenue", () => {
  it("prices the MLS package nearest to the count, ties to the smaller", () => {
    const at = (n: number) => shoot(booking({ sqft: "1,500", services: `Full Shoot: ${n}` }));
    expect(at(30).services).toEqual([{ name: "25 Images", gross: 150, incomeBase: 150, flatIncome: 0 }]);
    expect(names(at(38))).toEqual(["36 Images"]);
    expect(names(at(45))).toEqual(["40 Images"]);
    expect(names(at(60))).toEqual(["50 Images"]);
  });

  it("names the package by its words", () => {
    const first = (services: string, type?: string) => names(shoot(booking({ services, type })))[0];
    expect(first("Airbnb/Lease: 40")).toBe("Airbnb/Lease Package");
    expect(first("Exterior Only 10")).toBe("Exterior Only");
    expect(first("Mini Shoot: 15")).toBe("Mini Shoot");
    expect(first("Reshoot: 20")).toBe("Reshoot");
    expect(first("Standard: 36")).toBe("36 Images");
    expect(first("Full Shoot: 12", "PORT-Builder")).toBe("Builder & Designer Portfolio");
    expect(first("Full Shoot: 12", "Port - Retail")).toBe("Commercial & Retail Portfolio");
    expect(first("Full Shoot: 12", "PORT")).toBe("Apartment & Multi-Family Portfolio");
  });

  it("prices a portfolio package by image count into gross and income base", () => {
    const e = shoot(booking({ type: "PORT-Builder", services: "Full Shoot: 12" }));
    expect(e).toMatchObject({ gross: 265, incomeBase: 265, flatIncome: 0 });
  });

  it("prices aerial photos at the tier plus extra images", () => {
    const mls = shoot(booking({ services: "Aerial Photos: 8" }));
    expect(mls.services).toEqual([{ name: "5 Aerial Images", gross: 110 + 30, incomeBase: 140, flatIncome: 0 }]);
    const port = shoot(booking({ type: "PORT-Builder", services: "Aerial Photos: 8" }));
    expect(port.services[0]).toMatchObject({ name: "5 Aerial Images", gross: 140 + 60 });
    const two = shoot(booking({ services: "Aerial Photos: 3" }));
    expect(two.services[0]).toMatchObject({ name: "2 Aerial Images", gross: 75 + 15 });
    const curb = shoot(booking({ services: "Aerial Photos: 2 and Aerial Curb Appeal Video and Photo: 6" }));
    expect(curb.services).toEqual([{ name: "5 Aerial Images + 30s Curb Appeal Video", gross: 185 + 10, incomeBase: 195, flatIncome: 0 }]);
    expect(names(shoot(booking({ services: "drone clip, video at dusk" })))).toEqual(["30s Curb Appeal Video"]);
  });

  it("pays a floor plan flat up to 6,000 sq ft and as a share above", () => {
    const plan = (sqft: string | undefined, type?: string, extra = "") => shoot(booking({ sqft, type, services: "Floor plan" + extra }), ["Floor Plan"]).services[0];
    expect(plan("3,999")).toEqual({ name: "MLS 2D Floor Plan", gross: 60, incomeBase: 0, flatIncome: 12 });
    expect(plan("3,999", "PORT")).toEqual({ name: "PORT 2D Floor Plan", gross: 70, incomeBase: 0, flatIncome: 15 });
    expect(plan("4,000")).toMatchObject({ gross: 80, incomeBase: 0, flatIncome: 14 });
    expect(plan("6,000")).toMatchObject({ gross: 110, incomeBase: 0, flatIncome: 14 });
    expect(plan("6,001")).toMatchObject({ gross: 110, incomeBase: 110, flatIncome: 0 });
    expect(plan(undefined)).toMatchObject({ gross: 45, incomeBase: 45, flatIncome: 0 });
    expect(plan("1,000", undefined, " MLS 3D")).toMatchObject({ name: "MLS 3D Floor Plan" });
    expect(plan("1,000", undefined, " 3D/floor")).toMatchObject({ name: "MLS 3D Floor Plan" });
  });

  it("takes a fixed third of a Matterport scan as flat income", () => {
    const e = shoot(booking({ sqft: "3500", services: "Matterport PRM scan" }), ["Matterport"]);
    expect(e.services).toEqual([{ name: "Matterport MLS Premium", gross: 250, incomeBase: 0, flatIncome: 0.33 * 250 }]);
  });

  it("prices video by property class on a PORT shoot, at the first tier otherwise", () => {
    expect(shoot(booking({ services: "Video" }), ["Video"]).services[0]).toMatchObject({ name: "Short Reel Trio", gross: 150 });
    expect(shoot(booking({ type: "PORT Commercial", services: "2 min video" }), ["Video"]).services[0]).toMatchObject({ name: "Full HD Video", gross: 450 });
    expect(shoot(booking({ type: "Apartment", services: "Full HD" }), ["Video"]).services[0]).toMatchObject({ name: "Full HD Video", gross: 295 });
  });

  it("adds the title's add-on words in capitals only, into gross but not the income base", () => {
    const addOns = (title: string) => names(shoot(booking({ services: "x" }), [], title));
    expect(addOns("12 Oak GGA")).toEqual(["Aerial Green Grass"]);
    expect(addOns("12 Oak GG BS")).toEqual(["Green Grass", "Blue Sky Replacement"]);
    expect(addOns("12 Oak gg bs GGs")).toEqual([]);
    const e = shoot(booking({ services: "Digital Twilight, Color-Pop, Virtual Staging" }));
    expect(names(e)).toEqual(["Digital Twilight", "ColorPop", "Virtual Staging"]);
    expect(e).toMatchObject({ gross: 70, incomeBase: 0 });
  });

  it("reads the billing codes of the services window", () => {
    const e = shoot(booking({ services: "Full Shoot: 25 tc35 wk Home Measurement DHdisc-12.5 %%" }));
    expect(e.tc).toBe(35);
    expect(e.services.slice(1)).toEqual([
      { name: "Weekend Fee", gross: 29, incomeBase: 0, flatIncome: 29 },
      { name: "Home Measurement", gross: 10, incomeBase: 0, flatIncome: 10 },
      { name: "Contract Discount", gross: -12.5, incomeBase: -12.5, flatIncome: 0 },
    ]);
    expect(e).toMatchObject({ gross: 150 + 29 + 10 - 12.5, incomeBase: 150 - 12.5, flatIncome: 39 });
    // codes far from "%%", or without a services window, count nothing
    const far = shoot(booking({ services: "tc35 wk " + "x".repeat(120) + " %%" }));
    expect(far.tc).toBe(0);
    expect(names(far)).toEqual([]);
    expect(shoot("Services: tc35 %%").tc).toBe(0);
  });

  it("takes 50 more off a PORT shoot with a contract code in its title", () => {
    const e = shoot(booking({ type: "PORT", services: "Full Shoot: 10" }), [], "12 Oak (DH-44)");
    expect(e.services.at(-1)).toEqual({ name: "Contract Discount", gross: -50, incomeBase: -50, flatIncome: 0 });
    expect(names(shoot(booking({ services: "Full Shoot: 10" }), [], "12 Oak (DH-44)"))).toEqual(["25 Images"]);
    const lower = shoot(booking({ type: "PORT", services: "Full Shoot: 10" }), [], "12 Oak (dh-44)");
    expect(lower.services.at(-1)).toEqual({ name: "Contract Discount", gross: -50, incomeBase: -50, flatIncome: 0 });
  });

  it("reads entities and tags before scanning", () => {
    const e = shoot("Type: MLS&nbsp;House<br>Sq Ft: 2,100<br>Services: <b>Full&nbsp;Shoot</b>:&nbsp;36 &amp; more<br>Billing: x");
    expect(e.services).toEqual([{ name: "36 Images", gross: 210, incomeBase: 210, flatIncome: 0 }]);
    expect(shoot("")).toEqual({ gross: 0, incomeBase: 0, flatIncome: 0, tc: 0, services: [] });
  });
});

it("every catalogue row the rules name exists", () => {
  for (const n of ["25 Images", "36 Images", "40 Images", "50 Images", "MLS 2D Floor Plan", "PORT 3D Floor Plan", "Matterport PORT Standard", "Short Reel Trio", "Full HD Video"])
    expect(price(n, 1000)).toBeGreaterThan(0);
});
