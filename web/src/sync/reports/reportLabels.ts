// How reports are named and coloured on the board: labels, filter choices, chip colours, ages.

export const STATUS_LABELS: Record<string, string> = {
  new: "New", triaged: "Triaged", "in-progress": "In progress", fixed: "Fixed", released: "Released",
  "wont-fix": "Won't fix", duplicate: "Duplicate",
};
export const SEVERITY_LABELS: Record<string, string> = { low: "Minor", medium: "Moderate", high: "Serious", critical: "Critical" };
export const KIND_LABELS: Record<string, string> = { major: "Major change", feature: "Feature", improvement: "Improvement", bug: "Bug" };

// A value without a label is shown as it is.
export const labelOf = (table: Record<string, string>, value: string | null | undefined): string =>
  value == null ? "" : (table[value] ?? value);

export interface FilterChoice {
  value: string;
  label: string;
  needsSignIn?: boolean;
}

export interface FilterDef {
  key: "status" | "kind" | "severity" | "by" | "sort";
  label: string;
  choices: FilterChoice[];
  defaultValue: string;
}

export const FILTERS: FilterDef[] = [
  {
    key: "status", label: "Status", defaultValue: "open",
    choices: [
      { value: "open", label: "Open" }, { value: "all", label: "All statuses" },
      ...Object.entries(STATUS_LABELS).map(([value, label]) => ({ value, label })),
    ],
  },
  {
    key: "kind", label: "Type", defaultValue: "all",
    choices: [
      { value: "all", label: "All types" }, { value: "major", label: "Major changes" }, { value: "feature", label: "Features" },
      { value: "improvement", label: "Improvements" }, { value: "bug", label: "Bugs" },
    ],
  },
  {
    key: "severity", label: "Severity", defaultValue: "all",
    choices: [
      { value: "all", label: "All severities" }, { value: "unset", label: "Not set" }, { value: "low", label: "Minor" },
      { value: "medium", label: "Moderate" }, { value: "high", label: "Serious" }, { value: "critical", label: "Critical" },
    ],
  },
  {
    key: "by", label: "Written by", defaultValue: "all",
    choices: [
      { value: "all", label: "Anyone" }, { value: "you", label: "By you", needsSignIn: true },
      { value: "others", label: "By others", needsSignIn: true },
    ],
  },
  {
    key: "sort", label: "Order", defaultValue: "newest",
    choices: [{ value: "newest", label: "Newest first" }, { value: "oldest", label: "Oldest first" }],
  },
];

export interface ChipColour {
  bg: string;
  fg: string;
}
type Pair = [dark: ChipColour, light: ChipColour];
const pair = (dbg: string, dfg: string, lbg: string, lfg: string): Pair => [{ bg: dbg, fg: dfg }, { bg: lbg, fg: lfg }];

const GREY = pair("rgba(255,255,255,0.07)", "#a8a8ae", "rgba(0,0,0,0.06)", "#5f5f66");
const CHIPS: Record<string, Pair> = {
  major: pair("rgba(236,72,153,0.16)", "#f9a8d4", "rgba(236,72,153,0.14)", "#9d174d"),
  feature: pair("rgba(139,92,246,0.16)", "#c4b5fd", "rgba(139,92,246,0.14)", "#5b21b6"),
  improvement: pair("rgba(45,212,191,0.15)", "#5eead4", "rgba(45,212,191,0.20)", "#0f766e"),
  bug: pair("rgba(255,69,58,0.14)", "#ff8a80", "rgba(255,69,58,0.13)", "#b3261e"),
  critical: pair("rgba(255,69,58,0.20)", "#ff8a80", "rgba(255,69,58,0.17)", "#b3261e"),
  high: pair("rgba(255,159,10,0.16)", "#ffcc80", "rgba(255,159,10,0.22)", "#8a5300"),
  "in-progress": pair("rgba(255,159,10,0.16)", "#ffcc80", "rgba(255,159,10,0.22)", "#8a5300"),
  medium: GREY,
  low: pair("rgba(255,255,255,0.05)", "#a8a8ae", "rgba(0,0,0,0.045)", "#5f5f66"),
  new: pair("rgba(0,123,255,0.16)", "#8fc3ff", "rgba(0,123,255,0.12)", "#0a4da8"),
  triaged: pair("rgba(0,123,255,0.10)", "#8fc3ff", "rgba(0,123,255,0.09)", "#0a4da8"),
  fixed: pair("rgba(48,209,88,0.14)", "#7ee29a", "rgba(48,209,88,0.18)", "#1b6b39"),
  released: pair("rgba(48,209,88,0.20)", "#7ee29a", "rgba(48,209,88,0.24)", "#1b6b39"),
  "wont-fix": pair("rgba(255,255,255,0.06)", "#a8a8ae", "rgba(0,0,0,0.05)", "#5f5f66"),
  duplicate: pair("rgba(255,255,255,0.06)", "#a8a8ae", "rgba(0,0,0,0.05)", "#5f5f66"),
};

export function chipColour(value: string | null | undefined, dark: boolean): ChipColour {
  const p = (value != null && CHIPS[value]) || GREY;
  return dark ? p[0] : p[1];
}

const PALETTE: Record<string, Pair> = {
  blue: pair("rgba(0,123,255,0.16)", "#8fc3ff", "rgba(0,123,255,0.12)", "#0a4da8"),
  green: pair("rgba(48,209,88,0.16)", "#7ee29a", "rgba(48,209,88,0.18)", "#1b6b39"),
  amber: CHIPS.high,
  red: pair("rgba(255,69,58,0.16)", "#ff8a80", "rgba(255,69,58,0.13)", "#b3261e"),
  purple: pair("rgba(139,92,246,0.18)", "#c4b5fd", "rgba(139,92,246,0.14)", "#5b21b6"),
  teal: pair("rgba(45,212,191,0.16)", "#5eead4", "rgba(45,212,191,0.20)", "#0f766e"),
  pink: CHIPS.major,
};
const SLATE = pair("rgba(255,255,255,0.08)", "#a8a8ae", "rgba(0,0,0,0.06)", "#5f5f66");

export function componentColour(name: string | null | undefined, dark: boolean): ChipColour {
  const p = (name != null && PALETTE[name]) || SLATE;
  return dark ? p[0] : p[1];
}

export const yoursOutline = (dark: boolean) => (dark ? "#8fc3ff" : "#0a4da8");

// Dark unless the card colour is a hex colour of light enough luminance.
export function isDarkCard(cardBg: string): boolean {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(cardBg.trim());
  if (!m) return true;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.5;
}

export function ageText(time: number, now = Date.now()): string {
  const minutes = Math.round((now - time) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  if (minutes < 1440) return `${Math.round(minutes / 60)}h ago`;
  if (minutes < 10080) return `${Math.round(minutes / 1440)}d ago`;
  return new Date(time).toLocaleDateString();
}

export const pillText = (n: number) => (n > 99 ? "99+" : String(n));
