// Which shoot folder the Files tab sorts into: Output Destination / date folder / shoot folder.
import { readLocal, writeLocal } from "../shared/localStore";
import { dateFolderToDate, isDateFolderName, isShootFolderName, shootFolderNumber } from "../shared/shootNaming";

export const SELECTED_DATE_KEY = "sorter_selected_date";
export const SELECTED_SHOOT_KEY = "sorter_selected_shoot";
export const SELECTION_DAY_KEY = "sorter_selection_day";
const STAMP_KEY = "sorter_selection_stamp_version";
const STAMP = "2";

export type ListNames = (path: string) => Promise<{ name: string; isDirectory: boolean }[]>;

export function dateFolders(entries: readonly { name: string; isDirectory: boolean }[]): string[] {
  return entries
    .filter((e) => e.isDirectory && isDateFolderName(e.name))
    .map((e) => e.name)
    .sort((a, b) => (dateFolderToDate(b) ?? 0) - (dateFolderToDate(a) ?? 0));
}

export function shootFolders(entries: readonly { name: string; isDirectory: boolean }[]): string[] {
  return entries
    .filter((e) => e.isDirectory && isShootFolderName(e.name))
    .map((e) => e.name)
    .sort((a, b) => (shootFolderNumber(a) ?? 0) - (shootFolderNumber(b) ?? 0));
}

// A stored choice of an older format is dropped once.
export function migrateSelectionStamp(): void {
  if (readLocal(STAMP_KEY) === STAMP) return;
  forgetSelection();
  writeLocal(STAMP_KEY, STAMP);
}

export function forgetSelection(): void {
  for (const k of [SELECTED_DATE_KEY, SELECTED_SHOOT_KEY, SELECTION_DAY_KEY]) {
    try {
      window.localStorage.removeItem(k);
    } catch {
      // refused storage: nothing was stored either
    }
  }
}

export interface TargetChoice {
  dates: string[];
  date: string;
  shoots: string[];
  shoot: string;
}

export interface RefreshRequest {
  wanted: string | null;
  force: boolean;
  keepShoot: boolean;
  currentShoot: string;
  // the shoot to select in the wanted date, when one of its shoots fits
  pick?(shoots: readonly string[]): string | undefined;
}

// The refresh: lists the date folders and picks the date and shoot by the request and the stored choice.
export async function refreshTarget(output: string, list: ListNames, join: (a: string, b: string) => string, r: RefreshRequest): Promise<TargetChoice> {
  const dates = dateFolders(await list(output));
  const none = { dates, date: "", shoots: [], shoot: "" };
  if (dates.length === 0) return none;
  const shootsOf = async (date: string) => {
    try {
      return shootFolders(await list(join(output, date)));
    } catch (e) {
      console.error("Error scanning shoot folders:", e);
      return [];
    }
  };
  if (r.wanted !== null) {
    if (!dates.includes(r.wanted)) {
      forgetSelection();
      return none;
    }
    const shoots = await shootsOf(r.wanted);
    const picked = r.pick?.(shoots);
    const shoot = picked !== undefined && shoots.includes(picked) ? picked : r.keepShoot && shoots.includes(r.currentShoot) ? r.currentShoot : (shoots[0] ?? "");
    return { dates, date: r.wanted, shoots, shoot };
  }
  const storedDate = readLocal(SELECTED_DATE_KEY);
  const date = !r.force && storedDate && dates.includes(storedDate) ? storedDate : dates[0];
  const shoots = await shootsOf(date);
  const storedShoot = readLocal(SELECTED_SHOOT_KEY);
  const shoot = !r.force && storedShoot && shoots.includes(storedShoot) ? storedShoot : (shoots[0] ?? "");
  return { dates, date, shoots, shoot };
}

export const draftKey = (date: string, shoot: string) => `sorter_draft_${date}_${shoot}`;
export const baseCountKey = (date: string, shoot: string) => `sorter_base_count_${date}_${shoot}`;
export const aerialCountKey = (date: string, shoot: string) => `sorter_aerial_count_${date}_${shoot}`;

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // refused storage
  }
}
