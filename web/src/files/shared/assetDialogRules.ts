// Texts and decisions of the rename, delete and reel-picker dialogs, kept apart from their drawing.
import { isCopy, laneDisplayName, REEL_LANES, takenReelLanes, type AssetItem } from "./sortedList";

export const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;
const withoutExtension = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
};

// The fields of the rename dialog: one per exposure of a bracket, else the item's name.
export function renameFields(item: AssetItem): { label: string; value: string }[] {
  if (item.asset_type === "Bracket") return item.all_exposures.map((p) => ({ label: baseName(p), value: withoutExtension(baseName(p)) }));
  return [{ label: item.name, value: item.name }];
}

export function renamePrompt(item: AssetItem): string {
  return item.asset_type === "Bracket" ? "Enter a new name for each exposure in this bracket." : "Enter a new name for this file.";
}

// The note shown above the fields: what a copy's name means, or which copies a disk rename drops.
export function renameNote(item: AssetItem, sorted: readonly AssetItem[]): { kind: "copy" | "warning"; text: string } | null {
  if (isCopy(item))
    return {
      kind: "copy",
      text: `This is the copy in ${laneDisplayName(item.room_label)}. Only its name in that reel changes — the file keeps its own name, and so does the clip this was copied from.`,
    };
  const copies = sorted.filter((i) => i.copy_of === item.id);
  if (copies.length === 0) return null;
  const lanes = copies.map((c) => laneDisplayName(c.room_label)).join(", ");
  const one = copies.length === 1;
  return {
    kind: "warning",
    text: `Renaming the file itself drops the ${one ? "copy" : `${copies.length} copies`} of this clip in ${lanes} — copy it again afterwards to put ${one ? "it" : "them"} back.`,
  };
}

export type RenameOutcome =
  | { kind: "alert"; text: string }
  | { kind: "close" }
  | { kind: "copy"; name: string }
  | { kind: "disk"; newNames: string[] };

// What Save does with the typed names.
export function renameOutcome(item: AssetItem, values: readonly string[]): RenameOutcome {
  if (item.asset_type === "Bracket") {
    if (values.some((v) => v.trim() === "")) return { kind: "alert", text: "Names cannot be empty." };
    // every exposure keeps its name: nothing to rename, and the viewer stays on the item
    if (item.all_exposures.every((p, i) => (values[i] ?? "").trim() === withoutExtension(baseName(p)))) return { kind: "close" };
    return { kind: "disk", newNames: values.map((v) => v.trim()) };
  }
  const name = (values[0] ?? "").trim();
  if (name === "" || name === item.name) return { kind: "close" };
  return isCopy(item) ? { kind: "copy", name } : { kind: "disk", newNames: [name] };
}

export function deleteQuestion(item: AssetItem): string {
  return item.asset_type === "Folder"
    ? `Permanently delete the folder "${item.name}" and everything inside it? This action cannot be undone.`
    : `Are you sure you want to permanently delete "${item.name}" from your device? This action cannot be undone.`;
}

export function deleteExposuresLabel(chosen: number, all: number): string {
  return ` Delete ${chosen === all ? "All" : chosen} Selected`;
}

// Every text a scan must leave out while these paths are being deleted or moved.
export function namesToHide(paths: readonly string[]): string[] {
  return [...new Set(paths.flatMap((p) => [p, baseName(p)]))];
}

export interface ReelPickerState {
  mode: "move" | "copy";
  taken: string[];
  current: string | null;
  count: number;
  subject: string;
  // the picked lane goes here
  apply(lane: string): void;
}

export const pickerTitle = (mode: ReelPickerState["mode"]) => (mode === "move" ? " Which Loopcast?" : " Copy to which Loopcast?");

export const selectionSubject = (count: number) => `${count} selected item${count === 1 ? "" : "s"}`;

// Copy mode for one reel card: the lanes holding its media are taken; none left means no picker.
export function copyPickerTaken(sorted: readonly AssetItem[], item: AssetItem): string[] | null {
  const taken = takenReelLanes(sorted, item);
  return taken.length >= REEL_LANES.length ? null : taken;
}

// The reel lane an item sits in, when it sits in one.
export const currentReelLane = (item: AssetItem | undefined) =>
  item && (REEL_LANES as readonly string[]).includes(item.room_label) ? item.room_label : null;

// The name a file has after the core renames it: only the last component counts, and a name given
// without an extension keeps the old one (a bracket's exposure always ends in "." and its extension).
export function renamedFileName(given: string, oldPath: string, bracket: boolean): string {
  const split = (name: string): [string, string | null] => {
    const dot = name.lastIndexOf(".");
    return dot <= 0 ? [name, null] : [name.slice(0, dot), name.slice(dot + 1)];
  };
  const [stem, ext] = split(given.split(/[\\/]/).pop() ?? given);
  const extension = ext ? ext : (split(baseName(oldPath))[1] ?? "");
  return extension || bracket ? `${stem}.${extension}` : stem;
}
