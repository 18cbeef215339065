// The statistics screen: a date range of the calendar turned into counts, revenue and income.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { errorText, invoke, isUnreachable } from "../shared/bridge";
import { isAuthError } from "../shared/googleAuth";
import type { CalendarEvent } from "../shared/calendarEvent";
import { getNetworkOverride, subscribeNetworkOverride } from "../shared/connectivity";
import { readLocalJson, writeLocal } from "../shared/localStore";
import { incomeExcludedServices } from "../shared/priceList";
import { formatMoney } from "../shared/shootRevenue";
import type { AppTheme } from "../shared/theme";
import { formatDateKey } from "../shared/week";
import StatsCharts, { cardStyle, type Pin } from "./StatsCharts";
import {
  computeRangeStats, emptyCounters, emptyRevenue, emptyWeek, growthFigure, payRanges, payRateOf, revenueBreakdown,
  type HourCounts, type MonthRecord, type RevenueTotals, type ServiceTotals, type ShootCounters, type WeekCounts,
} from "./statsModel";
import { statsPalette, type StatsPalette } from "./statsPalette";
import { TextInPieces } from "../shared/longText";

export interface StatsTabProps {
  theme: AppTheme;
  isMobile: boolean;
  tokenExists: boolean;
  // the root's silent calendar fetch, which also renews an expired Google access token
  fetchCalendar(silent?: boolean): Promise<void>;
  // the calendar's events from `start` to `end` (YYYY-MM-DD), both included
  listEvents(start: string, end: string): Promise<CalendarEvent[]>;
}

export const STATS_KEYS = {
  start: "dev_stats_start",
  end: "dev_stats_end",
  payRate: "dev_stats_pay_rate",
  hireDate: "dev_stats_hire_date",
  data: "dev_stats_data",
  week: "dev_stats_week",
  hourly: "dev_stats_hourly",
  trends: "dev_stats_trends",
  revenue: "dev_stats_revenue",
  services: "dev_stats_services",
  loaded: "dev_stats_loaded",
} as const;

export const SYNC_RETRY_MS = 800;
const SYNC_FAILED = "Error syncing data. Ensure your Google account is connected.";
const SYNC_UNREACHABLE = "Error syncing data. Couldn't reach Google Calendar — check your connection.";

// The dialog after a failed sync: the sign-in only when Google refused it, else what went wrong.
export function syncFailureText(e: unknown): string {
  if (isUnreachable(e)) return SYNC_UNREACHABLE;
  if (isAuthError(e)) return SYNC_FAILED;
  const said = errorText(e).replace(/^Google API Error: /, "").trim();
  return said === "" ? SYNC_FAILED : "Error syncing data. " + said;
}

