// The statistics of a date range of calendar events: counters, months, weekdays, hours, revenue.
// Pure; the screen stores what this returns.
import type { CalendarEvent } from "../shared/calendarEvent";
import { isCancellationFeeTitle, isCancelledTitle, isSlotEvent, packageCounts, titleAddOns } from "../shared/eventDescription";
import { cleanDescription, estimateShootRevenue, payWeekCount, scheduledPayRate } from "../shared/shootRevenue";
import { formatDateKey as key } from "../shared/week";

export interface ShootCounters {
  totalShoots: number;
  groundImages: number;
  aerialImages: number;
  totalRaw: number;
  floorPlans: number;
  matterports: number;
  videosShot: number;
  aerialVideos: number;
  lowestSqFt: number;
  highestSqFt: number;
  greenGrass: number;
  blueSky: number;
  twilight: number;
  measurement: number;
}

export const emptyCounters = (): ShootCounters => ({
  totalShoots: 0, groundImages: 0, aerialImages: 0, totalRaw: 0, floorPlans: 0, matterports: 0, videosShot: 0, aerialVideos: 0,
  lowestSqFt: 0, highestSqFt: 0, greenGrass: 0, blueSky: 0, twilight: 0, measurement: 0,
});

export interface MonthRecord {
  month: string;
  shoots: number;
  Standard: number;
  Premium: number;
  Luxury: number;
  AttachmentRate: number;
  AddonRate: number;
  revenue: number;
  incomeBase: number;
  flatIncome: number;
  travelComp: number;
}

export interface RevenueTotals {
  totalRevenue: number;
  totalIncomeBase: number;
  totalFlatIncome: number;
  totalTravelComp: number;
}

export const emptyRevenue = (): RevenueTotals => ({ totalRevenue: 0, totalIncomeBase: 0, totalFlatIncome: 0, totalTravelComp: 0 });

export interface ServiceTotal {
  count: number;
  gross: number;
  incomeBase: number;
  flatIncome: number;
}
export type ServiceTotals = Record<string, ServiceTotal>;

export type WeekCounts = Record<string, number>;
export type HourCounts = Record<string, number>;

export const emptyWeek = (): WeekCounts => ({ "0": 0, "1": 0, "2": 0, "3": 0, "4": 0, "5": 0, "6": 0 });

export interface RangeStats {
  counters: ShootCounters;
  week: WeekCounts;
  hourly: HourCounts;
  months: MonthRecord[];
  revenue: RevenueTotals;
  services: ServiceTotals;
}

interface MonthTally {
  shoots: number;
  Standard: number;
  Premium: number;
  Luxury: number;
  premiumShoots: number;
  addonShoots: number;
  revenue: number;
  incomeBase: number;
  flatIncome: number;
  travelComp: number;
}

const CANCELLATION_FEE = 25;
const TRIP_CHARGE_SHARE = 0.9;

const oneDecimal = (n: number) => Math.round(n * 10) / 10;

function weekdayOf(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))).getUTCDay() : null;
}

/** The start hour (0-23) of a time such as "9:30am"; null when it is not one. */
export function startHour(time: string): number | null {
  const m = /(\d+):\d+\s*(am|pm)/i.exec(time);
  if (!m) return null;
  let h = Number(m[1]) % 12;
  if (m[2].toLowerCase() === "pm") h += 12;
  return h;
}

/** A shoot, as the statistics count them: a photographer section, a place, not an availability
 * slot, and not one the photographer declined. */
export function isCountedShoot(
  e: Pick<CalendarEvent, "summary" | "description" | "location"> & Partial<Pick<CalendarEvent, "guests" | "declined">>,
  text = cleanDescription(e.description ?? ""),
): boolean {
  return text.includes("PHOTOG ONLY") && (e.location ?? "").trim() !== "" && !isSlotEvent(e) && !e.declined;
}

function squareFootage(text: string): number | null {
  const m = /Sq Ft:[ \t]*([^\n]*)/i.exec(text);
  if (!m) return null;
  const n = parseInt(m[1].replace(/,/g, "").trim(), 10);
  return Number.isFinite(n) ? n : null;
}

