// The local pane's state: the folder shown and its entries, the ticked names, the order, the
// quick-access list and (on phones and tablets) the folder the pane may not leave.
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { errorText, invoke } from "../shared/bridge";
import { writeLocal } from "../shared/localStore";
import { LOCAL_SORT_KEY, listedSelection, loadSortConfig, pruneSelection, saveSortConfig, sortEntries, tickNames, toggleName, type FileEntry, type SortConfig } from "./entries";
import type { QuickEntry } from "./quickAccess";
import { joinPath, listLocal } from "./transfers";
import { uploadSession } from "./uploadSession";

export const LAST_LOCAL_PATH_KEY = "uploadTab_lastLocalPath";

export type LocalListing = ReturnType<typeof useLocalListing>;

export function useLocalListing(mounted: MutableRefObject<boolean>, small: boolean) {
  const [path, setPath] = useState("");
  const [files, setFiles] = useState<FileEntry[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  // What the buttons count and act on: the ticked names the pane lists now.
  const chosen = useMemo(() => listedSelection(selected, files), [selected, files]);
  const ticked = useMemo(() => new Set(chosen), [chosen]);
  const [sort, setSort] = useState<SortConfig>(() => loadSortConfig(LOCAL_SORT_KEY));
  const [quick, setQuick] = useState<QuickEntry[]>([]);
  // Phones and tablets keep the local pane inside the documents folder.
  const [documentsDir, setDocumentsDir] = useState<string | null>(null);
  const sortRef = useRef(sort);
  sortRef.current = sort;

  // Only the listing asked last is shown: a batch's end lists the folder it saw, and the user may
  // have opened another before that answer came.
  const asked = useRef(0);
  // A listing clears the selection; after a rename it keeps the ticked names still listed.
  const listAt = useCallback(async (at: string, keepSelection = false) => {
    const n = ++asked.current;
    try {
      const listed = await listLocal(at);
      if (!mounted.current || n !== asked.current) return;
      const sorted = sortEntries(listed, sortRef.current);
      setPath(at);
      setFiles(sorted);
      setSelected((old) => (keepSelection ? pruneSelection(old, sorted) : new Set()));
    } catch (e) {
      uploadSession.log(`Local Error: ${errorText(e)}`, "error");
    }
  }, []);

  const atTop = small && documentsDir !== null && path === documentsDir;

  const open = async (entry: FileEntry) => listAt(await joinPath(path, entry.name));

  const goUp = async () => {
    if (atTop) return;
    const up = await joinPath(path, "..");
    let target = up;
    try {
      target = await invoke<string>("plugin:path|normalize", { path: up });
    } catch {
      // an unnormalised path still lists
    }
    if (target !== path) await listAt(target);
  };

  const changeSort = (c: SortConfig) => {
    setSort(c);
    saveSortConfig(LOCAL_SORT_KEY, c);
    setFiles((f) => sortEntries(f, c));
  };

  return {
    path,
    files,
    chosen,
    ticked,
    sort,
    quick,
    setQuick,
    setDocumentsDir,
    atTop,
    setSelected,
    listAt,
    reload: () => listAt(path),
    open,
    goUp,
    changeSort,
    toggle: (entry: FileEntry) => setSelected((old) => toggleName(old, entry.name)),
    tickRange: (names: string[], on: boolean) => setSelected((old) => tickNames(old, names, on)),
  };
}

// The folder shown is where the pane opens next time (not on phones, which open in documents).
export function useRememberLocalPath(path: string, small: boolean): void {
  useEffect(() => {
    if (path && !small) writeLocal(LAST_LOCAL_PATH_KEY, path);
  }, [path, small]);
}
