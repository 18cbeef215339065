// The shoot picker's rules: which day it asks the calendar for, and how it names each shoot.
import { dateFolderToDateKey, parseShootFolderPath, todayKey } from "../shared/uploadTracker";
import type { ShootPickerOption } from "./tracker";

// The day of the shoot folder shown (by its date folder); today when the path shows none.
export function pickerDayOfPath(path: string): string {
  const shoot = parseShootFolderPath(path);
  return (shoot && dateFolderToDateKey(shoot.dateFolder)) || todayKey();
}

export const pickerOptionTitle = (o: ShootPickerOption) => `${o.time} · ${o.location || o.summary}`;

export const pickerOptionDetail = (o: ShootPickerOption) => `${o.baseCount + o.aerialCount} images → ${o.expectedFiles} files${o.needsVideo ? " + video" : ""}`;
