// What a shoot earns: the gross estimate from the catalogue, the photographer's share of it, and
// the pay rules around it. Pure functions; amounts in dollars.
import type { CalendarEvent } from "./calendarEvent";
import { basePackageLine, billingCodes, billingWindow, blankedPlainForm, decodedPlainForm, propertyType, titleAddOns } from "./eventDescription";
import {
  floorPlanRowName, incomeExcludedServices, matterportRowName, MLS_PACKAGE_SIZES, priceList, pricingRoles, type PriceRow, type PriceTier,
} from "./priceList";

export interface ServiceAmount {
  name: string;
  gross: number;
  incomeBase: number;
  flatIncome: number;
}

export interface ShootEstimate {
  gross: number;
  // paid at the pay rate
  incomeBase: number;
  // paid as it is
  flatIncome: number;
  // trip charge, whole dollars; billed apart, so not in gross
  tc: number;
  services: ServiceAmount[];
}

/** The description as the estimate and the counters read it: tags gone, entities decoded. */
export const cleanDescription = decodedPlainForm;
/** The services window of a stored description (text before "billing:"); null without one. */
export const servicesWindow = billingWindow;

// ---------------------------------------------------------------------------------------------
// Catalogue prices

// The number after the first "$"; 0 without one ("Free").
function dollars(price: string | undefined): number {
  if (price === undefined) return 0;
  const at = price.indexOf("$");
  if (at < 0) return 0;
  const m = /^\s*(\d[\d,]*(?:\.\d+)?|\.\d+)/.exec(price.slice(at + 1));
  return m ? Number(m[1].replace(/,/g, "")) : 0;
}

const bandText = (label: string) => label.replace(/,/g, "").replace(/sqft/gi, "").trim();
const thousands = (n: string) => (/k$/i.test(n) ? Number(n.slice(0, -1)) * 1000 : Number(n));

function bandMatches(label: string, sqft: number): boolean {
  const t = bandText(label);
  const open = /^(\d+(?:\.\d+)?)k\s*\+?$/i.exec(t);
  if (open) return sqft >= Number(open[1]) * 1000;
  const range = /^(\d+(?:\.\d+)?k?)\s*[-–]\s*(\d+(?:\.\d+)?k?)$/i.exec(t);
  if (range) return sqft >= thousands(range[1]) && sqft <= thousands(range[2]);
  return false;
}

/** A row's price: its single price, its named tier, or its square-footage band. */
export function catalogPrice(row: PriceRow, squareFootage: number, tierLabel?: string): number {
  const tiers = row.tiers ?? [];
  if (tiers.length === 0) return dollars(row.price);
  if (!/\d{3}/.test(bandText(tiers[0].label))) {
    const named = tierLabel !== undefined ? tiers.find((t) => t.label === tierLabel) : undefined;
    return dollars((named ?? tiers[0]).price);
  }
  const band = tiers.find((t) => bandMatches(t.label, squareFootage));
  return dollars((band ?? tiers[0]).price);
}

/** A portfolio package for `imageCount` images: its image band, plus 20 for each image above it. */
export function portfolioPrice(row: PriceRow, imageCount: number): number {
  const tiers = row.tiers ?? [];
  if (tiers.length === 0) return dollars(row.price);
  let best: { tier: PriceTier; a: number; b: number } | null = null;
  for (const tier of tiers) {
    const t = tier.label.toLowerCase().replace(/img/g, "").trim();
    const m = /^(\d+)\s*-\s*(\d+)$/.exec(t) ?? /^(\d+)$/.exec(t);
    if (!m) continue;
    const a = Number(m[1]);
    const b = m[2] !== undefined ? Number(m[2]) : a;
    if (a <= imageCount && (best === null || a > best.a)) best = { tier, a, b };
  }
  if (!best) return dollars(tiers[0].price);
  return dollars(best.tier.price) + 20 * Math.max(0, imageCount - best.b);
}

// ---------------------------------------------------------------------------------------------
// Pay rules

const RATE_STEPS: ReadonlyArray<[number, number]> = [[60, 45], [48, 43], [36, 41], [24, 39], [12, 37], [6, 35]];

