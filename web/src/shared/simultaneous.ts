// The "Simultaneous transfers" setting as the core takes it: a whole number of 1 to 10, 4 when
// it is none.
export const DEFAULT_SIMULTANEOUS = 4;

export function simultaneousFromSetting(v: number): number {
  if (!Number.isFinite(v)) return DEFAULT_SIMULTANEOUS;
  return Math.min(10, Math.max(1, Math.round(v)));
}
