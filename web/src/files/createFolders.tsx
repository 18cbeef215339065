// The Files tab's Create action: the shoot folders of its date range in the Output Destination, and
// beside them the matching folders in the Media Source, ready for the card's import.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shared/bridge";
import {
  fetchRangeWithRetry, generateShootFolders, joinPath, parseEventList, planShootFolders, type CalendarRangeFetch, type FolderOptions,
  type PlannedShoot,
} from "../shared/createShootFolders";
import { cleanFolderName } from "../shared/shootNaming";
import type { SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";
import { getToday } from "../shared/week";
import { createButtonStyle } from "./tabStyles";

export const CREATED_SHOWN_MS = 3000;
export const DATE_REFRESH_MS = 60_000;

// The tab's own start and end dates: today, and kept at today every minute unless the setting
// `maintainCurrentDate` (read once per mount) is false.
export function useCreateDates(store: SettingsStore | null) {
  const [startDate, setStartDate] = useState(getToday);
  const [endDate, setEndDate] = useState(getToday);
  const read = useRef(false);
  useEffect(() => {
    if (!store || read.current) return;
    read.current = true;
    let id: ReturnType<typeof setInterval> | undefined;
    let gone = false;
    store.get("maintainCurrentDate").then(
      (v) => {
        if (gone || v === false) return;
        const tick = () => {
          const today = getToday();
          setStartDate(today);
          setEndDate(today);
        };
        tick();
        id = setInterval(tick, DATE_REFRESH_MS);
      },
      (e) => console.error("Failed to read maintainCurrentDate:", e),
    );
    return () => {
      gone = true;
      clearInterval(id);
    };
  }, [store]);
  return { startDate, setStartDate, endDate, setEndDate };
}

export interface CreateFoldersInputs {
  tokenExists: boolean;
  baseOutputFolder: string;
  rawMediaFolder: string;
  startDate: string;
  endDate: string;
  options: FolderOptions;
  fetchCalendarJson: CalendarRangeFetch;
  // after a run: the tab refreshes its date folders (newest date, its first shoot) and rescans the
  // Media Source root in the Unsorted pane
  onCreated(): void | Promise<void>;
}

// The media folder of a shoot: its cleaned location, else the shoot folder name as handed over.
export const mediaFolderName = (shoot: PlannedShoot) => cleanFolderName(shoot.event.location ?? "") || shoot.markedName;

export function useCreateShootFolders(p: CreateFoldersInputs) {
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState(false);
  const latest = useRef(p);
  latest.current = p;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const create = useCallback(async () => {
    const q = latest.current;
    if (!q.tokenExists) return;
    if (!q.baseOutputFolder) {
      window.alert("No Output Destination is set. Choose one in Settings → Files.");
      return;
    }
    if (!q.startDate || !q.endDate) {
      window.alert("Please select a start and end date.");
      return;
    }
    setCreating(true);
    try {
      const events = parseEventList(await fetchRangeWithRetry(q.fetchCalendarJson, q.startDate, q.endDate));
      const plan = planShootFolders(events);
      if (plan.length === 0) {
        window.alert("No suitable events found in that date range.");
        return;
      }
      const media = q.rawMediaFolder;
      await generateShootFolders(plan, q.baseOutputFolder, q.options, {
        afterEach: media
          ? async (shoot) => {
              try {
                const path = await joinPath(media, shoot.dateFolder, mediaFolderName(shoot));
                await invoke("plugin:fs|mkdir", { path, options: { recursive: true } });
              } catch (e) {
                console.error("Failed to create media folder for " + shoot.name + ":", e);
              }
            }
          : undefined,
      });
      await q.onCreated();
      setCreated(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCreated(false), CREATED_SHOWN_MS);
    } catch (e) {
      const m = (e as { message?: unknown } | null)?.message;
      window.alert("❌ Generation Error: " + (typeof m === "string" ? m : String(e)));
    } finally {
      setCreating(false);
    }
  }, []);

  return { creating, created, create };
}

export interface CreateFoldersButtonProps {
  // the toolbar's main button, or the small one of the Advanced panel
  place: "toolbar" | "advanced";
  tokenExists: boolean;
  creating: boolean;
  created: boolean;
  onCreate(): void;
  theme: AppTheme;
}

export function createButtonLabel(place: CreateFoldersButtonProps["place"], creating: boolean, created: boolean): string {
  if (creating) return place === "toolbar" ? "Creating..." : "...";
  if (created) return " Created!";
  return place === "toolbar" ? " Create" : "Create";
}

export function CreateFoldersButton(p: CreateFoldersButtonProps) {
  const label = createButtonLabel(p.place, p.creating, p.created);
  return (
    <button
      type="button"
      className="btn-action create-folders-button"
      data-place={p.place}
      data-state={p.creating ? "creating" : p.created ? "created" : "idle"}
      title={p.tokenExists ? "Create shoot folders from your calendar" : "Google Sign-In Required"}
      // while it runs it stays focusable (aria-disabled): a disabled button would drop the focus of
      // the keyboard user who just pressed it
      disabled={!p.tokenExists}
      aria-disabled={p.creating || undefined}
      onClick={() => !p.creating && p.onCreate()}
      style={createButtonStyle(p.theme, p.place, p.created)}
    >
      {p.place === "toolbar" && (
        <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <path d={p.created ? "M5 12l5 5 9-10" : "M3 6h6l2 2h10v11H3z M12 11v5 M9.5 13.5h5"} />
        </svg>
      )}
      <span>{label}</span>
    </button>
  );
}
