// How the import dialog writes sizes, the time left, a listed entry's time, a drive and a count.

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const unit = Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = Number((bytes / 1024 ** unit).toFixed(2));
  return `${value} ${UNITS[unit]}`;
}

export function formatRemaining(totalBytes: number, copiedBytes: number, bytesPerSecond: number): string {
  const seconds = (totalBytes - copiedBytes) / bytesPerSecond;
  if (!Number.isFinite(seconds) || seconds <= 0) return "Calculating...";
  if (seconds < 60) return `${Math.ceil(seconds)} sec`;
  // Round up before splitting, so 119.5 s reads 2m 0s rather than 1m 60s.
  const whole = Math.ceil(seconds);
  return `${Math.floor(whole / 60)}m ${whole % 60}s`;
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatEntryTime(modifiedAtSeconds: number | null): string {
  if (modifiedAtSeconds === null || !Number.isFinite(modifiedAtSeconds)) return "";
  const d = new Date(modifiedAtSeconds * 1000);
  return `${d.toLocaleDateString()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

// A drive by its last path component: "/media/u/CARD" reads "CARD".
export function driveLabel(drive: string): string {
  return drive.split(/[\\/]/).filter(Boolean).pop() ?? drive;
}

export function itemsText(count: number): string {
  return `${count} item${count === 1 ? "" : "s"}`;
}

// How far a copy is, in percent; nothing to copy reads 0.
export function copiedPercent(p: { bytes_copied: number; total_bytes: number }): number {
  return p.total_bytes > 0 ? (p.bytes_copied / p.total_bytes) * 100 : 0;
}
