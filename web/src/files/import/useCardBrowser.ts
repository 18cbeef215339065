// The import dialog's card browser: the connected drives (polled, a card that appears opened, an
// ejected one kept out for a while), the folder shown, its listing and the chosen rows.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import { driveOf, followDrives, isRootPath, usableDrives, type DirEntry } from "./importRules";
import { alertUser } from "../shared/platform";

const PATH_KEY = "sorter_import_path";
const POLL_MS = 3000;
const EJECTED_MS = 10_000;
const NO_ENTRIES: DirEntry[] = [];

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
  // the folder the entries were listed from: until the folder shown has listed, no rows show
  const [listed, setListed] = useState<{ path: string; entries: DirEntry[] }>({ path: "", entries: [] });
  const setListing = useCallback((entries: DirEntry[], path = "") => setListed({ path, entries }), []);
  const [chosen, setChosen] = useState<string[]>([]);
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
  }, [setListing]);

  // What the user did since the dialog itself last chose what to show: its opening of a card that
  // appeared waits behind none of it.
  const userMoves = useRef(0);
  const setSelection = useCallback((paths: string[]) => {
    userMoves.current += 1;
    setChosen(paths);
  }, []);

  const openSeq = useRef(0);
  const openFolder = useCallback(
    async (path: string) => {
      const seq = ++openSeq.current;
      setShown(path);
      writeLocal(PATH_KEY, path);
      setChosen([]);
      setDone(false);
      setAnchor(null);
      try {
        const entries = await invoke<DirEntry[]>("list_directory", { path });
        if (seq === openSeq.current) setListing(entries, path);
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
    [clearBrowser, markEjected, setDone, setListing],
  );
  const openByUser = useCallback(
    (path: string) => {
      userMoves.current += 1;
      return openFolder(path);
    },
    [openFolder],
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
    setChosen([]);
    setAnchor(null);
  }, [refreshDrives, clearBrowser]);

  // Opening the dialog starts over with the first drive list.
  useEffect(() => {
    if (!open) return;
    setChosen([]);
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
    const moves = userMoves.current;
    const id = setTimeout(() => {
      if (userMoves.current === moves) void openFolder(step.open);
    }, step.afterMs);
    return () => clearTimeout(id);
  }, [drives, drivesKnown, open, openFolder, clearBrowser]);

  // The rows shown are the folder shown's, and the selection is what they show ticked: the footer's
  // count, the Copy button and the copy itself read the same.
  const listing = listed.path === shown ? listed.entries : NO_ENTRIES;
  const listingFolder = shown !== "" && listed.path !== shown;
  const selection = useMemo(() => {
    const rows = new Set(listing.map((e) => e.path));
    return chosen.filter((p) => rows.has(p));
  }, [chosen, listing]);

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
      setChosen([]);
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

  return {
    drives, shown, listing, listingFolder, selection, setSelection, anchor, setAnchor, refreshing, ejecting, openFolder: openByUser, currentDrive, atRoot, eject,
    refreshByHand, recheckCard,
  };
}
