// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CalendarEvent } from "../shared/calendarEvent";
import { baseTheme } from "../shared/theme";
import { click, mount, settle, typeInto, type Mounted } from "../test/render";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { scaled } from "../test/timeScale";

// jsdom has no canvas: each chart renders its data instead, so the test reads what would be drawn.
vi.mock("react-chartjs-2", () => ({
  Chart: (props: { type: string; data: unknown; options: { onClick(e: unknown, el: { index: number }[]): void } }) => (
    <div className="fake-chart" data-type={props.type} data-chart-data={JSON.stringify(props.data)}>
      <button type="button" className="fake-chart-pick" onClick={() => props.options.onClick({}, [{ index: 1 }])} />
    </div>
  ),
}));

import StatsTab, { STATS_KEYS } from "./StatsTab";
import { computeRangeStats, growthFigure, payRanges, revenueBreakdown, type MonthRecord } from "./statsModel";

const SERVICES = "<b>Services:</b> Full Shoot: 25 tc20 %%<br>Billing: card<br>";
function ev(o: Partial<CalendarEvent> & { date: string }): CalendarEvent {
  return {
    id: o.id ?? Math.random().toString(36).slice(2), summary: o.summary ?? "12 Oak St", date: o.date, time: o.time ?? "9:30am", endTime: "",
    location: o.location ?? "12 Oak St, Austin", tags: o.tags ?? [], recurrence: null, recurringEventId: null, startTimestamp: 0,
    description: o.description ?? `Sq Ft: 2,100<br>${SERVICES}PHOTOG ONLY<br>Total raw files: 90`,
  };
}

// A fixed week in two months: four shoots, one fee, and the events that must not count.
const EVENTS: CalendarEvent[] = [
  ev({ date: "2025-07-31", time: "12:15pm" }), // Thursday
  ev({ date: "2025-08-01", time: "9:00am", tags: ["Video", "Floor Plan"], summary: "5 Elm GG", description: `Sq Ft: 4,500<br>Aerial Photos: 8 drone video<br>${SERVICES}PHOTOG ONLY` }), // Friday
  ev({ date: "2025-08-01", time: "12:00am", description: `Sq Ft: 1<br>${SERVICES}PHOTOG ONLY twilight`, tags: ["Matterport"] }),
  ev({ date: "2025-08-02", time: "3:45PM", description: `Sq Ft: 3,000<br>${SERVICES}PHOTOG ONLY home measurement` }), // Saturday
  ev({ date: "2025-08-04", summary: "Smith cx fee", location: "" }),
  ev({ date: "2025-08-04", summary: "Smith cx" }),
  ev({ date: "2025-08-04", description: `${SERVICES}photog only` }),
  ev({ date: "2025-08-04", location: "  " }),
  ev({ date: "2025-08-04", summary: "Open 9-11", location: "", description: "" }),
  ev({ date: "2025-08-04", summary: "UNAVAILABLE", location: "", description: "" }),
  // The photographer declined it: not a shoot of the week.
  { ...ev({ date: "2025-08-04" }), declined: true },
];

