// The server pane's state: the folder shown and its entries, the ticked names and the order. The
// last listing stays in the session store, so the pane shows it at once when the tab comes back.
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { errorText, invoke } from "../shared/bridge";
import {
  REMOTE_SORT_KEY, listedSelection, loadSortConfig, pruneSelection, saveSortConfig, sortEntries, tickNames, toggleName, withLanded,
  type FileEntry, type LandedFile, type SortConfig,
} from "./entries";
import { remoteChild, remoteParent } from "./transfers";
import { transferInProgress } from "./useSessionSnapshot";
import { listRemoteFolderOrRoot, rememberRemotePath, uploadSession } from "./uploadSession";

export type RemoteListing = ReturnType<typeof useRemoteListing>;

// How often the pane takes in what a running upload has put on the server.
export const LANDED_MS = 1000;

export function useRemoteListing(mounted: MutableRefObject<boolean>, connectedRef: MutableRefObject<boolean>, setBusy: (busy: boolean) => void) {
  const [path, setPath] = useState(uploadSession.cachedRemotePath);
  const [files, setFiles] = useState<FileEntry[]>(uploadSession.cachedRemoteFiles);
  // Why the folder shown could not be listed; its old entries are gone from the pane meanwhile.
  const [failure, setFailure] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  // What the buttons count and act on: the ticked names the pane lists now.
  const chosen = useMemo(() => listedSelection(selected, files), [selected, files]);
  const ticked = useMemo(() => new Set(chosen), [chosen]);
  const [sort, setSort] = useState<SortConfig>(() => loadSortConfig(REMOTE_SORT_KEY));
  const sortRef = useRef(sort);
  sortRef.current = sort;
  const shownRef = useRef({ path, files });
  shownRef.current = { path, files };

  // Only the listing asked last is shown: a batch's end lists the folder it saw, and the user may
  // have opened another before that answer came.
  const asked = useRef(0);
  // Listings out: the pane is busy until the last of them ends, whichever is shown.
  const out = useRef(0);
  const show = (at: string, listed: FileEntry[]) => {
    const sorted = sortEntries(listed, sortRef.current);
    const samePath = uploadSession.cachedRemotePath === at;
    uploadSession.cachedRemoteFiles = sorted;
    uploadSession.cachedRemotePath = at;
    if (!mounted.current) return;
    setFailure(null);
    setPath(at);
    setFiles(sorted);
    // Another folder starts unticked; the same folder again keeps what is still there.
    setSelected((old) => (samePath ? pruneSelection(old, sorted) : old.size ? new Set() : old));
  };

  const listAt = useCallback(async (at: string, force = false) => {
    if (!connectedRef.current && !force) return;
    if (uploadSession.pendingReconnect) await uploadSession.pendingReconnect;
    if (transferInProgress()) return;
    const n = ++asked.current;
    out.current++;
    setBusy(true);
    try {
      const listed = await invoke<FileEntry[]>("list_ftp_files", { path: at });
      if (n === asked.current) show(at, listed);
    } catch (e) {
      const text = errorText(e);
      uploadSession.log(`Remote Error: ${text}`, "error");
      if (n !== asked.current) return;
      if (uploadSession.cachedRemotePath === at) uploadSession.cachedRemoteFiles = [];
      if (mounted.current) {
        setPath(at);
        setFiles([]);
        setSelected(new Set());
        setFailure(text);
      }
    } finally {
      if (--out.current === 0 && mounted.current) setBusy(false);
    }
  }, []);

  // Lists the remembered folder, or "/" when it is gone, and remembers what answered.
  const openRemembered = async (at: string) => {
    const n = ++asked.current;
    const r = await listRemoteFolderOrRoot(at);
    if (n !== asked.current) return;
    show(r.path, r.files);
    rememberRemotePath(r.path);
  };

  const open = (entry: FileEntry) => {
    const p = remoteChild(path, entry.name);
    setSelected(new Set());
    rememberRemotePath(p);
    void listAt(p);
  };

  const goUp = () => {
    const p = remoteParent(path);
    rememberRemotePath(p);
    void listAt(p);
  };

  // Not connected: the pane shows the root, empty.
  const clear = () => {
    setFiles([]);
    setFailure(null);
    setPath("/");
  };

  // While a batch holds the connection the folder cannot be listed: the files the batch reports
  // as put below the folder shown go into the pane instead, and the batch's end lists it anew.
  const addLanded = (landed: readonly LandedFile[]) => {
    if (!landed.length || !connectedRef.current || !mounted.current) return;
    const { path: at, files: now } = shownRef.current;
    const next = withLanded(now, at, landed, Date.now());
    if (!next) return;
    const sorted = sortEntries(next, sortRef.current);
    if (uploadSession.cachedRemotePath === at) uploadSession.cachedRemoteFiles = sorted;
    setFailure(null);
    setFiles(sorted);
  };

  const changeSort = (c: SortConfig) => {
    setSort(c);
    saveSortConfig(REMOTE_SORT_KEY, c);
    setFiles((f) => sortEntries(f, c));
  };

  return {
    path,
    files,
    failure,
    chosen,
    ticked,
    sort,
    setSelected,
    listAt,
    reload: () => listAt(path),
    openRemembered,
    open,
    goUp,
    clear,
    addLanded,
    changeSort,
    toggle: (entry: FileEntry) => setSelected((old) => toggleName(old, entry.name)),
    tickRange: (names: string[], on: boolean) => setSelected((old) => tickNames(old, names, on)),
  };
}

// Once a second while a batch runs, the pane takes in the files it has put on the server: a batch
// of thousands redraws the pane once a second, and the server is never asked for a listing.
export function useLandedUploads(remote: RemoteListing, running: boolean) {
  const add = useRef(remote.addLanded);
  add.current = remote.addLanded;
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => add.current(uploadSession.takeLanded()), LANDED_MS);
    return () => clearInterval(id);
  }, [running]);
}
