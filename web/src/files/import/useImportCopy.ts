// Where the chosen media goes and the copy itself: in basic mode the day's shoot folder and the
// media type, in advanced mode any folder; the progress while the core copies.
import { useCallback, useState } from "react";
import { errorText, invoke, listen, type UnlistenFn } from "../../shared/bridge";
import type { CalendarEvent } from "../../shared/calendarEvent";
import { readLocal, writeLocal } from "../../shared/localStore";
import { isoToDateFolder, todayIso } from "../../shared/shootNaming";
import { destinationRows, mediaKindsOf, type DestinationRow, type DirEntry, type MediaKindsFound, type MediaTarget, type ProgressPayload } from "./importRules";
import { alertUser, joinLocal, joinPath, pathExists, pickFolder, readFolder } from "../shared/platform";
import { dayList, type FetchDayEvents } from "../shared/shootNotes";

const ADVANCED_DEST_KEY = "sorter_import_advanced_dest";

export type ImportMode = "basic" | "advanced";

export interface Picker {
  day: string;
  loading: boolean;
  error: string;
  rows: DestinationRow[];
  // the day's events could not be listed, so no row can say whether it is on the calendar
  calendarFailed?: boolean;
}

export interface Chooser {
  day: string;
  path: string;
  name: string;
  // the day's event of that shoot folder, when the calendar has one
  event: CalendarEvent | null;
  kinds: MediaKindsFound | null;
}

// Where a finished import went: the folder copied into and, in basic mode, the shoot's day and event.
export interface ImportedInto {
  destination: string;
  day?: string;
  event?: CalendarEvent | null;
}

export interface ImportCopyInputs {
  mediaSource: string;
  fetchDayEvents: FetchDayEvents;
  onImported?(into: ImportedInto): void;
  // after a failed copy: the card may be gone, so the drives are read again
  afterFailure?(): void;
  mode: ImportMode;
  listing: readonly DirEntry[];
  selection: string[];
  setImporting(importing: boolean): void;
  setDone(done: boolean): void;
}

export function useImportCopy(p: ImportCopyInputs) {
  const { mode, listing, selection, setImporting, setDone } = p;
  const [progress, setProgress] = useState<ProgressPayload | null>(null);
  const [picker, setPicker] = useState<Picker | null>(null);
  const [chooser, setChooser] = useState<Chooser | null>(null);

  const startImport = async (destination: string, shoot?: { day: string; event: CalendarEvent | null }) => {
    if (selection.length === 0) return;
    setPicker(null);
    setChooser(null);
    setImporting(true);
    setDone(false);
    let unlisten: UnlistenFn | undefined;
    let failure: string | null = null;
    try {
      unlisten = await listen<ProgressPayload>("import_progress", (payload) => setProgress(payload));
      await invoke("copy_media", { sources: selection, destination });
      setDone(true);
      p.onImported?.({ destination, ...shoot });
    } catch (e) {
      if (errorText(e) === "CANCELLED") console.log("Transfer aborted by user.");
      else failure = errorText(e);
    } finally {
      unlisten?.();
      setImporting(false);
      setProgress(null);
    }
    // The progress has ended before the alert shows, and the card list is read again behind it.
    if (failure !== null) {
      console.error("Import failed:", failure);
      p.afterFailure?.();
      await alertUser("Import failed: " + failure);
    }
  };

  const loadPicker = useCallback(
    async (day: string) => {
      setPicker({ day, loading: true, error: "", rows: [] });
      if (!p.mediaSource) {
        setPicker({ day, loading: false, error: "No Media Source is set. Choose one in Settings → Files.", rows: [] });
        return;
      }
      let folders: string[] = [];
      let error = "";
      try {
        const dayDir = await joinPath(p.mediaSource, isoToDateFolder(day));
        if (await pathExists(dayDir)) folders = (await readFolder(dayDir)).filter((e) => e.isDirectory && !e.name.startsWith(".")).map((e) => e.name);
      } catch (e) {
        error = errorText(e);
      }
      let events: CalendarEvent[] = [];
      let calendarFailed = false;
      try {
        events = dayList((await p.fetchDayEvents(day)).filter((e) => e.date === day));
      } catch (e) {
        console.error("Failed to load events for the destination picker:", e);
        calendarFailed = true;
      }
      setPicker((cur) => (cur && cur.day === day ? { day, loading: false, error, rows: destinationRows(folders, events), calendarFailed } : cur));
    },
    [p.mediaSource, p.fetchDayEvents],
  );

  const copySelected = async () => {
    if (selection.length === 0) return;
    if (mode === "basic") {
      void loadPicker(todayIso());
      return;
    }
    try {
      const picked = await pickFolder(readLocal(ADVANCED_DEST_KEY) || p.mediaSource || undefined);
      if (!picked) return;
      writeLocal(ADVANCED_DEST_KEY, picked);
      await startImport(picked);
    } catch (e) {
      console.error("Failed to pick a copy destination:", e);
    }
  };

  const chooseShoot = async (day: string, folder: string) => {
    const event = picker?.rows.find((r) => r.folder === folder)?.event ?? null;
    const path = await joinPath(p.mediaSource, isoToDateFolder(day), folder);
    setPicker(null);
    setChooser({ day, path, name: folder, event, kinds: null });
    const picked = new Set(selection);
    const chosen = listing.filter((e) => picked.has(e.path));
    const kinds = await mediaKindsOf(chosen, readFolder, joinLocal);
    setChooser((c) => (c && c.path === path ? { ...c, kinds } : c));
  };

  const chooseTarget = async (target: MediaTarget) => {
    if (!chooser) return;
    await startImport(target.folder ? await joinPath(chooser.path, target.folder) : chooser.path, { day: chooser.day, event: chooser.event });
  };

  return { progress, picker, setPicker, chooser, setChooser, loadPicker, copySelected, chooseShoot, chooseTarget };
}