/** The pay rate in percent for a month (YYYY-MM) by the whole months since the hire date (YYYY-MM-DD). */
export function scheduledPayRate(month: string, hireDate: string): number {
  const m = /^(\d{4})-(\d{2})/.exec(month);
  const h = /^(\d{4})-(\d{2})-(\d{2})/.exec(hireDate);
  if (!m || !h) return 33;
  let months = (Number(m[1]) - Number(h[1])) * 12 + (Number(m[2]) - Number(h[2]));
  if (Number(h[3]) > 1) months -= 1;
  for (const [from, rate] of RATE_STEPS) if (months >= from) return rate;
  return 33;
}

function dayNumber(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86_400_000 : null;
}

/** Fridays from `start` to `end`, both included (pay periods run Friday to Thursday); at least 1. */
export function payWeekCount(start: string, end: string): number {
  const a = dayNumber(start);
  const b = dayNumber(end);
  if (a === null || b === null || b < a) return 1;
  // Day 1 of the epoch (1970-01-02) was a Friday.
  const fridaysUpTo = (d: number) => Math.floor((d - 1) / 7) + 1;
  return Math.max(1, fridaysUpTo(b) - fridaysUpTo(a - 1));
}

const MONEY = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** "$1,234.50", "-$50.00". */
export function formatMoney(amount: number): string {
  const text = MONEY.format(Math.abs(amount));
  return (amount < 0 && text !== "0.00" ? "-$" : "$") + text;
}

// ---------------------------------------------------------------------------------------------
// The shoot estimate

type PropertyClass = "MLS" | "BCD" | "CR" | "AMF";

function propertyClassOf(type: string): PropertyClass {
  const t = type.toLowerCase();
  if (t.includes("builder")) return "BCD";
  if (t.includes("commercial") || t.includes("retail")) return "CR";
  if (t.includes("apartment") || /multi.?family/.test(t)) return "AMF";
  return "MLS";
}

const rowNamed = (name: string) => priceList.find((r) => r.name === name);
const rowIn = (category: string, subCategory: string, name: string) =>
  priceList.find((r) => r.category === category && r.subCategory === subCategory && r.name === name);

function nearestMlsSize(n: number): number {
  let best: number = MLS_PACKAGE_SIZES[0];
  for (const size of MLS_PACKAGE_SIZES) if (Math.abs(size - n) < Math.abs(best - n)) best = size;
  return best;
}

const FLOOR_PLAN_3D = /(?:mls|port)\s+3d|3d[/\s]floor/i;
const CURB_APPEAL_PHOTO = /Aerial Curb Appeal Video and Photo[:\s]*(\d+)/i;
const AERIAL_PHOTOS = /Aerial Photos[:\s]*(\d+)/i;