interface Range {
  start: string;
  end: string;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const dayText = (key: string) => {
  const [y, m, d] = key.split("-").map(Number);
  return MONTHS[m - 1] ? `${MONTHS[m - 1]} ${d}, ${y}` : key;
};
const rangeText = (r: Range) => `${dayText(r.start)} – ${dayText(r.end)}`;

// The line shown after a failed sync: the figures stay those of the last range loaded.
export function failedSyncLine(wanted: Range, kept: Range, unreachable: boolean): string {
  return `${rangeText(wanted)} could not be loaded${unreachable ? ": Google Calendar could not be reached" : ""}. ` +
    `Showing the last range loaded, ${rangeText(kept)}.`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// A stored value of the default's shape, else the default.
function stored<T>(key: string, fallback: () => T): T {
  const v = readLocalJson(key);
  const want = fallback();
  if (v === undefined) return want;
  if (Array.isArray(want)) return (Array.isArray(v) ? v : want) as T;
  if (isObject(want)) return (isObject(v) ? { ...want, ...v } : want) as T;
  return (typeof v === typeof want ? v : want) as T;
}

function usePersisted<T>(key: string, fallback: () => T): [T, (v: T) => void] {
  const [value, setValue] = useState<T>(() => stored(key, fallback));
  useEffect(() => writeLocal(key, JSON.stringify(value)), [key, value]);
  return [value, setValue];
}

const firstOfMonth = () => {
  const d = new Date();
  return formatDateKey(new Date(d.getFullYear(), d.getMonth(), 1));
};
const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const thousands = (n: number) => n.toLocaleString("en-US");

function hourLabel(h: number): string {
  const twelve = h % 12 === 0 ? 12 : h % 12;
  return `${twelve} ${h < 12 ? "AM" : "PM"}`;
}

function useNetworkState(): { text: string; tone: "warning" | "success" | "red" } {
  const read = () => {
    const o = getNetworkOverride();
    if (o === "offline") return { text: "OFFLINE (forced)", tone: "warning" as const };
    if (o === "slow") return { text: "SLOW (forced)", tone: "warning" as const };
    return navigator.onLine ? { text: "ONLINE", tone: "success" as const } : { text: "OFFLINE", tone: "red" as const };
  };
  const [state, setState] = useState(read);
  useEffect(() => {
    const update = () => setState(read());
    const off = subscribeNetworkOverride(update);
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      off();
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return state;
}

function Card(props: { p: StatsPalette; title?: ReactNode; note?: ReactNode; children: ReactNode; className?: string; style?: CSSProperties }) {
  return (
    <section className={props.className} style={{ ...cardStyle(props.p), ...props.style }}>
      {props.title !== undefined && (
        <h3 style={{ margin: "0 0 12px", fontSize: 15, color: props.p.text, display: "flex", alignItems: "baseline", gap: 8, flexWrap: "wrap" }}>
          {props.title}
          {props.note !== undefined && <span style={{ fontSize: 12, fontWeight: 400, color: props.p.label }}>{props.note}</span>}
        </h3>
      )}
      {props.children}
    </section>
  );
}

export default function StatsTab(props: StatsTabProps) {
  const { theme, isMobile, tokenExists, fetchCalendar, listEvents } = props;
  const p = useMemo(() => statsPalette(theme), [theme]);
  const [start, setStart] = usePersisted<string>(STATS_KEYS.start, firstOfMonth);
  const [end, setEnd] = usePersisted<string>(STATS_KEYS.end, () => formatDateKey(new Date()));
  const [payRateText, setPayRateText] = usePersisted<string>(STATS_KEYS.payRate, () => "33");
  const [hireDate, setHireDate] = usePersisted<string>(STATS_KEYS.hireDate, () => "");
  const [counters, setCounters] = usePersisted<ShootCounters>(STATS_KEYS.data, emptyCounters);
  const [week, setWeek] = usePersisted<WeekCounts>(STATS_KEYS.week, emptyWeek);
  const [hourly, setHourly] = usePersisted<HourCounts>(STATS_KEYS.hourly, () => ({}));
  const [months, setMonths] = usePersisted<MonthRecord[]>(STATS_KEYS.trends, () => []);
  const [revenue, setRevenue] = usePersisted<RevenueTotals>(STATS_KEYS.revenue, emptyRevenue);
  const [services, setServices] = usePersisted<ServiceTotals>(STATS_KEYS.services, () => ({}));
  const [syncing, setSyncing] = useState(false);
  // The range the shown figures belong to: the averages divide by it, never by a range not loaded.
  // Kept with the figures, as the typed dates are kept whether or not they were synced.
  const [loaded, setLoaded] = usePersisted<Range>(STATS_KEYS.loaded, () => ({ start, end }));
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const [failed, setFailed] = useState<{ wanted: Range; unreachable: boolean } | null>(null);
  const [pins, setPins] = useState<Partial<Record<Pin["chart"], number>>>({});
  const network = useNetworkState();

  const growth = useMemo(() => growthFigure(months), [months]);
  const payRate = payRateOf(payRateText);
  const b = revenueBreakdown({
    months, revenue, services, payRateText, hireDate, start: loaded.start, end: loaded.end, currentMonth: formatDateKey(new Date()).slice(0, 7),
  });

  const sync = useCallback(
    async (from: string, to: string) => {
      if (!from || !to) return;
      setSyncing(true);
      try {
        try {
          await fetchCalendar(true);
        } catch (e) {
          console.warn("Token refresh attempt failed, proceeding anyway:", e);
        }
        let events: CalendarEvent[];
        try {
          events = await listEvents(from, to);
        } catch {
          await wait(SYNC_RETRY_MS);
          events = await listEvents(from, to);
        }
        const r = computeRangeStats(events);
        setCounters(r.counters);
        setWeek(r.week);
        setHourly(r.hourly);
        setMonths(r.months);
        setRevenue(r.revenue);
        setServices(r.services);
        setPins({});
        setLoaded({ start: from, end: to });
        setFailed(null);
      } catch (e) {
        console.error("Failed to sync calendar stats:", e);
        const unreachable = isUnreachable(e);
        // The dates go back to the range the figures are of, and the line says which was not loaded.
        setStart(loadedRef.current.start);
        setEnd(loadedRef.current.end);
        setFailed({ wanted: { start: from, end: to }, unreachable });
        invoke("plugin:dialog|message", { message: syncFailureText(e), title: "Stats", kind: "error" }).catch(() => {});
      } finally {
        setSyncing(false);
      }
    },
    [fetchCalendar, listEvents, setCounters, setWeek, setHourly, setMonths, setRevenue, setServices, setStart, setEnd, setLoaded],
  );

  const preset = (range: [string, string]) => {
    setStart(range[0]);
    setEnd(range[1]);
    void sync(range[0], range[1]);
  };
  const reset = () => {
    setCounters(emptyCounters());
    setWeek(emptyWeek());
    setHourly({});
    setMonths([]);
    setRevenue(emptyRevenue());
    setServices({});
    setPins({});
  };

  const syncDisabled = syncing || !tokenExists;
  const field: CSSProperties = {
    background: theme.inputBg, color: p.text, border: `1px solid ${theme.inputBorder}`, borderRadius: 6, padding: "6px 8px",
    fontFamily: p.font, fontSize: 13, minWidth: 0, width: "100%", boxSizing: "border-box", height: 34,
  };
  const label: CSSProperties = { fontSize: 11, color: p.label, letterSpacing: 0.5, display: "flex", flexDirection: "column", gap: 4 };
  const button = (primary: boolean, disabled: boolean): CSSProperties => ({
    background: primary ? p.accent : "transparent", color: primary ? "#ffffff" : p.text, border: `1px solid ${primary ? p.accent : p.border}`,
    borderRadius: 6, padding: "7px 12px", fontFamily: p.font, fontSize: 13, cursor: disabled ? "default" : "pointer", opacity: disabled ? 0.5 : 1,
  });
  const grid = (min: number): CSSProperties => ({
    display: "grid", gap: 12, gridTemplateColumns: isMobile ? "1fr" : `repeat(auto-fill, minmax(${min}px, 1fr))`,
  });
  const ranges = payRanges(new Date());

  const counterCells: [string, string][] = [
    ["Total Shoots", thousands(counters.totalShoots)],
    ["Delivered Ground Images", thousands(counters.groundImages)],
    ["Delivered Aerial Images", thousands(counters.aerialImages)],
    ["Estimated Raw Files", thousands(counters.totalRaw)],
    ["Floor Plans Scanned", thousands(counters.floorPlans)],
    ["Matterports Completed", thousands(counters.matterports)],
    ["Videos Shot", thousands(counters.videosShot)],
    ["Aerial Videos Shot", thousands(counters.aerialVideos)],
    ["Lowest Sq Ft", counters.lowestSqFt === 0 ? "--" : thousands(counters.lowestSqFt)],
    ["Highest Sq Ft", counters.highestSqFt === 0 ? "--" : thousands(counters.highestSqFt)],
    ["Green Grass Add-ons", thousands(counters.greenGrass)],
    ["Blue Sky Add-ons", thousands(counters.blueSky)],
    ["Twilight Add-ons", thousands(counters.twilight)],
    ["Measurement Add-ons", thousands(counters.measurement)],
  ];

  const tc = 0.9 * b.T;
  const combined = b.income + tc;
  const reduction = (b.discount * b.rate) / 100;
  const groups: { title: string; lines: [string, number][] }[] = [
    {
      title: "Gross Revenue",
      lines: [["Est. All-Time Revenue", b.R], ["Avg Yearly Revenue", b.R / (b.M / 12)], ["Avg Monthly Revenue", b.R / b.M], ["Avg Weekly Revenue", b.R / b.W], ["Avg Daily Revenue", b.R / b.D]],
    },
    {
      title: hireDate ? "Income (Hire Date Schedule)" : `Income @ ${payRate}% cut`,
      lines: [["Estimated Income", b.income], ["Avg Monthly Income", b.income / b.M], ["Avg Weekly Income", b.income / b.W]],
    },
    ...(services["Contract Discount"] && services["Contract Discount"].gross !== 0
      ? [{ title: "Reductions", lines: [["Total Contracted Discount", -b.discount], ["Your Reduction", -reduction], ["Avg Monthly Reduction", -reduction / b.M]] as [string, number][] }]
      : []),
    { title: "Travel Compensation", lines: [["Total TC Billed", b.T], ["Your TC (90%)", tc], ["Avg Monthly TC", tc / b.M]] },
    { title: "Combined (Income + TC)", lines: [["Total Combined", combined], ["Avg Monthly Combined", combined / b.M], ["Avg Weekly Combined", combined / b.W]] },
  ];

  const serviceRows = Object.entries(services)
    .map(([name, s]) => ({ name, ...s, income: (s.incomeBase * b.rate) / 100 + s.flatIncome }))
    .sort((x, y) => y.income - x.income);
  const badgeOf = (name: string, s: { incomeBase: number; flatIncome: number }): string | null => {
    if (incomeExcludedServices.has(name)) return "excluded";
    if (name.startsWith("Matterport ") && /(MLS|PORT) (Standard|Premium)$/.test(name)) return "33% fixed";
    if (name === "Trip Charge") return "90%";
    if (name === "Cancellation Fee") return "$25 flat";
    if (name === "Weekend Fee") return "$29 flat";
    if (name === "Home Measurement") return "$10 flat";
    if (name === "Contract Discount") return "reduction";
    if (s.flatIncome > 0 && s.incomeBase === 0) return "flat";
    return null;
  };
  const th: CSSProperties = { textAlign: "left", padding: "6px 8px", color: p.label, fontWeight: 600, borderBottom: `1px solid ${p.border}` };
  const td: CSSProperties = { padding: "6px 8px", borderBottom: `1px solid ${p.border}`, color: p.text };
  const num: CSSProperties = { ...td, textAlign: "right", whiteSpace: "nowrap" };

  const weekOrder: [string, string][] = [["F", "5"], ["S", "6"], ["S", "0"], ["M", "1"], ["T", "2"], ["W", "3"], ["TH", "4"]];
  const hours = Object.keys(hourly).map(Number).filter((h) => hourly[String(h)] > 0).sort((x, y) => x - y);
  const anyWeek = Object.values(week).some((n) => n > 0);

  return (
    <div className="stats-tab" style={{ fontFamily: p.font, color: p.text, background: p.bg, padding: isMobile ? 12 : 20, display: "flex", flexDirection: "column", gap: 16, minHeight: "100%", boxSizing: "border-box" }}>
      <Card p={p} title={<><span aria-hidden="true">📅</span> Google Calendar Data</>} className="stats-controls">
        <div style={grid(170)}>
          <label style={label}>
            START DATE
            <input type="date" aria-label="START DATE" value={start} onChange={(e) => setStart(e.target.value)} style={field} />
          </label>
          <label style={label}>
            END DATE
            <input type="date" aria-label="END DATE" value={end} onChange={(e) => setEnd(e.target.value)} style={field} />
          </label>
          <label style={{ ...label, opacity: hireDate ? 0.45 : 1 }}>
            PAY RATE %
            <span style={{ display: "flex", alignItems: "center", gap: 6 }}>
              <input type="number" aria-label="PAY RATE %" min={0} max={100} value={payRateText} onChange={(e) => setPayRateText(e.target.value)} style={field} />
              <span>%</span>
            </span>
          </label>
          <label style={label}>
            HIRE DATE
            <span style={{ display: "flex", alignItems: "center", gap: 6 }}>
              <input type="date" aria-label="HIRE DATE" value={hireDate} onChange={(e) => setHireDate(e.target.value)} style={field} />
              {hireDate && (
                <button type="button" title="Clear hire date" aria-label="Clear hire date" onClick={() => setHireDate("")} style={{ ...button(false, false), padding: "4px 8px" }}>
                  ✕
                </button>
              )}
            </span>
          </label>
        </div>
        {failed && (
          <p className="stats-sync-failed" role="alert" style={{ margin: "10px 0 0", fontSize: 12, color: p.text, borderLeft: `3px solid ${p.red}`, paddingLeft: 8 }}>
            {failedSyncLine(failed.wanted, loaded, failed.unreachable)}
          </p>
        )}
        {hireDate && <p className="stats-schedule-note" style={{ margin: "10px 0 0", fontSize: 12, color: p.warning }}>Rate schedule active — Pay Rate % ignored</p>}
        <div style={{ display: "flex", flexWrap: "wrap", gap: 8, marginTop: 14 }}>
          <button type="button" disabled={syncDisabled || !start || !end} onClick={() => void sync(start, end)} style={button(true, syncDisabled || !start || !end)}>
            {syncing ? "Syncing..." : "Custom Sync"}
          </button>
          <button type="button" disabled={syncDisabled} onClick={() => preset(ranges.previous)} style={button(false, syncDisabled)}>Previous Pay</button>
          <button type="button" disabled={syncDisabled} onClick={() => preset(ranges.current)} style={button(false, syncDisabled)}>Current Pay</button>
          <button type="button" disabled={syncDisabled} onClick={() => preset(ranges.daily)} style={button(false, syncDisabled)}>Daily Pay</button>
          <button type="button" disabled={syncing} onClick={reset} style={button(false, syncing)}>Reset</button>
        </div>
      </Card>

      <div className="stats-counters" style={grid(180)}>
        {counterCells.map(([k, v]) => (
          <div key={k} className="stats-counter" data-counter={k} style={{ ...cardStyle(p), padding: 12 }}>
            <div style={{ fontSize: 11, color: p.label, textTransform: "uppercase", letterSpacing: 0.5 }}>{k}</div>
            <div className="stats-counter-value" style={{ fontSize: 22, fontWeight: 700, marginTop: 6, color: p.text }}>{v}</div>
          </div>
        ))}
      </div>

      <Card p={p} title="Revenue Breakdown" className="stats-breakdown">
        <div style={grid(240)}>
          {groups.map((g) => (
            <div key={g.title} className="stats-breakdown-group" data-group={g.title} style={{ border: `1px solid ${p.border}`, borderRadius: 6, padding: 10 }}>
              <div style={{ fontSize: 12, fontWeight: 700, color: g.title === "Reductions" ? p.red : p.accent, marginBottom: 6 }}>{g.title}</div>
              {g.lines.map(([k, v]) => (
                <div key={k} className="stats-line" data-line={k} style={{ display: "flex", justifyContent: "space-between", gap: 8, fontSize: 13, padding: "2px 0" }}>
                  <span style={{ color: p.label }}>{k}</span>
                  <span style={{ color: v < 0 ? p.red : p.text }}>{formatMoney(v)}</span>
                </div>
              ))}
            </div>
          ))}
        </div>
        {b.R === 0 && <p style={{ margin: "10px 0 0", fontSize: 12, color: p.label }}>Sync your calendar to generate revenue estimates.</p>}
      </Card>

      {serviceRows.length > 0 && (
        <Card p={p} className="stats-services" title="Service Income Breakdown" note={`Income at ${b.rate}% ` + (hireDate ? "(current scheduled rate)" : "")}>
          <div style={{ overflowX: "auto" }}>
            <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 13 }}>
              <thead>
                <tr>
                  <th style={th}>Service</th>
                  <th style={{ ...th, textAlign: "right" }}>Count</th>
                  <th style={{ ...th, textAlign: "right" }}>Gross</th>
                  <th style={{ ...th, textAlign: "right" }}>Income</th>
                </tr>
              </thead>
              <tbody>
                {serviceRows.map((r) => {
                  const badge = badgeOf(r.name, r);
                  const incomeColor = badge === "excluded" ? p.label : badge === "reduction" ? p.red : p.text;
                  return (
                    <tr key={r.name} data-service={r.name}>
                      <td style={{ ...td, overflowWrap: "anywhere" }}>
                        <TextInPieces text={r.name} />
                        {badge && (
                          <span className="stats-badge" style={{ marginLeft: 8, fontSize: 10, padding: "1px 6px", borderRadius: 8, border: `1px solid ${p.border}`, color: badge === "reduction" ? p.red : p.label }}>
                            {badge}
                          </span>
                        )}
                      </td>
                      <td style={num}>{thousands(r.count)}</td>
                      <td style={num}>{formatMoney(r.gross)}</td>
                      <td style={{ ...num, color: incomeColor }}>{formatMoney(r.income)}</td>
                    </tr>
                  );
                })}
              </tbody>
              <tfoot>
                <tr data-service="Total">
                  <td style={{ ...td, fontWeight: 700 }}>Total</td>
                  <td style={{ ...num, fontWeight: 700 }}>{thousands(serviceRows.reduce((s, r) => s + r.count, 0))}</td>
                  <td style={{ ...num, fontWeight: 700 }}>{formatMoney(serviceRows.reduce((s, r) => s + r.gross, 0))}</td>
                  <td style={{ ...num, fontWeight: 700 }}>{formatMoney(serviceRows.reduce((s, r) => s + r.income, 0))}</td>
                </tr>
              </tfoot>
            </table>
          </div>
        </Card>
      )}

      {months.length > 0 && (
        <StatsCharts
          months={months} growth={growth} palette={p} isMobile={isMobile} hireDate={hireDate} payRate={payRate} pins={pins}
          onPin={(pin) => setPins((x) => ({ ...x, [pin.chart]: pin.index }))}
          onUnpin={(chart) => setPins((x) => { const n = { ...x }; delete n[chart]; return n; })}
        />
      )}

      {anyWeek && (
        <Card p={p} className="stats-weekly" title="Weekly Breakdown of Total Shoots" note="(Pay Period: Fri – Thu)">
          <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 13, tableLayout: "fixed" }}>
            <thead>
              <tr>{weekOrder.map(([h, d], i) => <th key={d} style={{ ...th, textAlign: "center", color: i === 0 ? p.accent : p.label }}>{h}</th>)}</tr>
            </thead>
            <tbody>
              <tr>{weekOrder.map(([, d]) => <td key={d} style={{ ...td, textAlign: "center" }}>{thousands(week[d] ?? 0)}</td>)}</tr>
            </tbody>
          </table>
        </Card>
      )}

      {hours.length > 0 && (
        <Card p={p} className="stats-hourly" title="Hourly Breakdown of Total Shoots">
          <div style={{ overflowX: "auto" }}>
            <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 13 }}>
              <thead>
                <tr>{hours.map((h) => <th key={h} style={{ ...th, textAlign: "center", whiteSpace: "nowrap" }}>{hourLabel(h)}</th>)}</tr>
              </thead>
              <tbody>
                <tr>{hours.map((h) => <td key={h} style={{ ...td, textAlign: "center" }}>{thousands(hourly[String(h)])}</td>)}</tr>
              </tbody>
            </table>
          </div>
        </Card>
      )}

      <Card p={p} className="stats-restart">
        <button type="button" onClick={() => invoke("plugin:process|restart").catch((e) => console.error("Restart failed:", e))} style={{ ...button(false, false), borderColor: p.red, color: p.red }}>
          Force Restart App
        </button>
      </Card>

      <Card p={p} className="stats-telemetry" title={<><span aria-hidden="true">⚡</span> Developer Telemetry</>}>
        <div style={grid(200)}>
          <div style={{ border: `1px solid ${p.border}`, borderRadius: 6, padding: 10 }}>
            <div style={{ fontSize: 11, color: p.label, textTransform: "uppercase" }}>Network State</div>
            <div className="stats-network" style={{ fontSize: 16, fontWeight: 700, marginTop: 6, color: p[network.tone] }}>{network.text}</div>
          </div>
        </div>
      </Card>
    </div>
  );
}