export function computeRangeStats(events: ReadonlyArray<CalendarEvent>): RangeStats {
  const counters = emptyCounters();
  const week = emptyWeek();
  const hourly: HourCounts = {};
  const services: ServiceTotals = {};
  const tallies = new Map<string, MonthTally>();
  const tally = (month: string) => {
    let t = tallies.get(month);
    if (!t) {
      t = { shoots: 0, Standard: 0, Premium: 0, Luxury: 0, premiumShoots: 0, addonShoots: 0, revenue: 0, incomeBase: 0, flatIncome: 0, travelComp: 0 };
      tallies.set(month, t);
    }
    return t;
  };
  const addService = (name: string, gross: number, incomeBase: number, flatIncome: number) => {
    const s = (services[name] ??= { count: 0, gross: 0, incomeBase: 0, flatIncome: 0 });
    s.count += 1;
    s.gross += gross;
    s.incomeBase += incomeBase;
    s.flatIncome += flatIncome;
  };

  for (const e of events) {
    const title = e.summary ?? "";
    const month = (e.date ?? "").slice(0, 7);
    if (isCancellationFeeTitle(title)) {
      const t = tally(month);
      t.revenue += CANCELLATION_FEE;
      t.flatIncome += CANCELLATION_FEE;
      addService("Cancellation Fee", CANCELLATION_FEE, 0, CANCELLATION_FEE);
      continue;
    }
    if (isCancelledTitle(title)) continue;
    const text = cleanDescription(e.description ?? "");
    if (!isCountedShoot(e, text)) continue;

    const t = tally(month);
    counters.totalShoots += 1;
    t.shoots += 1;
    const day = weekdayOf(e.date ?? "");
    if (day !== null) week[String(day)] += 1;
    const hour = startHour(e.time ?? "");
    if (hour !== null) hourly[String(hour)] = (hourly[String(hour)] ?? 0) + 1;

    const tags = e.tags ?? [];
    const words = titleAddOns(title);
    let premium = false;
    let addOn = false;
    if (tags.includes("Floor Plan")) counters.floorPlans += 1;
    if (tags.includes("Matterport")) (counters.matterports += 1), (premium = true);
    if (tags.includes("Video")) (counters.videosShot += 1), (premium = true);
    if (words.greenGrass) (counters.greenGrass += 1), (addOn = true);
    if (words.blueSky) (counters.blueSky += 1), (addOn = true);
    if (/(?:aerial|drone)[\s\S]*video/i.test(text)) (counters.aerialVideos += 1), (premium = true);
    if (/twilight/i.test(text)) (counters.twilight += 1), (addOn = true);
    if (/home measurement/i.test(text)) (counters.measurement += 1), (addOn = true);
    if (premium) t.premiumShoots += 1;
    if (addOn) t.addonShoots += 1;

    const counts = packageCounts(text);
    counters.groundImages += counts.base ?? 0;
    counters.aerialImages += counts.aerial ?? 0;
    const raw = /Total raw files:\s*(\d+)/i.exec(text);
    if (raw) counters.totalRaw += Number(raw[1]);

    const sqft = squareFootage(text);
    if (sqft !== null && sqft > 1) {
      counters.lowestSqFt = counters.lowestSqFt === 0 ? sqft : Math.min(counters.lowestSqFt, sqft);
      counters.highestSqFt = Math.max(counters.highestSqFt, sqft);
      if (sqft < 2500) t.Standard += 1;
      else if (sqft <= 4000) t.Premium += 1;
      else t.Luxury += 1;
    } else if (premium) t.Premium += 1;
    else t.Standard += 1;

    const est = estimateShootRevenue(e);
    t.revenue += est.gross;
    t.incomeBase += est.incomeBase;
    t.flatIncome += est.flatIncome;
    t.travelComp += est.tc;
    for (const s of est.services) addService(s.name, s.gross, s.incomeBase, s.flatIncome);
    if (est.tc > 0) addService("Trip Charge", est.tc, 0, TRIP_CHARGE_SHARE * est.tc);
  }

  const months: MonthRecord[] = [...tallies.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([month, t]) => ({
      month,
      shoots: t.shoots,
      Standard: t.Standard,
      Premium: t.Premium,
      Luxury: t.Luxury,
      AttachmentRate: t.shoots > 0 ? oneDecimal((t.premiumShoots / t.shoots) * 100) : 0,
      AddonRate: t.shoots > 0 ? oneDecimal((t.addonShoots / t.shoots) * 100) : 0,
      revenue: t.revenue,
      incomeBase: t.incomeBase,
      flatIncome: t.flatIncome,
      travelComp: t.travelComp,
    }));
  const revenue = emptyRevenue();
  for (const m of months) {
    revenue.totalRevenue += m.revenue;
    revenue.totalIncomeBase += m.incomeBase;
    revenue.totalFlatIncome += m.flatIncome;
    revenue.totalTravelComp += m.travelComp;
  }
  return { counters, week, hourly, months, revenue, services };
}

