// The folder rows' texts: sizes, hints, the different-drive warning and the Empty dialog's lines.
import { cleanupAgeShortLabel } from "../shared/cleanupAges";

export interface DirectoryStats {
  path: string;
  exists: boolean;
  sizeBytes: number;
  fileCount: number;
  diskTotalBytes: number;
  diskFreeBytes: number;
  volumeId: string;
}

export type EmptyMode = "trash" | "permanent";

export type FolderLabel = "Output Destination" | "Media Source" | "Trash";

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];

// Powers of 1,000; the unit is chosen before rounding, so 999,999 bytes read "1000 KB".
export function formatUiSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const i = Math.min(5, Math.floor(Math.log10(bytes) / 3));
  const v = bytes / 1000 ** i;
  const text = i === 0 || v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2);
  return text + " " + UNITS[i];
}

export function fileCountText(n: number): string {
  return n.toLocaleString() + " file" + (n === 1 ? "" : "s");
}

export function sourceCleanupHint(age: string): string {
  if (age === "never") return "Nothing in this folder is ever moved to the Trash automatically.";
  return (
    "Checked when the app opens and every few hours while it's running. A shoot folder moves to the Trash " +
    cleanupAgeShortLabel(age) +
    " after the last time anything inside it changed, so work in progress is left alone. Anything that was already here before automatic cleanup was switched on is never touched."
  );
}

export function trashCleanupHint(age: string): string {
  if (age === "never") return "Nothing in the Trash is ever deleted automatically — it only empties when you empty it.";
  return "Items moved here are permanently deleted " + cleanupAgeShortLabel(age) + " after they arrive, not after they were last used. Anything you put in this folder yourself is left alone.";
}

export function emptyButtonTip(mode: EmptyMode, path: string): string {
  return mode === "permanent" ? "Permanently delete everything in " + (path || "the Trash") : "Move everything in " + (path || "this folder") + " to the Trash";
}

// The selector's element id: "cleanup-" and the label in lower case, white space runs as "-".
export function cleanupSelectId(label: string): string {
  return "cleanup-" + label.toLowerCase().replace(/\s+/g, "-");
}

export function canEmpty(path: string, stats: DirectoryStats | null): boolean {
  return path !== "" && stats !== null && stats.exists && (stats.fileCount > 0 || stats.sizeBytes > 0);
}

// The two bar segments in percent: the folder's share (at least 0.8 when it holds anything) and
// the rest of the used space.
export function usageSegments(s: DirectoryStats): { folder: number; otherUsed: number } | null {
  if (!(s.diskTotalBytes > 0)) return null;
  const folder = s.sizeBytes > 0 ? Math.max(0.8, (s.sizeBytes / s.diskTotalBytes) * 100) : 0;
  const otherUsed = Math.max(0, ((s.diskTotalBytes - s.diskFreeBytes - s.sizeBytes) / s.diskTotalBytes) * 100);
  return { folder, otherUsed };
}

export function crossDriveWarning(output: DirectoryStats | null, media: DirectoryStats | null, trash: DirectoryStats | null): string | null {
  const trashVolume = trash?.volumeId ?? "";
  if (trashVolume === "") return null;
  const labels: string[] = [];
  if (output && output.volumeId !== "" && output.volumeId !== trashVolume) labels.push("Output Destination");
  if (media && media.volumeId !== "" && media.volumeId !== trashVolume) labels.push("Media Source");
  if (labels.length === 0) return null;
  return (
    "The Trash is on a different drive from the " +
    labels.join(" and the ") +
    ". Moving files between drives copies them, so clearing " +
    (labels.length === 2 ? "those folders" : "that folder") +
    " will use space on the Trash's drive instead of freeing it where the files are now. Keeping the Trash on the same drive avoids this."
  );
}

export const NO_TRASH_TEXT = "No Trash folder is set, so there is nowhere to move these to.";
export const EMPTY_FAILED_TEXT = "The folder could not be emptied.";

// The error box after a partly failed Empty: the head line, the first five failures, "…and N more".
export function partialEmptyText(mode: EmptyMode, done: number, failed: readonly string[]): string {
  const head =
    mode === "trash"
      ? "Moved " + done + " item(s) to the Trash, but " + failed.length + " could not be moved:"
      : "Deleted " + done + " item(s), but " + failed.length + " could not be removed:";
  const lines = [head, ...failed.slice(0, 5)];
  if (failed.length > 5) lines.push("…and " + (failed.length - 5) + " more");
  return lines.join("\n");
}

// A refusal's own text, else the error's message, else the fixed sentence.
export function emptyRefusalText(e: unknown): string {
  if (typeof e === "string" && e !== "") return e;
  const message = e !== null && typeof e === "object" ? (e as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message !== "") return message;
  return EMPTY_FAILED_TEXT;
}

export function emptyDialogTitle(mode: EmptyMode, label: string): string {
  return mode === "permanent" ? "Empty the Trash?" : "Empty " + label + "?";
}

// The sorted items of the Files tab that an Empty takes with it.
export function sortedItemsText(n: number): string {
  return n === 1
    ? "1 item sorted in the Files tab comes from this folder: it leaves the sorted list with its file."
    : `${n} items sorted in the Files tab come from this folder: they leave the sorted list with their files.`;
}

export function emptyAmount(stats: DirectoryStats | null): string {
  if (!stats) return "everything";
  return fileCountText(stats.fileCount) + " (" + formatUiSize(stats.sizeBytes) + ")";
}
