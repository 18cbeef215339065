// The import dialog's card browser: the connected drives (polled, a card that appears opened, an
// ejected one kept out for a while), the folder shown, its listing and the chosen rows.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { readLocal, writeLocal } from "../shared/localStore";
import { driveOf, followDrives, isRootPath, usableDrives, type DirEntry } from "./importRules";
import { alertUser } from "./platform";

const PATH_KEY = "sorter_import_path";
const POLL_MS = 3000;
const EJECTED_MS = 10_000;

export interface CardBrowserInputs {
  open: boolean;
  // no polling while a copy runs
  importing: boolean;
  // opening a folder leaves the finished copy's page
  setDone(done: boolean): void;
}

export function useCardBrowser({ open, importing, setDone }: CardBrowserInputs) {
  const [drives, setDrives] = useState<string[]>([]);
  // false until the first drive list since the dialog opened has arrived
  const [drivesKnown, setDrivesKnown] = useState(false);
  const [shown, setShown] = useState("");
  const [listing, setListing] = useState<DirEntry[]>([]);
  const [selection, setSelection] = useState<string[]>([]);
  const [anchor, setAnchor] = useState<number | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [ejecting, setEjecting] = useState(false);

  const ejected = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const prevDrives = useRef<string[] | null>(null);
  const drivesRef = useRef<string[]>([]);
  const shownRef = useRef("");
  shownRef.current = shown;
  drivesRef.current = drives;

  const markEjected = useCallback((drive: string) => {
    const old = ejected.current.get(drive);
    if (old) clearTimeout(old);
    ejected.current.set(drive, setTimeout(() => ejected.current.delete(drive), EJECTED_MS));
  }, []);
  useEffect(() => () => ejected.current.forEach((t) => clearTimeout(t)), []);

  const clearBrowser = useCallback(() => {
    setShown("");
    setListing([]);
  }, []);

  const openSeq = useRef(0);
  const openFolder = useCallback(
    async (path: string) => {
      const seq = ++openSeq.current;
      setShown(path);
      writeLocal(PATH_KEY, path);
      setSelection([]);
      setDone(false);
      setAnchor(null);
      try {
        const entries = await invoke<DirEntry[]>("list_directory", { path });
        if (seq === openSeq.current) setListing(entries);
      } catch (e) {
        console.error("Failed to read directory:", e);
        if (seq !== openSeq.current) return;
        clearBrowser();
        writeLocal(PATH_KEY, "");
        const drive = driveOf(path, drivesRef.current);
        if (drive) {
          markEjected(drive);
          setDrives((d) => d.filter((x) => x !== drive));
        }
      }
    },
    [clearBrowser, markEjected, setDone],
  );

  const refreshDrives = useCallback(async (): Promise<string[] | null> => {
    try {
      const listed = await invoke<string[]>("get_connected_drives");
      const next = usableDrives(listed, new Set(ejected.current.keys()));
      setDrives((cur) => (cur.length === next.length && cur.every((d, i) => d === next[i]) ? cur : next));
      setDrivesKnown(true);
      return next;
    } catch (e) {
      console.error("Failed to fetch drives:", e);
      return null;
    }
  }, []);

  // After a failed copy: a card that has gone takes its folder, listing and selection with it.
  const recheckCard = useCallback(async () => {
    const next = await refreshDrives();
    const path = shownRef.current;
    if (!next || !path || driveOf(path, next)) return;
    clearBrowser();
    setSelection([]);
    setAnchor(null);
  }, [refreshDrives, clearBrowser]);

  // Opening the dialog starts over with the first drive list.
  useEffect(() => {
    if (!open) return;
    setSelection([]);
    setDone(false);
    setAnchor(null);
    setDrivesKnown(false);
    prevDrives.current = null;
  }, [open, setDone]);

  useEffect(() => {
    if (!open || importing) return;
    void refreshDrives();
    const id = setInterval(() => void refreshDrives(), POLL_MS);
    return () => clearInterval(id);
  }, [open, importing, refreshDrives]);

  // Follow cards as they come and go.
  useEffect(() => {
    if (!open || !drivesKnown) return;
    const prev = prevDrives.current;
    prevDrives.current = drives;
    // An empty first list waits: a card inserted next counts as a new drive.
    if (prev === null && drives.length === 0) return;
    const step = followDrives(prev, drives, shownRef.current, readLocal(PATH_KEY) ?? "");
    if (!step) return;
    if ("clear" in step) {
      clearBrowser();
      return;
    }
    const id = setTimeout(() => void openFolder(step.open), step.afterMs);
    return () => clearTimeout(id);
  }, [drives, drivesKnown, open, openFolder, clearBrowser]);

  const currentDrive = shown ? driveOf(shown, drives) : undefined;
  const atRoot = shown === "" || isRootPath(shown, drives);

  const eject = async () => {
    if (!currentDrive) return;
    const drive = currentDrive;
    setEjecting(true);
    markEjected(drive);
    try {
      await invoke("eject_drive", { drivePath: drive });
      setDrives((d) => d.filter((x) => x !== drive));
      clearBrowser();
      setSelection([]);
    } catch (e) {
      console.error("Failed to eject:", e);
      await alertUser("Failed to eject drive. It might be in use by another program.\n\nError: " + errorText(e));
    } finally {
      setEjecting(false);
    }
  };

  // Refresh Drives by hand: the button stays off until the list is in.
  const refreshByHand = async () => {
    setRefreshing(true);
    await refreshDrives();
    setRefreshing(false);
  };

  return { drives, shown, listing, selection, setSelection, anchor, setAnchor, refreshing, ejecting, openFolder, currentDrive, atRoot, eject, refreshByHand, recheckCard };
}
