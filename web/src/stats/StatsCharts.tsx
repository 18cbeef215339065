// The four charts of the statistics screen, drawn on canvas by Chart.js.
import { useMemo, useState, type CSSProperties, type ReactNode } from "react";
import {
  BarController, BarElement, CategoryScale, Chart as ChartJS, LinearScale, LineController, LineElement, PointElement, Tooltip, Legend,
  type ChartData, type ChartOptions, type TooltipItem,
} from "chart.js";
import { Chart } from "react-chartjs-2";
import { formatMoney } from "../shared/shootRevenue";
import { monthIncome, monthRate, type MonthRecord } from "./statsModel";
import type { StatsPalette } from "./statsPalette";

ChartJS.register(BarController, BarElement, CategoryScale, LinearScale, LineController, LineElement, PointElement, Tooltip, Legend);

export const MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

type ChartId = "volume" | "overlay" | "quality" | "revenue";

export interface Pin {
  chart: ChartId;
  index: number;
}

interface Props {
  months: MonthRecord[];
  growth: number;
  palette: StatsPalette;
  isMobile: boolean;
  hireDate: string;
  payRate: number;
  pins: Partial<Record<ChartId, number>>;
  onPin(pin: Pin): void;
  onUnpin(chart: ChartId): void;
}

/** A tooltip value: whole numbers as they are, others to one decimal. */
export const tooltipNumber = (v: number) => (Number.isInteger(v) ? String(v) : v.toFixed(1));

function baseOptions(p: StatsPalette, isMobile: boolean, onPick: (index: number) => void, legend = true): ChartOptions<"bar" | "line"> {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: false,
    interaction: { mode: "index", intersect: false },
    font: { family: p.font },
    onClick: (_e, elements) => {
      if (elements.length > 0) onPick(elements[0].index);
    },
    plugins: {
      legend: { display: legend, position: "bottom", labels: { color: p.text, font: { family: p.font, size: 10 }, boxWidth: 10, padding: 8 } },
      tooltip: {
        enabled: !isMobile,
        titleFont: { family: p.font },
        bodyFont: { family: p.font },
        callbacks: { label: (item: TooltipItem<"bar" | "line">) => `${item.dataset.label}: ${tooltipNumber(Number(item.raw ?? 0))}` },
      },
    },
    scales: {
      x: { ticks: { color: p.label, font: { family: p.font } }, grid: { color: p.grid } },
      y: { beginAtZero: true, ticks: { color: p.label, font: { family: p.font } }, grid: { color: p.grid } },
    },
  };
}

function ChartCard(props: { id: ChartId; title: string; caption: string; palette: StatsPalette; badge?: ReactNode; legend?: ReactNode; pinned?: ReactNode; children: ReactNode }) {
  const p = props.palette;
  return (
    <div className="stats-chart" data-chart={props.id} style={{ ...cardStyle(p), display: "flex", flexDirection: "column", gap: 8 }}>
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, flexWrap: "wrap" }}>
        <h3 style={{ margin: 0, fontSize: 15, color: p.text }}>{props.title}</h3>
        {props.badge}
      </div>
      {props.legend}
      <div style={{ position: "relative", height: 300 }}>{props.children}</div>
      {props.pinned}
      <p style={{ margin: 0, fontSize: 11, color: p.label }}>{props.caption}</p>
    </div>
  );
}

export const cardStyle = (p: StatsPalette): CSSProperties => ({
  background: p.card, border: `1px solid ${p.border}`, borderRadius: 8, padding: 16, minWidth: 0,
});

function PinnedCard(props: { label: string; lines: [string, string][]; palette: StatsPalette; onClose(): void }) {
  const p = props.palette;
  return (
    <div className="stats-pinned" style={{ border: `1px solid ${p.accent}`, borderRadius: 6, padding: "8px 10px", background: p.bg, fontSize: 12 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 4 }}>
        <strong style={{ color: p.text }}>{"📌 " + props.label}</strong>
        <button
          type="button" title="Close Pinned Stats" aria-label="Close Pinned Stats" onClick={props.onClose}
          style={{ background: "transparent", border: "none", color: p.label, cursor: "pointer", fontFamily: p.font, fontSize: 14 }}
        >
          ✕
        </button>
      </div>
      {props.lines.map(([k, v]) => (
        <div key={k} style={{ display: "flex", justifyContent: "space-between", gap: 12, color: p.text }}>
          <span style={{ color: p.label }}>{k}</span>
          <span>{v}</span>
        </div>
      ))}
    </div>
  );
}