/** The gross, the photographer's share and the services of one shoot, from its event. */
export function estimateShootRevenue(event: Pick<CalendarEvent, "summary" | "description" | "tags">): ShootEstimate {
  const raw = event.description ?? "";
  const title = event.summary ?? "";
  const tags = event.tags ?? [];
  const text = cleanDescription(raw);
  const sqftMatch = /Sq Ft:\s*([\d,]+)/i.exec(text);
  const sqft = sqftMatch ? Number(sqftMatch[1].replace(/,/g, "")) || 0 : 0;
  const type = propertyType(blankedPlainForm(raw));
  const port = type.toLowerCase().startsWith("port");
  const propertyClass = propertyClassOf(type);

  const est: ShootEstimate = { gross: 0, incomeBase: 0, flatIncome: 0, tc: 0, services: [] };
  const record = (name: string, gross: number, incomeBase: number, flatIncome: number) => {
    est.gross += gross;
    est.incomeBase += incomeBase;
    est.flatIncome += flatIncome;
    est.services.push({ name, gross, incomeBase, flatIncome });
  };
  const addRow = (row: PriceRow | undefined, tierLabel?: string) => {
    if (!row) return;
    const price = catalogPrice(row, sqft, tierLabel);
    if (price === 0) return;
    record(row.name, price, incomeExcludedServices.has(row.name) ? 0 : price, 0);
  };

  // Base photo package
  const base = basePackageLine(text);
  if (base) {
    const label = base.label.toLowerCase();
    if (label.includes("airbnb") || label.includes("lease")) addRow(rowNamed(pricingRoles.airbnbLease));
    else if (label.includes("exterior only")) addRow(rowNamed(pricingRoles.exteriorOnly));
    else if (/\bmini\b/.test(label)) addRow(rowNamed(pricingRoles.mini));
    else if (label.includes("reshoot")) addRow(rowNamed(pricingRoles.reshoot));
    else if (port) {
      const t = type.toLowerCase();
      const name = t.includes("builder")
        ? pricingRoles.portfolioBuilder
        : t.includes("commercial") || t.includes("retail")
          ? pricingRoles.portfolioCommercial
          : pricingRoles.portfolioApartment;
      const row = rowNamed(name);
      const price = row ? portfolioPrice(row, base.count) : 0;
      if (row && price > 0) record(row.name, price, price, 0);
    } else addRow(rowIn("Photography", "MLS Photos", `${nearestMlsSize(base.count)} Images`));
  }

  // Aerials
  const curb = CURB_APPEAL_PHOTO.exec(text);
  const photos = curb ? null : AERIAL_PHOTOS.exec(text);
  const aerial = curb ?? photos;
  if (aerial) {
    const n = Number(aerial[1]);
    const five = n >= 5;
    const name = curb ? (five ? pricingRoles.aerial5Video : pricingRoles.aerial2Video) : five ? pricingRoles.aerial5 : pricingRoles.aerial2;
    const row = rowNamed(name);
    if (row) {
      const extra = Math.max(0, n - (five ? 5 : 2));
      const each = port ? 20 : five ? 10 : 15;
      const amount = catalogPrice(row, sqft, port ? "PORT" : "MLS") + extra * each;
      if (amount > 0) record(row.name, amount, amount, 0);
    }
  } else if (/drone[\s\S]*video/i.test(text)) {
    addRow(rowNamed(pricingRoles.curbAppealVideo));
  }

  // Floor plan: the photographer's pay is flat up to 6,000 sq ft, a share of the price above.
  if (tags.includes("Floor Plan")) {
    const row = rowIn("Virtual/3D", "Floor Plan", floorPlanRowName(port, FLOOR_PLAN_3D.test(text)));
    const price = row ? catalogPrice(row, sqft) : 0;
    if (row && price > 0) {
      if (sqft > 0 && sqft < 4000) record(row.name, price, 0, port ? 15 : 12);
      else if (sqft >= 4000 && sqft <= 6000) record(row.name, price, 0, 14);
      else record(row.name, price, price, 0);
    }
  }

  // Matterport: a fixed third of the price
  if (tags.includes("Matterport")) {
    const row = rowIn("Virtual/3D", "Matterport", matterportRowName(port, /premium|prm/i.test(text)));
    const price = row ? catalogPrice(row, sqft) : 0;
    if (row && price > 0) record(row.name, price, 0, 0.33 * price);
  }

  if (tags.includes("Video")) {
    const full = /full hd|2.?min/i.test(text);
    addRow(rowIn("Aerial & Video", "Video", full ? pricingRoles.fullHdVideo : pricingRoles.shortReelTrio), port ? propertyClass : undefined);
  }

  // Add-ons
  const words = titleAddOns(title);
  if (words.greenGrass) addRow(rowNamed(pricingRoles.greenGrass));
  if (words.blueSky) addRow(rowNamed(pricingRoles.blueSky));
  if (words.aerialGreenGrass) addRow(rowNamed(pricingRoles.aerialGreenGrass));
  if (/digital twilight/i.test(text)) addRow(rowNamed(pricingRoles.digitalTwilight));
  if (/color.?pop/i.test(text)) addRow(rowNamed(pricingRoles.colorPop));
  if (/virtual staging/i.test(text)) addRow(rowNamed(pricingRoles.virtualStaging));

  // Billing codes of the services window
  const window = servicesWindow(raw);
  if (window !== null) {
    const codes = billingCodes(window);
    est.tc = codes.travelCharge;
    if (codes.weekend) record("Weekend Fee", 29, 0, 29);
    if (codes.homeMeasurement) record("Home Measurement", 10, 0, 10);
    if (codes.contractDiscount > 0) record("Contract Discount", -codes.contractDiscount, -codes.contractDiscount, 0);
  }
  if (port && words.contractCode) record("Contract Discount", -50, -50, 0);
  return est;
}
