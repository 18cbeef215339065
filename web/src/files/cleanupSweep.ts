// One pass of the automatic cleanup: sweep the two working folders into the Trash, then purge the
// Trash of what it has held too long. Everything is only logged.
import { invoke } from "../shared/bridge";
import { cleanupAgeSeconds } from "../shared/cleanupAges";

export interface CleanupConfig {
  outputFolder: string;
  outputAge: string;
  mediaFolder: string;
  mediaAge: string;
  trashFolder: string;
  trashAge: string;
  armedAt: number;
}

export interface SweepTarget {
  label: "Output Destination" | "Media Source";
  path: string;
  age: string;
  seconds: number;
}

// Folders that are set, are not the Trash itself and have a retention.
export function sweepTargets(c: CleanupConfig): SweepTarget[] {
  const all: SweepTarget[] = [
    { label: "Output Destination", path: c.outputFolder, age: c.outputAge, seconds: cleanupAgeSeconds(c.outputAge) },
    { label: "Media Source", path: c.mediaFolder, age: c.mediaAge, seconds: cleanupAgeSeconds(c.mediaAge) },
  ];
  return all.filter((t) => t.path !== "" && t.path !== c.trashFolder && t.seconds > 0);
}

export function isCleanupScheduled(c: CleanupConfig): boolean {
  if (c.trashFolder === "" || !(c.armedAt > 0)) return false;
  return sweepTargets(c).length > 0 || cleanupAgeSeconds(c.trashAge) > 0;
}

export function formatLogSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  const i = Math.min(4, Math.floor(Math.log10(bytes) / 3));
  const v = bytes / 1000 ** i;
  return (i === 0 || v >= 100 ? v.toFixed(0) : v.toFixed(1)) + " " + units[i];
}

interface TrashMoveResult {
  moved: string[];
  movedCount: number;
  movedBytes: number;
  failed: string[];
}
interface ClearResult {
  removed: number;
  failed: string[];
}

// `cancelled` is asked before every command: a replaced scheduler's pass ends at its next step.
export async function cleanupSweep(c: CleanupConfig, cancelled: () => boolean): Promise<void> {
  let os: string;
  try {
    os = String(await invoke<string>("plugin:os|os_type"));
  } catch (e) {
    console.warn("[cleanup] skipped: the platform could not be read:", e);
    return;
  }
  if (os === "ios" || os === "android") return;

  for (const t of sweepTargets(c)) {
    if (cancelled()) return;
    try {
      const r = await invoke<TrashMoveResult>("sweep_directory_to_trash", {
        path: t.path, trashPath: c.trashFolder, maxAgeSecs: t.seconds, armedAt: Math.floor(c.armedAt),
      });
      if (r.movedCount > 0) {
        console.log(
          `[cleanup] ${t.label}: moved ${r.movedCount} item(s) older than ${t.age} to the Trash, freeing ${formatLogSize(r.movedBytes)} — ${r.moved.join(", ")}`,
        );
      }
      if (r.failed.length > 0) console.warn(`[cleanup] ${t.label}: ${r.failed.length} item(s) could not be moved — ${r.failed.join("; ")}`);
    } catch (e) {
      console.error(`[cleanup] ${t.label} sweep failed:`, e);
    }
  }

  const purge = cleanupAgeSeconds(c.trashAge);
  if (cancelled() || purge <= 0) return;
  try {
    const r = await invoke<ClearResult>("purge_trash_by_age", { trashPath: c.trashFolder, maxAgeSecs: purge });
    if (r.removed > 0) console.log(`[cleanup] Trash: permanently deleted ${r.removed} item(s) held longer than ${c.trashAge}`);
    if (r.failed.length > 0) console.warn(`[cleanup] Trash: ${r.failed.length} item(s) could not be deleted — ${r.failed.join("; ")}`);
  } catch (e) {
    console.error("[cleanup] Trash purge failed:", e);
  }
}