export default function StatsCharts(props: Props) {
  const { months, palette: p, isMobile, hireDate, payRate, pins } = props;
  const [hiddenYears, setHiddenYears] = useState<ReadonlySet<string>>(new Set());
  const labels = useMemo(() => months.map((m) => m.month), [months]);
  const pick = (chart: ChartId) => (index: number) => props.onPin({ chart, index });
  const rateOf = (m: MonthRecord) => monthRate(m.month, hireDate, payRate);

  // 1. Volume
  const volumeData: ChartData<"bar"> = {
    labels,
    datasets: [{ type: "bar", label: "Total Shoots", data: months.map((m) => m.shoots), backgroundColor: p.accent, borderRadius: 3 }],
  };
  const showGrowth = months.length >= 13;
  const growthBadge = showGrowth ? (
    <span className="stats-growth" style={{ fontSize: 12, fontWeight: 700, color: props.growth >= 0 ? p.success : p.red }}>
      {"YoY Growth: " + (props.growth >= 0 ? "▲" : "▼") + " " + Math.abs(props.growth).toFixed(1) + "%"}
    </span>
  ) : undefined;

  // 2. Yearly overlay
  const years = useMemo(() => [...new Set(months.map((m) => m.month.slice(0, 4)))].sort(), [months]);
  const yearColors = [p.warning, p.accent, p.success, "#bc8cff", "#ff7b72"];
  const byYear = (year: string) => {
    const row: (number | null)[] = new Array(12).fill(null);
    for (const m of months) if (m.month.startsWith(year + "-")) row[Number(m.month.slice(5, 7)) - 1] = m.shoots;
    return row;
  };
  const overlayData: ChartData<"line"> = {
    labels: MONTH_NAMES,
    datasets: years.map((y, i) => ({
      type: "line" as const, label: y, data: byYear(y), borderColor: yearColors[i % yearColors.length],
      backgroundColor: yearColors[i % yearColors.length], spanGaps: true, tension: 0.25, hidden: hiddenYears.has(y), pointRadius: 3,
    })),
  };
  const overlayLegend = (
    <div className="stats-year-legend" style={{ display: "flex", gap: 10, flexWrap: "wrap", fontSize: 12 }}>
      {years.map((y, i) => (
        <button
          key={y} type="button" data-year={y} aria-pressed={!hiddenYears.has(y)}
          onClick={() => setHiddenYears((h) => { const n = new Set(h); if (n.has(y)) n.delete(y); else n.add(y); return n; })}
          style={{
            display: "inline-flex", alignItems: "center", gap: 5, background: "transparent", border: "none", cursor: "pointer", padding: 0,
            color: p.text, fontFamily: p.font, textDecoration: hiddenYears.has(y) ? "line-through" : "none", opacity: hiddenYears.has(y) ? 0.5 : 1,
          }}
        >
          <span style={{ width: 10, height: 10, borderRadius: 2, background: yearColors[i % yearColors.length] }} />
          {y}
        </button>
      ))}
    </div>
  );

  // 3. Listing quality
  const qualityData: ChartData<"bar" | "line"> = {
    labels,
    datasets: [
      { type: "bar", label: "Standard (<2.5k SqFt)", data: months.map((m) => m.Standard), backgroundColor: p.standard, stack: "tiers", yAxisID: "y" },
      { type: "bar", label: "Premium (2.5k-4k SqFt)", data: months.map((m) => m.Premium), backgroundColor: p.accent, stack: "tiers", yAxisID: "y" },
      { type: "bar", label: "Luxury (4k+ SqFt)", data: months.map((m) => m.Luxury), backgroundColor: p.luxury, stack: "tiers", yAxisID: "y" },
      { type: "line", label: "% with Video/Aerial/3D", data: months.map((m) => m.AttachmentRate), borderColor: p.success, backgroundColor: p.success, yAxisID: "pct", tension: 0.25 },
      { type: "line", label: "% with Add-ons", data: months.map((m) => m.AddonRate), borderColor: p.addon, backgroundColor: p.addon, borderDash: [6, 4], yAxisID: "pct", tension: 0.25 },
    ],
  };
  const qualityOptions = baseOptions(p, isMobile, pick("quality"));
  qualityOptions.scales = {
    x: { ...qualityOptions.scales!.x, stacked: true },
    y: { ...qualityOptions.scales!.y, stacked: true },
    pct: { position: "right", min: 0, max: 100, ticks: { color: p.label, font: { family: p.font } }, grid: { drawOnChartArea: false } },
  };

  // 4. Revenue vs income
  const incomeLabel = hireDate ? "Est. Income (Scheduled Rate)" : `Income (${payRate}%)`;
  const revenueData: ChartData<"bar" | "line"> = {
    labels,
    datasets: [
      { type: "bar", label: "Gross Revenue", data: months.map((m) => m.revenue), backgroundColor: p.accent, order: 2 },
      { type: "bar", label: "Travel Comp", data: months.map((m) => m.travelComp), backgroundColor: p.warning, order: 2 },
      { type: "line", label: incomeLabel, data: months.map((m) => Math.round(monthIncome(m, rateOf(m)))), borderColor: p.success, backgroundColor: p.success, order: 1, tension: 0.25 },
    ],
  };
  const revenueOptions = baseOptions(p, isMobile, pick("revenue"));
  revenueOptions.scales!.y = { ...revenueOptions.scales!.y, ticks: { color: p.label, font: { family: p.font }, callback: (v) => "$" + (Number(v) / 1000).toFixed(0) + "k" } };
  revenueOptions.plugins!.tooltip!.callbacks = { label: (item) => `${item.dataset.label}: ${formatMoney(Number(item.raw ?? 0))}` };

  const pinned = (chart: ChartId, make: (i: number) => { label: string; lines: [string, string][] }) => {
    const i = pins[chart];
    if (i === undefined) return undefined;
    const c = make(i);
    if (!c) return undefined;
    return <PinnedCard label={c.label} lines={c.lines} palette={p} onClose={() => props.onUnpin(chart)} />;
  };
  const monthAt = (i: number) => months[Math.min(i, months.length - 1)];

  return (
    <div className="stats-charts" style={{ display: "grid", gridTemplateColumns: isMobile ? "1fr" : "1fr 1fr", gap: 16 }}>
      <ChartCard
        id="volume" title="Monthly Shoot Volume" palette={p} badge={growthBadge}
        caption="* Your shoot volume month by month; with a year of months or more, the badge compares the last month with the same month a year before."
        pinned={pinned("volume", (i) => ({ label: monthAt(i).month, lines: [["Total Shoots", tooltipNumber(monthAt(i).shoots)]] }))}
      >
        <Chart type="bar" data={volumeData} options={baseOptions(p, isMobile, pick("volume"), false) as ChartOptions<"bar">} />
      </ChartCard>
      <ChartCard
        id="overlay" title="Yearly Overlay" palette={p} legend={overlayLegend}
        caption="* The Yearly Overlay directly compares month-to-month performance across different years."
        pinned={pinned("overlay", (i) => ({
          label: MONTH_NAMES[i],
          lines: years.filter((y) => !hiddenYears.has(y)).map((y) => [y, tooltipNumber(byYear(y)[i] ?? 0)] as [string, string]),
        }))}
      >
        <Chart type="line" data={overlayData} options={baseOptions(p, isMobile, pick("overlay"), false) as ChartOptions<"line">} />
      </ChartCard>
      <ChartCard
        id="quality" title="Listing Quality: Sq Ft Tiers vs. Services" palette={p}
        caption="* The green line tracks Video, Aerial, and 3D (Matterport) services. The dashed orange line tracks service add-ons (Green Grass, Blue Sky, Twilight, Measurement)."
        pinned={pinned("quality", (i) => {
          const m = monthAt(i);
          return {
            label: m.month,
            lines: [
              ["Standard (<2.5k SqFt)", tooltipNumber(m.Standard)], ["Premium (2.5k-4k SqFt)", tooltipNumber(m.Premium)], ["Luxury (4k+ SqFt)", tooltipNumber(m.Luxury)],
              ["% with Video/Aerial/3D", tooltipNumber(m.AttachmentRate)], ["% with Add-ons", tooltipNumber(m.AddonRate)],
            ],
          };
        })}
      >
        <Chart type="bar" data={qualityData} options={qualityOptions} />
      </ChartCard>
      <ChartCard
        id="revenue" title="Monthly Revenue vs. Estimated Income" palette={p}
        caption="* Revenue is estimated from detected services, sq footage tiers, and pricing data. Adjust Pay Rate % to see your income share. Click a bar to pin details."
        pinned={pinned("revenue", (i) => {
          const m = monthAt(i);
          const r = rateOf(m);
          return {
            label: m.month,
            lines: [["Gross Revenue", formatMoney(m.revenue)], [`Income (${r}%)`, formatMoney(monthIncome(m, r))], ["Travel Comp", formatMoney(m.travelComp)]],
          };
        })}
      >
        <Chart type="bar" data={revenueData} options={revenueOptions} />
      </ChartCard>
    </div>
  );
}