/** Shoots of the last month against the month a year before it, in percent; 0 without 13 months. */
export function growthFigure(months: ReadonlyArray<MonthRecord>): number {
  if (months.length < 13) return 0;
  const last = months[months.length - 1].shoots;
  const earlier = months[months.length - 13].shoots;
  return earlier > 0 ? ((last - earlier) / earlier) * 100 : 0;
}

/** The pay-rate field as a percent: a number limited to 0..100, anything else 0. */
export function payRateOf(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
}

/** The rate a month's income base is paid at. */
export function monthRate(month: string, hireDate: string, payRate: number): number {
  return hireDate ? scheduledPayRate(month, hireDate) : payRate;
}

export function monthIncome(m: MonthRecord, rate: number): number {
  return (m.incomeBase * rate) / 100 + m.flatIncome;
}

export interface Breakdown {
  rate: number;
  R: number;
  T: number;
  M: number;
  W: number;
  D: number;
  income: number;
  discount: number;
}

function daysBetween(start: string, end: string): number {
  const a = Date.parse(start + "T00:00:00Z");
  const b = Date.parse(end + "T00:00:00Z");
  if (!Number.isFinite(a) || !Number.isFinite(b)) return 1;
  return Math.max(1, Math.ceil((b - a) / 86_400_000));
}

/** The inputs of the revenue breakdown's lines. `currentMonth` is YYYY-MM of today. */
export function revenueBreakdown(o: {
  months: ReadonlyArray<MonthRecord>;
  revenue: RevenueTotals;
  services: ServiceTotals;
  payRateText: string;
  hireDate: string;
  start: string;
  end: string;
  currentMonth: string;
}): Breakdown {
  const payRate = payRateOf(o.payRateText);
  const rate = o.hireDate ? scheduledPayRate(o.currentMonth, o.hireDate) : payRate;
  const income = o.hireDate
    ? o.months.reduce((sum, m) => sum + monthIncome(m, scheduledPayRate(m.month, o.hireDate)), 0)
    : (o.revenue.totalIncomeBase * payRate) / 100 + o.revenue.totalFlatIncome;
  return {
    rate,
    R: o.revenue.totalRevenue,
    T: o.revenue.totalTravelComp,
    M: Math.max(1, o.months.length),
    W: payWeekCount(o.start, o.end),
    D: daysBetween(o.start, o.end),
    income,
    discount: Math.abs(o.services["Contract Discount"]?.gross ?? 0),
  };
}

/** Current Pay, Previous Pay and Daily Pay ranges from a day (YYYY-MM-DD each). */
export function payRanges(today: Date): { current: [string, string]; previous: [string, string]; daily: [string, string] } {
  const shift = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
  const friday = shift(today, -((today.getDay() + 2) % 7));
  return {
    current: [key(friday), key(shift(friday, 6))],
    previous: [key(shift(friday, -7)), key(shift(friday, -1))],
    daily: [key(today), key(today)],
  };
}
