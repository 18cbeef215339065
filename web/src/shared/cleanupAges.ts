// Retention choices of the working folders and the Trash, and the cleanup notice's snooze.
export const cleanupAgeOptions = [
  { value: "1d", seconds: 86_400, label: "After 1 day" },
  { value: "3d", seconds: 259_200, label: "After 3 days" },
  { value: "5d", seconds: 432_000, label: "After 5 days" },
  { value: "1w", seconds: 604_800, label: "After 1 week" },
  { value: "2w", seconds: 1_209_600, label: "After 2 weeks" },
  { value: "1m", seconds: 2_592_000, label: "After 1 month" },
  { value: "3m", seconds: 7_776_000, label: "After 3 months" },
  { value: "6m", seconds: 15_552_000, label: "After 6 months" },
  { value: "1y", seconds: 31_536_000, label: "After 1 year" },
  { value: "2y", seconds: 63_072_000, label: "After 2 years" },
  { value: "never", seconds: 0, label: "Never" },
] as const;

export const DEFAULT_CLEANUP_AGE = "1w";
export const CLEANUP_SNOOZE_MS = 259_200_000;
export const CLEANUP_SWEEP_INTERVAL_MS = 21_600_000;

export function normalizeCleanupAge(value: string): string {
  return cleanupAgeOptions.some((o) => o.value === value) ? value : DEFAULT_CLEANUP_AGE;
}

export function clampCleanupSnooze(stored: unknown, nowMs: number): number {
  if (typeof stored !== "number" || !Number.isFinite(stored) || stored <= 0) return 0;
  return Math.min(stored, nowMs + CLEANUP_SNOOZE_MS);
}

// Seconds of a retention; 0 for "never" and for a value outside the table.
export function cleanupAgeSeconds(value: string): number {
  return cleanupAgeOptions.find((o) => o.value === value)?.seconds ?? 0;
}

export function cleanupAgeLabel(value: string): string {
  return cleanupAgeOptions.find((o) => o.value === value)?.label ?? "Never";
}

// "1 week", "3 months", "Never".
export function cleanupAgeShortLabel(value: string): string {
  return cleanupAgeLabel(value).replace(/^After /, "");
}