describe("computeRangeStats", () => {
  const r = computeRangeStats(EVENTS);
  it("counts only the shoots and books the cancellation fee apart", () => {
    expect(r.counters).toEqual({
      totalShoots: 4, groundImages: 100, aerialImages: 8, totalRaw: 90, floorPlans: 1, matterports: 1, videosShot: 1, aerialVideos: 1,
      lowestSqFt: 2100, highestSqFt: 4500, greenGrass: 1, blueSky: 0, twilight: 1, measurement: 1,
    });
    expect(r.week).toEqual({ "0": 0, "1": 0, "2": 0, "3": 0, "4": 1, "5": 2, "6": 1 });
    expect(r.hourly).toEqual({ "0": 1, "9": 1, "12": 1, "15": 1 });
    expect(r.services["Cancellation Fee"]).toEqual({ count: 1, gross: 25, incomeBase: 0, flatIncome: 25 });
    expect(r.services["Trip Charge"]).toEqual({ count: 4, gross: 80, incomeBase: 0, flatIncome: 72 });
    expect(r.services["25 Images"].count).toBe(4);
  });
  it("counts an open house as a shoot and no slot", () => {
    const titles = ["Open House Photos - Maria Gomez", "Grand Opening Twilight", " open ", "Open slot", "UNAVAILABLE - vacation"];
    const slots = titles.map((summary) => ev({ date: "2025-08-01", summary, location: "", description: "" }));
    // With a place and notes every one of them is a booking, and counts.
    const booked = titles.map((summary) => ev({ date: "2025-08-01", summary }));
    expect(computeRangeStats(slots).counters.totalShoots).toBe(0);
    expect(computeRangeStats(booked).counters.totalShoots).toBe(5);
  });
  it("builds one record per month in order, with tiers and rates", () => {
    expect(r.months.map((m) => m.month)).toEqual(["2025-07", "2025-08"]);
    const aug = r.months[1];
    // 4,500 sq ft is Luxury; sq ft 1 with a premium flag is Premium; 3,000 is Premium
    expect(aug).toMatchObject({ shoots: 3, Standard: 0, Premium: 2, Luxury: 1, AttachmentRate: 66.7, AddonRate: 100, travelComp: 60 });
    expect(r.months[0]).toMatchObject({ shoots: 1, Standard: 1, AttachmentRate: 0, AddonRate: 0, revenue: 175, incomeBase: 175 });
    expect(aug.revenue).toBe(r.revenue.totalRevenue - 175);
    expect(r.revenue.totalTravelComp).toBe(80);
    expect(r.months.every((m) => !("marketRate" in m))).toBe(true);
  });
  it("does not count a word that only ends in cx", () => {
    expect(computeRangeStats([ev({ date: "2025-08-04", summary: "Smithcx" })]).counters.totalShoots).toBe(1);
  });
});

describe("growth, breakdown and presets", () => {
  const month = (i: number, shoots: number): MonthRecord => ({
    month: `20${24 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, "0")}`, shoots, Standard: 0, Premium: 0, Luxury: 0, AttachmentRate: 0,
    AddonRate: 0, revenue: 1000, incomeBase: 600, flatIncome: 40, travelComp: 0,
  });
  it("compares the last month with the one twelve places before", () => {
    const months = Array.from({ length: 13 }, (_, i) => month(i, i === 0 ? 10 : i === 12 ? 15 : 3));
    expect(growthFigure(months)).toBe(50);
    expect(growthFigure(months.slice(1))).toBe(0);
    expect(growthFigure([month(0, 0), ...months.slice(1)])).toBe(0);
  });
  it("pays by the schedule month by month when hired, else at the field's rate", () => {
    const months = [month(6, 5), month(7, 5)]; // 2024-07, 2024-08
    const base = { months, revenue: { totalRevenue: 2000, totalIncomeBase: 1200, totalFlatIncome: 80, totalTravelComp: 0 }, services: {}, start: "2025-08-01", end: "2025-08-01", currentMonth: "2024-08" };
    const hired = revenueBreakdown({ ...base, payRateText: "50", hireDate: "2024-01-15" });
    expect(hired.rate).toBe(35);
    expect(hired.income).toBeCloseTo(600 * 0.33 + 40 + 600 * 0.35 + 40);
    expect(revenueBreakdown({ ...base, payRateText: "50", hireDate: "" }).income).toBe(680);
    expect(revenueBreakdown({ ...base, payRateText: "250", hireDate: "" }).rate).toBe(100);
    expect(revenueBreakdown({ ...base, payRateText: "abc", hireDate: "" }).rate).toBe(0);
    // a single Friday: one pay week, one day, and M at least 1
    expect(revenueBreakdown({ ...base, months: [], payRateText: "33", hireDate: "" })).toMatchObject({ W: 1, D: 1, M: 1 });
  });
  it("runs pay periods Friday to Thursday", () => {
    expect(payRanges(new Date(2025, 7, 6))).toEqual({ current: ["2025-08-01", "2025-08-07"], previous: ["2025-07-25", "2025-07-31"], daily: ["2025-08-06", "2025-08-06"] });
    expect(payRanges(new Date(2025, 7, 1)).current).toEqual(["2025-08-01", "2025-08-07"]);
  });
});

describe("StatsTab", { timeout: scaled(30_000) }, () => {
  let m: Mounted | undefined;
  let shell: FakeShell;
  beforeEach(() => {
    localStorage.clear();
    shell = makeFakeShell();
    window.__LUMENFOLD__ = shell;
  });
  afterEach(() => {
    m?.unmount();
    m = undefined;
    delete window.__LUMENFOLD__;
    vi.useRealTimers();
  });

  const theme = baseTheme(true);
  const q = (sel: string) => m!.container.querySelector(sel);
  const buttonNamed = (text: string) => [...m!.container.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
  const counter = (name: string) => q(`[data-counter="${name}"] .stats-counter-value`)?.textContent;
  const line = (name: string) => q(`[data-line="${name}"] span:last-child`)?.textContent;

  async function open(listEvents: (s: string, e: string) => Promise<CalendarEvent[]>, tokenExists = true) {
    const fetchCalendar = vi.fn(async () => {});
    m = await mount(<StatsTab theme={theme} isMobile={false} tokenExists={tokenExists} fetchCalendar={fetchCalendar} listEvents={listEvents} />);
    return fetchCalendar;
  }

  it("syncs a range into counters, breakdown, service table, four charts and both tables, and keeps them", async () => {
    const listEvents = vi.fn(async () => EVENTS);
    await open(listEvents);
    expect(counter("Lowest Sq Ft")).toBe("--");
    expect(q(".stats-charts")).toBeNull();
    expect(m!.container.textContent).toContain("Sync your calendar to generate revenue estimates.");
    await typeInto(q('input[aria-label="START DATE"]'), "2025-07-01");
    await typeInto(q('input[aria-label="END DATE"]'), "2025-08-31");
    await click(buttonNamed("Custom Sync"));
    await settle();
    expect(listEvents).toHaveBeenCalledWith("2025-07-01", "2025-08-31");
    expect(counter("Total Shoots")).toBe("4");
    expect(counter("Highest Sq Ft")).toBe("4,500");
    expect(m!.container.querySelectorAll(".stats-chart")).toHaveLength(4);
    const volume = JSON.parse(q('[data-chart="volume"] .fake-chart')!.getAttribute("data-chart-data")!);
    expect(volume.labels).toEqual(["2025-07", "2025-08"]);
    expect(volume.datasets.map((d: { label: string }) => d.label)).toEqual(["Total Shoots"]);
    const revenue = JSON.parse(q('[data-chart="revenue"] .fake-chart')!.getAttribute("data-chart-data")!);
    expect(revenue.datasets.map((d: { label: string }) => d.label)).toEqual(["Gross Revenue", "Travel Comp", "Income (33%)"]);
    expect(q('[data-service="Cancellation Fee"] .stats-badge')?.textContent).toBe("$25 flat");
    expect(q('[data-service="Trip Charge"] .stats-badge')?.textContent).toBe("90%");
    expect(q('[data-service="Green Grass"] .stats-badge')?.textContent).toBe("excluded");
    expect(q('[data-service="Matterport MLS Standard"] .stats-badge')?.textContent).toBe("33% fixed");
    expect(line("Total TC Billed")).toBe("$80.00");
    expect(line("Your TC (90%)")).toBe("$72.00");
    expect(q('[data-group="Reductions"]')).toBeNull();
    expect([...q(".stats-weekly thead tr")!.children].map((c) => c.textContent)).toEqual(["F", "S", "S", "M", "T", "W", "TH"]);
    expect([...q(".stats-weekly tbody tr")!.children].map((c) => c.textContent)).toEqual(["2", "1", "0", "0", "0", "0", "1"]);
    expect([...q(".stats-hourly thead tr")!.children].map((c) => c.textContent)).toEqual(["12 AM", "9 AM", "12 PM", "3 PM"]);
    expect(JSON.parse(localStorage.getItem(STATS_KEYS.data)!).totalShoots).toBe(4);

    // reopening shows the stored results; the service rows are sorted by income, highest first
    m!.unmount();
    m = undefined;
    await open(vi.fn(async () => []));
    expect(counter("Total Shoots")).toBe("4");
    expect(q('input[aria-label="START DATE"]')!.getAttribute("value")).toBe("2025-07-01");
    const incomes = [...m!.container.querySelectorAll(".stats-services tbody tr td:last-child")].map((c) => Number(c.textContent!.replace(/[$,]/g, "")));
    expect(incomes).toEqual([...incomes].sort((a, b) => b - a));

    // Reset clears the results, not the range
    await click(buttonNamed("Reset"));
    expect(counter("Total Shoots")).toBe("0");
    expect(q(".stats-charts")).toBeNull();
    expect(localStorage.getItem(STATS_KEYS.start)).toBe('"2025-07-01"');
  });

  it("keeps the averages of the range loaded when dates typed without a sync come back with the screen", async () => {
    await open(vi.fn(async () => EVENTS));
    await typeInto(q('input[aria-label="START DATE"]'), "2025-07-31");
    await typeInto(q('input[aria-label="END DATE"]'), "2025-08-06");
    await click(buttonNamed("Custom Sync"));
    await settle();
    const weekly = line("Avg Weekly Revenue");
    await typeInto(q('input[aria-label="START DATE"]'), "2025-06-01");
    await typeInto(q('input[aria-label="END DATE"]'), "2025-08-31");
    expect(line("Avg Weekly Revenue")).toBe(weekly);
    m!.unmount();
    m = undefined;
    await open(vi.fn(async () => []));
    expect(q('input[aria-label="START DATE"]')!.getAttribute("value")).toBe("2025-06-01");
    expect(line("Avg Weekly Revenue")).toBe(weekly);
  });

  it("shows the hire-date schedule in place of the pay rate", async () => {
    await open(vi.fn(async () => EVENTS));
    await typeInto(q('input[aria-label="HIRE DATE"]'), "2025-01-15");
    expect(m!.container.textContent).toContain("Rate schedule active — Pay Rate % ignored");
    expect(q('[data-group="Income (Hire Date Schedule)"]')).not.toBeNull();
    await click(q('button[title="Clear hire date"]'));
    expect(q('[data-group="Income @ 33% cut"]')).not.toBeNull();
  });

  it("retries a failed listing once after 800 ms, then alerts and keeps the old results", async () => {
    localStorage.setItem(STATS_KEYS.data, JSON.stringify({ totalShoots: 7 }));
    localStorage.setItem(STATS_KEYS.trends, "not json");
    const listEvents = vi.fn(async () => Promise.reject("offline"));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await open(listEvents);
    expect(counter("Total Shoots")).toBe("7");
    vi.useFakeTimers();
    await click(buttonNamed("Current Pay"));
    expect(buttonNamed("Syncing...").disabled).toBe(true);
    expect(listEvents).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(800);
    expect(listEvents).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
    await settle();
    expect(errors).toHaveBeenCalledWith("Failed to sync calendar stats:", "offline");
    expect(shell.calls.find((c) => c.name === "plugin:dialog|message")?.args).toMatchObject({ message: "Error syncing data. offline" });
    expect(counter("Total Shoots")).toBe("7");
    errors.mockRestore();
  });

  const unreachable = Object.assign(new Error("Google API Error: Connection refused"), { detail: { unreachable: true } });
  it.each([
    ["Google unreachable", unreachable, ": Google Calendar could not be reached", "Error syncing data. Couldn't reach Google Calendar — check your connection."],
    ["Google refused", "Google refused the request: No.", "", "Error syncing data. Google refused the request: No."],
    ["Google down", "Google API Error: Google is limiting requests or unavailable just now, and still was after 5 tries: Service Unavailable\n", "",
      "Error syncing data. Google is limiting requests or unavailable just now, and still was after 5 tries: Service Unavailable"],
    ["the sign-in refused", "GOOGLE_AUTH_REVOKED", "", "Error syncing data. Ensure your Google account is connected."],
  ])("a failed sync (%s) keeps the last range loaded, its figures and averages, and says which range was not loaded", async (_, failure, cause, alert) => {
    let fail = false;
    const listEvents = vi.fn(async () => (fail ? Promise.reject(failure) : EVENTS));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await open(listEvents);
    await typeInto(q('input[aria-label="START DATE"]'), "2025-07-31");
    await typeInto(q('input[aria-label="END DATE"]'), "2025-08-06");
    await click(buttonNamed("Custom Sync"));
    await settle();
    const weekly = line("Avg Weekly Revenue");
    const daily = line("Avg Daily Revenue");
    expect(counter("Total Shoots")).toBe("4");

    fail = true;
    await typeInto(q('input[aria-label="START DATE"]'), "2025-06-01");
    await typeInto(q('input[aria-label="END DATE"]'), "2025-08-31");
    vi.useFakeTimers();
    await click(buttonNamed("Custom Sync"));
    await vi.advanceTimersByTimeAsync(800);
    vi.useRealTimers();
    await settle();
    expect(listEvents).toHaveBeenLastCalledWith("2025-06-01", "2025-08-31");
    expect(q(".stats-sync-failed")?.textContent).toBe(`Jun 1, 2025 – Aug 31, 2025 could not be loaded${cause}. Showing the last range loaded, Jul 31, 2025 – Aug 6, 2025.`);
    expect([(q('input[aria-label="START DATE"]') as HTMLInputElement).value, (q('input[aria-label="END DATE"]') as HTMLInputElement).value]).toEqual(["2025-07-31", "2025-08-06"]);
    expect([counter("Total Shoots"), line("Avg Weekly Revenue"), line("Avg Daily Revenue")]).toEqual(["4", weekly, daily]);
    expect(localStorage.getItem(STATS_KEYS.start)).toBe('"2025-07-31"');
    expect(shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => (c.args as { message: string }).message)).toEqual([alert]);

    // a good sync after it clears the line
    fail = false;
    await click(buttonNamed("Current Pay"));
    await settle();
    expect(q(".stats-sync-failed")).toBeNull();
    errors.mockRestore();
  });

  it("disables syncing without a token and restarts through the platform", async () => {
    await open(vi.fn(async () => []), false);
    for (const n of ["Custom Sync", "Previous Pay", "Current Pay", "Daily Pay"]) expect(buttonNamed(n).disabled).toBe(true);
    expect(buttonNamed("Reset").disabled).toBe(false);
    shell.handlers.set("plugin:process|restart", () => null);
    await click(buttonNamed("Force Restart App"));
    expect(shell.calls.some((c) => c.name === "plugin:process|restart")).toBe(true);
    expect(q(".stats-network")?.textContent).toBe("ONLINE");
    expect(m!.container.textContent).not.toMatch(/Memory Footprint|IPC/);
  });

  it("pins a chart's month until closed, and hides a year from its legend", async () => {
    await open(vi.fn(async () => EVENTS));
    await typeInto(q('input[aria-label="START DATE"]'), "2025-07-01");
    await click(buttonNamed("Custom Sync"));
    await settle();
    await click(q('[data-chart="revenue"] .fake-chart-pick'));
    const pin = q('[data-chart="revenue"] .stats-pinned');
    expect(pin?.textContent).toContain("📌 2025-08");
    expect(pin?.textContent).toContain("Income (33%)");
    expect(q('[data-chart="volume"] .stats-pinned')).toBeNull();
    await click(q('[data-chart="revenue"] button[title="Close Pinned Stats"]'));
    expect(q(".stats-pinned")).toBeNull();
    expect(q(".stats-year-legend button")?.textContent).toBe("2025");
    await click(q('.stats-year-legend [data-year="2025"]'));
    expect((q('.stats-year-legend [data-year="2025"]') as HTMLElement).style.textDecoration).toBe("line-through");
  });

  it("prints the time to sync and render 2,000 events", async () => {
    const many = Array.from({ length: 2000 }, (_, i) => {
      const d = new Date(Date.UTC(2024, 0, 1 + (i % 700)));
      return { ...EVENTS[i % 4], id: String(i), date: d.toISOString().slice(0, 10) };
    });
    await open(async () => many);
    await typeInto(q('input[aria-label="START DATE"]'), "2024-01-01");
    const t0 = performance.now();
    await click(buttonNamed("Custom Sync"));
    await settle();
    console.log(`stats screen, 2000 events, jsdom: ${(performance.now() - t0).toFixed(0)} ms`);
    expect(counter("Total Shoots")).toBe("2,000");
  });
});
