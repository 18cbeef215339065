// The Files screen: the target shoot, its processing notes, the sorted list and the commit.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { parseEventList, type CalendarRangeFetch } from "../shared/createShootFolders";
import { readLocal, writeLocal } from "../shared/localStore";
import { todayDateFolder } from "../shared/shootNaming";
import type { SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";
import AdvancedPanel from "./AdvancedPanel";
import CleanupNotice from "./CleanupNotice";
import { CreateFoldersButton, useCreateDates, useCreateShootFolders } from "./createFolders";
import ImportDialog from "./ImportDialog";
import { alertUser, joinLocal, pathExists, readFolder, watchTree } from "./platform";
import { buttonStyle, Confirm, SelectionBar } from "./SortDialogs";
import { useVideoPort } from "./MediaPreview";
import SortedPane, { type SortedApi } from "./SortedPane";
import UnsortedPane, { type UnsortedApi } from "./UnsortedPane";
import Viewer from "./Viewer";
import { afterDeleted, navigableList, renamedItem, unsortedMedia, type Viewing } from "./viewerFlow";
import { expectedCounts, fetchDayFromCore, loadShootNotes, saveShootNotes, type FetchDayEvents } from "./shootNotes";
import {
  afterPartialCommit, emptySortState, inBoardOrder, movedAway, placedBeforeFailure, isReelLane, REEL_GROUP, laneCount, loadSortedList, OLD_STACKS_KEY, saveSortedList, targetsForSelection, UNSORTED, type AssetItem, type SortState,
} from "./sortedList";
import {
  aerialCountKey, baseCountKey, draftKey, forgetSelection, migrateSelectionStamp, refreshTarget,
  SELECTED_DATE_KEY, SELECTED_SHOOT_KEY, SELECTION_DAY_KEY, type RefreshRequest,
} from "./targetShoot";
import { namesToHide } from "./assetDialogRules";
import { useSortedActions, type ShootViewTarget } from "./useSortedActions";

// How long the viewer waits for a renamed item to show up in the listing before it gives up.
const FOLLOW_RENAME_MS = 5000;
const trimEnd = (p: string) => p.replace(/[\\/]+$/, "");

export interface SorterTabProps {
  theme: AppTheme;
  // the Calendar tab's colours, for the shoot's status chips
  calendarTheme: AppTheme & Record<string, string>;
  isMobile: boolean;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  numberVideosInOrder: boolean;
  defaultExposure: string;
  baseOutputFolder: string;
  rawMediaFolder: string;
  // the automatic cleanup's notice
  showCleanupNotice: boolean;
  outputCleanupAge: string;
  mediaCleanupAge: string;
  trashCleanupAge: string;
  onDismissCleanupNotice(): void;
  onSnoozeCleanupNotice(): void;
  onOpenCleanupSettings(): void;
  // The frame's calendar listing (a JSON text of events for a day range); the core's when absent.
  fetchCalendarJson?: CalendarRangeFetch;
  // the settings store, for the Create dates' `maintainCurrentDate`
  store?: SettingsStore | null;
}

type Dialog = null | "existing" | "mismatch" | "notes";

const removeLocal = (key: string) => {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // refused storage
  }
};

const readCount = (key: string) => {
  const v = Number(readLocal(key));
  return readLocal(key) !== null && Number.isFinite(v) && v > 0 ? v : null;
};

export default function SorterTab(props: SorterTabProps) {
  const { theme } = props;
  const { fetchCalendarJson } = props;
  const fetchDay = useMemo<FetchDayEvents>(
    () => (fetchCalendarJson ? async (iso) => parseEventList(await fetchCalendarJson(iso, iso)) : fetchDayFromCore),
    [fetchCalendarJson],
  );
  const output = props.baseOutputFolder;

  const [sort, setSort] = useState<SortState>(() => emptySortState(loadSortedList()));
  const [signedIn, setSignedIn] = useState(false);
  const [dates, setDates] = useState<string[]>([]);
  const [date, setDate] = useState("");
  const [shoots, setShoots] = useState<string[]>([]);
  const [shoot, setShoot] = useState("");
  const [notes, setNotes] = useState(() => readLocal("sorter_global_notes") ?? "");
  const [hasDraft, setHasDraft] = useState(false);
  const [notesLoading, setNotesLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [copied, setCopied] = useState(false);
  const [notesOpen, setNotesOpen] = useState(false);
  const [expected, setExpected] = useState<{ images: number | null; aerials: number | null }>({ images: null, aerials: null });
  const [committing, setCommitting] = useState(false);
  const [finished, setFinished] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [importOpen, setImportOpen] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  // Read by the Unsorted pane's scans: paused while a commit moves files, these names kept out for a while.
  const commitInProgress = useRef(false);
  // The after-commit and feedback timers must not fire into an unmounted tab.
  const commitTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const later = useCallback((fn: () => void, ms: number) => void commitTimers.current.push(setTimeout(fn, ms)), []);
  useEffect(() => () => commitTimers.current.forEach(clearTimeout), []);
  // Counted, so texts hidden by a commit and by a delete are released each by its own owner.
  const [hidden, setHidden] = useState<ReadonlyMap<string, number>>(new Map());
  const hideNames = useCallback((texts: readonly string[]) => setHidden((h) => {
    const next = new Map(h);
    for (const t of texts) next.set(t, (next.get(t) ?? 0) + 1);
    return next;
  }), []);
  const unhideNames = useCallback((texts: readonly string[]) => setHidden((h) => {
    const next = new Map(h);
    for (const t of texts) {
      const n = (next.get(t) ?? 0) - 1;
      if (n > 0) next.set(t, n);
      else next.delete(t);
    }
    return next;
  }), []);
  const dialogAnswer = useRef<((go: boolean) => void) | null>(null);
  const lastDay = useRef(todayDateFolder());
  const busyRef = useRef({ committing: false, creating: false });
  busyRef.current.committing = committing;
  const sortedRef = useRef(sort.sorted);
  sortedRef.current = sort.sorted;
  const sortRef = useRef(sort);
  sortRef.current = sort;
  const shootRef = useRef(shoot);
  shootRef.current = shoot;
  const dateRef = useRef(date);
  dateRef.current = date;

  useEffect(() => {
    saveSortedList(sort.sorted);
  }, [sort.sorted]);
  useEffect(() => {
    removeLocal(OLD_STACKS_KEY);
  }, []);
  useEffect(() => writeLocal("sorter_global_notes", notes), [notes]);

  // signed-in check
  const checkToken = useCallback(
    () =>
      invoke<boolean>("check_token_exists")
        .then((v) => setSignedIn(v === true))
        .catch(() => setSignedIn(false)),
    [],
  );
  useEffect(() => {
    void checkToken();
    const id = setInterval(checkToken, 3000);
    return () => clearInterval(id);
  }, [checkToken]);

  const refresh = useCallback(
    async (r: Omit<RefreshRequest, "currentShoot">) => {
      if (!output) return;
      try {
        const t = await refreshTarget(output, readFolder, joinLocal, { ...r, currentShoot: shootRef.current });
        setDates(t.dates);
        setShoots(t.shoots);
        setDate(t.date);
        setShoot(t.shoot);
      } catch (e) {
        console.error("Error scanning date folders:", e);
      }
    },
    [output],
  );

  const createDates = useCreateDates(props.store ?? null);
  const createFolders = useCreateShootFolders({
    tokenExists: signedIn, baseOutputFolder: output, rawMediaFolder: props.rawMediaFolder, startDate: createDates.startDate, endDate: createDates.endDate,
    options: { includeExtras: props.includeExtras, autoCreateAerials: props.autoAerials, autoCreateVideos: props.autoVideos },
    fetchCalendarJson: fetchCalendarJson ?? ((start, end) => invoke<string>("fetch_calendar_json", { start, end })),
    onCreated: async () => {
      await refresh({ wanted: null, force: true, keepShoot: false });
      // the Unsorted pane goes to the Media Source root, where the new media folders are
      const pane = unsortedApi.current;
      const root = props.rawMediaFolder;
      if (!pane || !root) return;
      pane.dropCached(root);
      if (trimEnd(pane.folder()) === trimEnd(root)) pane.rescan(true);
      else pane.open(root, true);
    },
  });
  busyRef.current.creating = createFolders.creating;

  const liveRefresh = useCallback(() => {
    if (busyRef.current.committing || busyRef.current.creating) return;
    void refresh({ wanted: dateRef.current || todayDateFolder(), force: false, keepShoot: true });
  }, [refresh]);

  // Tab start: restore today's choice, else today's folder.
  useEffect(() => {
    migrateSelectionStamp();
    const today = todayDateFolder();
    lastDay.current = today;
    void refresh(readLocal(SELECTION_DAY_KEY) === today ? { wanted: null, force: false, keepShoot: false } : { wanted: today, force: false, keepShoot: false });
  }, [refresh]);

  // Day change and live refresh.
  useEffect(() => {
    const dayCheck = () => {
      const today = todayDateFolder();
      if (today === lastDay.current || sortedRef.current.length > 0) return;
      lastDay.current = today;
      forgetSelection();
      void refresh({ wanted: today, force: false, keepShoot: false });
    };
    const live = liveRefresh;
    const both = () => {
      dayCheck();
      live();
    };
    const dayId = setInterval(dayCheck, 30_000);
    const liveId = setInterval(live, 10_000);
    const onVisible = () => document.visibilityState === "visible" && both();
    window.addEventListener("focus", both);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(dayId);
      clearInterval(liveId);
      window.removeEventListener("focus", both);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refresh, liveRefresh]);

  // Any change below the Output Destination.
  useEffect(() => {
    if (!output) return;
    let stop: (() => void) | undefined;
    let gone = false;
    watchTree(output, 800, liveRefresh).then(
      (end) => (gone ? end() : (stop = end)),
      (e) => console.warn("Output Destination watch unavailable:", e),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [output, liveRefresh]);

  // The stored choice follows the selection.
  useEffect(() => {
    if (!date) return;
    writeLocal(SELECTED_DATE_KEY, date);
    writeLocal(SELECTION_DAY_KEY, todayDateFolder());
  }, [date]);
  useEffect(() => {
    if (shoot) writeLocal(SELECTED_SHOOT_KEY, shoot);
  }, [shoot]);

  // Notes and expected counts of the target shoot.
  useEffect(() => {
    if (!date || !shoot || !signedIn) {
      setNotes("");
      setHasDraft(false);
      setNotesOpen(false);
      setExpected({ images: null, aerials: null });
      return;
    }
    let stale = false;
    const draft = readLocal(draftKey(date, shoot));
    setNotes(draft ?? "");
    setHasDraft(draft !== null);
    setExpected({ images: readCount(baseCountKey(date, shoot)), aerials: readCount(aerialCountKey(date, shoot)) });
    setNotesLoading(draft === null);
    loadShootNotes(fetchDay, date, shoot)
      .then((found) => {
        if (stale || !found.event) return;
        if (found.event.description) {
          const c = expectedCounts(found.event.description);
          for (const [key, v] of [[baseCountKey(date, shoot), c.images], [aerialCountKey(date, shoot), c.aerials]] as const) {
            if (v === null) removeLocal(key);
            else writeLocal(key, String(v));
          }
          setExpected(c);
        }
        if (draft === null) setNotes(found.instructions);
      })
      .catch((e) => console.error("Failed to fetch existing notes", e))
      .finally(() => !stale && setNotesLoading(false));
    return () => {
      stale = true;
    };
    // the fetch function is the frame's, stable for the tab's life
  }, [date, shoot, signedIn]);

  const typeNotes = (text: string) => {
    setNotes(text);
    if (!date || !shoot) return;
    if (text.trim() === "") {
      removeLocal(draftKey(date, shoot));
      setHasDraft(false);
    } else {
      writeLocal(draftKey(date, shoot), text);
      setHasDraft(true);
    }
  };

  const saveNotes = async () => {
    if (!date || !shoot) {
      await alertUser("Please select a Target Shoot first.");
      return;
    }
    setSaving(true);
    try {
      await saveShootNotes(fetchDay, (eventId, newDescription) => invoke("update_event_description", { eventId, newDescription }), date, shoot, notes);
      removeLocal(draftKey(date, shoot));
      setHasDraft(false);
      setSaved(true);
      later(() => setSaved(false), 2500);
    } catch (e) {
      console.error("Failed to save notes to calendar:", e);
      await alertUser("Failed to save notes to calendar: " + errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const copyNotes = async () => {
    try {
      await navigator.clipboard.writeText(notes);
      setCopied(true);
      later(() => setCopied(false), 2000);
    } catch (e) {
      console.error("Failed to copy notes:", e);
    }
  };

  const ask = (d: Dialog) =>
    new Promise<boolean>((resolve) => {
      dialogAnswer.current = resolve;
      setDialog(d);
    });
  const answer = (go: boolean) => {
    setDialog(null);
    dialogAnswer.current?.(go);
    dialogAnswer.current = null;
  };

  const target = output && date && shoot ? joinLocal(joinLocal(output, date), shoot) : "";
  const mainCount = laneCount(sort.sorted, "Main");
  const aerialCount = laneCount(sort.sorted, "Aerials");
  const mismatch = (expected.images !== null && expected.images !== mainCount) || (expected.aerials !== null && expected.aerials !== aerialCount);

  const runSort = async () => {
    if (!target) {
      await alertUser("Please create and select a target shoot in Advanced so we know where to save the files.");
      return;
    }
    let hasFiles = false;
    try {
      hasFiles = (await invoke<boolean>("check_directory_has_files", { path: target })) === true;
    } catch (e) {
      console.error("Error checking directory for existing files:", e);
    }
    if (hasFiles && !(await ask("existing"))) return;
    if (mismatch && !(await ask("mismatch"))) return;
    if (notes.trim() === "" && !(await ask("notes"))) return;
    if (sort.sorted.length === 0) {
      await alertUser("No images have been sorted yet!");
      return;
    }
    const stacks = inBoardOrder(sort.sorted);
    const moved = namesToHide(stacks.flatMap((s) => [s.primary_path, ...s.all_exposures]));
    setCommitting(true);
    commitInProgress.current = true;
    unsortedApi.current?.invalidate();
    hideNames(moved);
    try {
      await invoke("commit_sorted_stacks", { stacks, outputFolder: target });
      const committed = new Set(stacks.map((s) => s.id));
      setSort((s) => {
        const memory = { ...s.laneMemory };
        for (const item of stacks) for (const p of item.all_exposures) delete memory[p];
        return { ...s, listing: s.listing.filter((i) => !committed.has(i.id)), sorted: [], selection: [], laneMemory: memory };
      });
      unsortedApi.current?.dropCached();
      setFinished(true);
      commitTimers.current.push(
        setTimeout(() => setFinished(false), 3000),
        setTimeout(() => {
          commitInProgress.current = false;
          unsortedApi.current?.rescan();
        }, 1000),
        setTimeout(() => unhideNames(moved), 10_000),
      );
    } catch (e) {
      console.error("Error committing files:", e);
      const placed = placedBeforeFailure(e);
      const gone = placed ? placed.filter((p) => p.moved).map((p) => p.from) : await movedAway(stacks, pathExists);
      setSort((s) => afterPartialCommit(s, gone, placed ?? []));
      commitInProgress.current = false;
      unhideNames(moved);
      await alertUser("Error committing files: " + errorText(e));
    } finally {
      setCommitting(false);
    }
  };

  const unsortedApi = useRef<UnsortedApi | null>(null);
  const sortedApi = useRef<SortedApi | null>(null);
  const [viewing, setViewing] = useState<Viewing | null>(null);
  const viewingRef = useRef(viewing);
  viewingRef.current = viewing;
  const [lastUnsortedId, setLastUnsortedId] = useState<string | null>(null);
  const [shown, setShown] = useState<AssetItem[]>([]);
  const [shownView, setShownView] = useState<"active" | "files">("active");
  const onShownList = useCallback((list: AssetItem[], view: "active" | "files") => {
    setShown(list);
    setShownView(view);
  }, []);

  // The viewer after a rename: it moves to the item the rescan brings back under the new name.
  const follow = useRef<{ oldPath: string; type: AssetItem["asset_type"]; fileName: string; typed: string; armed: boolean } | null>(null);
  const tryFollow = useCallback(() => {
    const f = follow.current;
    if (!f || !f.armed) return;
    if (!viewingRef.current) {
      follow.current = null;
      return;
    }
    const candidates = sortRef.current.listing.filter((i) => i.asset_type === f.type && i.primary_path !== f.oldPath);
    const found = renamedItem(candidates, f.fileName, f.typed);
    if (!found) return;
    follow.current = null;
    setViewing({ item: found, fromFiles: false });
  }, []);
  useEffect(tryFollow, [sort.listing, tryFollow]);

  const actions = useSortedActions({
    theme, sort, setSort, numbering: props.numberVideosInOrder, hideNames, unhideNames,
    rescanUnsorted: () => unsortedApi.current?.rescan(true),
    refreshTargetLists: liveRefresh,
    onDeleted: (item, exposures) => {
      const v = viewingRef.current;
      if (!v || v.fromFiles || v.item.id !== item.id) return;
      // some exposures left: the viewer shows what remains of the bracket
      if (exposures && item.all_exposures.some((p) => !exposures.includes(p))) return;
      const next = afterDeleted(item, unsortedMedia(sortRef.current.listing));
      setViewing(next ? { item: next, fromFiles: false } : null);
    },
    onRenamed: (item, fileName, typed) => {
      const v = viewingRef.current;
      if (!v || v.fromFiles || v.item.id !== item.id) return;
      const f = { oldPath: item.primary_path, type: item.asset_type, fileName, typed, armed: false };
      follow.current = f;
      later(() => {
        f.armed = true;
        tryFollow();
      }, 150);
      // a name the disk never showed: the viewer does not stay on a file that is gone
      later(() => {
        if (follow.current !== f) return;
        follow.current = null;
        if (viewingRef.current?.item.id === item.id) setViewing(null);
      }, FOLLOW_RENAME_MS);
    },
  });
  const videoPort = useVideoPort();
  // The shown item as the lists hold it now (new numbers, fewer exposures), else as it was opened.
  const viewItem = useMemo(() => {
    if (!viewing) return null;
    const id = viewing.item.id;
    const lists = viewing.fromFiles ? [shown] : [sort.sorted, sort.listing];
    for (const l of lists) {
      const found = l.find((i) => i.id === id);
      if (found) return found;
    }
    return viewing.item;
  }, [viewing, shown, sort.sorted, sort.listing]);
  useEffect(() => {
    if (viewItem && !viewing?.fromFiles && viewItem.room_label === UNSORTED) setLastUnsortedId(viewItem.id);
  }, [viewItem, viewing?.fromFiles]);
  const hiddenSet = useMemo(() => new Set(hidden.keys()), [hidden]);
  // A room chosen for one item: the reel group asks which reel first.
  const fileItem = (room: string, item: AssetItem) =>
    actions.chooseRoom(room, (r) => actions.moveItem(item.id, r), { count: 1, subject: item.name, current: isReelLane(item.room_label) ? item.room_label : null });
  // A change made on disk from the shoot-folder view: the viewer leaves the changed item, the view re-reads.
  const shootView: ShootViewTarget = {
    changed: (item) => {
      if (viewingRef.current?.item.id === item.id) setViewing(null);
      sortedApi.current?.refreshFiles();
    },
  };
  const toggleSelected = (id: string) =>
    setSort((s) => ({ ...s, selection: s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id] }));
  // A selection's items are looked up where it was made: the listing, else the sorted list.
  const selectionItems: AssetItem[] = [...sort.listing, ...sort.sorted.filter((i) => !sort.listing.some((l) => l.id === i.id))];
  const chooseForSelection = (room: string) =>
    actions.chooseRoom(room, actions.moveSelection, { count: sort.selection.length, subject: actions.selectionSubject(sort.selection.length), current: null });

  const btn = (primary = false) => buttonStyle(theme, primary);
  const badge = (title: string, text: string) => (
    <span title={title} style={{ fontSize: 12, padding: "3px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}`, background: theme.cardBg }}>{text}</span>
  );
  const countRow = (label: string, have: number, want: number | null) =>
    want === null ? null : (
      <div data-row={label} style={{ color: have !== want ? theme.statusDanger : theme.text }}>{label} {have} / {want}</div>
    );

  const canSort = !committing && sort.sorted.length > 0 && !!shoot && !actions.busy;
  const sortLabel = committing ? "Moving Files..." : finished ? " Finished!" : " Sort";
  const chooseShoot = (name: string) => {
    setShoot(name);
    setNotesOpen(false);
    setNotes("");
  };

  return (
    <section className="screen-panel" data-screen="Files" data-hidden-count={hidden.size} style={{ position: "relative", height: "100%", display: "flex", flexDirection: "column", color: theme.text }}>
      <div className="sorter-toolbar" style={{ display: "flex", alignItems: "center", gap: 10, padding: "10px 16px", borderBottom: `1px solid ${theme.borderColor}`, minHeight: 36 }}>
        <button
          title="Advanced"
          aria-label="Advanced"
          style={{ ...btn(), padding: "7px 10px" }}
          onClick={() => {
            setAdvancedOpen(true);
            void checkToken();
          }}
        >
          ⚙
        </button>
        {shoots.length > 0 ? (
          <>
            <label style={{ fontSize: 11, fontWeight: 700, opacity: 0.7 }}>TARGET SHOOT</label>
            <select aria-label="Target shoot" title="Quick-Select Target Shoot" value={shoot} onChange={(e) => chooseShoot(e.target.value)} style={{ ...btn(), minWidth: 220 }}>
              <option value="">Select Target Shoot...</option>
              {shoots.map((s) => <option key={s} value={s}>{s}</option>)}
            </select>
            {expected.images !== null && badge(`${expected.images} images expected for this shoot`, `📷 ${expected.images}`)}
            {expected.aerials !== null && badge(`${expected.aerials} aerials expected for this shoot`, `🚁 ${expected.aerials}`)}
          </>
        ) : (
          !signedIn && <span style={{ fontSize: 13, color: theme.statusWarning }}> Google Sign-In Required</span>
        )}
        <span style={{ flex: 1 }} />
        {shoots.length > 0 ? (
          <button className="sorter-sort" style={buttonStyle(theme, true, !canSort && !committing && !finished)} disabled={!canSort} onClick={() => void runSort()}>{sortLabel}</button>
        ) : (
          <CreateFoldersButton place="toolbar" tokenExists={signedIn} creating={createFolders.creating} created={createFolders.created} onCreate={() => void createFolders.create()} theme={theme} />
        )}
      </div>
      <div style={{ flex: 1, display: "flex", gap: 16, padding: 16, minHeight: 0 }}>
        <div data-slot="unsorted" style={{ flex: 1, minWidth: 0, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.cardBg, padding: 12 }}>
          <UnsortedPane
            theme={theme} mediaSource={props.rawMediaFolder} sort={sort} setSort={setSort} hiddenNames={hiddenSet} onClearHidden={() => setHidden(new Map())}
            commitInProgress={commitInProgress} busy={committing || actions.busy} signedIn={signedIn} fetchDay={fetchDay} videoPort={videoPort} api={unsortedApi}
            onImport={() => setImportOpen(true)} onOpen={(item) => setViewing({ item, fromFiles: false })}
            onChooseRoom={fileItem} onRename={(i) => actions.renameItem(i)} onDelete={(i) => actions.deleteItem(i)}
          />
        </div>
        <div data-slot="sorted" style={{ flex: 1, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.cardBg, padding: 12, display: "flex", flexDirection: "column", gap: 10, minWidth: 0, minHeight: 0 }}>
          {notesOpen && shoot && (
            <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
              <div style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" }}>
                <strong style={{ flex: "1 0 auto", whiteSpace: "nowrap", fontSize: 14 }}>Processing Notes</strong>
                {hasDraft && <span style={{ fontSize: 11, color: theme.statusWarning }}>Unsaved Draft</span>}
                <button style={btn()} disabled={saving} onClick={() => void saveNotes()}>{saving ? "Saving..." : saved ? " Saved!" : " Save"}</button>
                <button style={{ ...btn(), whiteSpace: "nowrap" }} onClick={() => void copyNotes()}>{copied ? "✓" : "Copy Notes"}</button>
              </div>
              <textarea
                aria-label="Processing notes"
                value={notesLoading ? "Checking calendar for existing notes..." : notes}
                disabled={notesLoading}
                placeholder="Type your processing request here..."
                onChange={(e) => typeNotes(e.target.value)}
                style={{ minHeight: 100, background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: 8, fontFamily: "inherit", fontSize: 13 }}
              />
            </div>
          )}
          <SortedPane
            theme={theme} sort={sort} setSort={setSort} numbering={props.numberVideosInOrder} outputFolder={output} targetShoot={target} shootSelected={!!shoot}
            busy={committing || actions.busy} onNotes={() => setNotesOpen((o) => !o)} onReset={actions.resetAll} api={sortedApi}
            onOpen={(item, fromFiles) => setViewing({ item, fromFiles })} onChooseRoom={fileItem} onCopyToReel={actions.copyToReel}
            onRename={(i, fromFiles) => actions.renameItem(i, fromFiles ? shootView : undefined)}
            onDelete={(i, fromFiles) => actions.deleteItem(i, fromFiles ? shootView : undefined)}
            unsortFolder={() => unsortedApi.current?.folder() ?? props.rawMediaFolder} onUnsorted={() => unsortedApi.current?.rescan(true)}
            viewerItemId={viewing?.item.id ?? null} onCloseViewer={() => setViewing(null)} onShownList={onShownList}
          />
        </div>
      </div>
      <SelectionBar
        theme={theme} count={sort.selection.length} targets={targetsForSelection(sort.selection, selectionItems)}
        onChoose={chooseForSelection} onCancel={() => setSort((s) => ({ ...s, selection: [] }))}
      />
      {advancedOpen && (
        <AdvancedPanel
          theme={theme} signedIn={signedIn} onClose={() => setAdvancedOpen(false)}
          startDate={createDates.startDate} endDate={createDates.endDate} setStartDate={createDates.setStartDate} setEndDate={createDates.setEndDate}
          createButton={<CreateFoldersButton place="advanced" tokenExists={signedIn} creating={createFolders.creating} created={createFolders.created} onCreate={() => void createFolders.create()} theme={theme} />}
          dates={dates} date={date} onChooseDate={(d) => void refresh({ wanted: d, force: false, keepShoot: false })}
          shoots={shoots} shoot={shoot} onChooseShoot={chooseShoot}
        />
      )}
      {dialog && (
        <Confirm theme={theme} onNo={() => answer(false)} onYes={() => answer(true)} title={dialog === "existing" ? " Existing Media Found" : dialog === "mismatch" ? " Image Count Mismatch" : " Missing Notes"} yes={dialog === "existing" ? "Yes, Continue" : "Yes, Save Anyway"} no="No, Go Back">
          {dialog === "existing" && <p>This shoot already has sorted media inside it. Do you wish to continue and add these new files to it?</p>}
          {dialog === "mismatch" && (
            <>
              <p>The number of sorted images does not match the expected count for this shoot.</p>
              {countRow("Images:", mainCount, expected.images)}
              {countRow("Aerials:", aerialCount, expected.aerials)}
              <p>Are you sure you want to Sort anyway?</p>
            </>
          )}
          {dialog === "notes" && <p>Are you sure you want to Sort your media? You have not provided any Notes yet.</p>}
        </Confirm>
      )}
      {viewing && viewItem && (
        <Viewer
          theme={theme} item={viewItem} list={navigableList(viewItem, sort.listing, shown)} videoPort={videoPort}
          defaultExposure={props.defaultExposure} busy={committing || actions.busy} dialogOpen={actions.dialogOpen} shootSelected={!!shoot}
          unsorted={unsortedMedia(sort.listing)} shown={shown} lastUnsortedId={lastUnsortedId}
          onShow={(item) => setViewing({ item, fromFiles: item.room_label !== UNSORTED && shownView === "files" && shown.some((i) => i.id === item.id) })}
          onClose={() => { setViewing(null); setNotesOpen(false); }}
          onToggleNotes={() => setNotesOpen((o) => !o)}
          onTrimmed={() => unsortedApi.current?.rescan(true)}
          onWritten={(folder) => {
            // the folder the annotation went into: the Unsorted pane's, or the shoot folder the view shows
            const pane = unsortedApi.current;
            pane?.dropCached(folder);
            if (pane && trimEnd(pane.folder()) === trimEnd(folder)) pane.rescan(true);
            if (viewing.fromFiles) sortedApi.current?.refreshFiles();
          }}
          onRename={(i) => actions.renameItem(i, viewing.fromFiles ? shootView : undefined)}
          onDelete={(i) => actions.deleteItem(i, viewing.fromFiles ? shootView : undefined)}
          onFile={(room, item) => {
            if (viewing.fromFiles) return void sortedApi.current?.moveCommitted([item], room);
            if (room === REEL_GROUP) return fileItem(room, item);
            const list = navigableList(item, sort.listing, shown);
            actions.moveItem(item.id, room);
            const at = list.findIndex((i) => i.id === item.id);
            setViewing(list.length <= 1 ? null : { item: list[(at + 1) % list.length], fromFiles: false });
          }}
        />
      )}
      {actions.dialogs}
      <ImportDialog theme={theme} open={importOpen} onClose={() => setImportOpen(false)} mediaSource={props.rawMediaFolder} fetchDayEvents={fetchDay} />
      {props.showCleanupNotice && (
        <CleanupNotice
          theme={theme} outputAge={props.outputCleanupAge} mediaAge={props.mediaCleanupAge} trashAge={props.trashCleanupAge}
          onReview={props.onOpenCleanupSettings} onSnooze={props.onSnoozeCleanupNotice} onDismiss={props.onDismissCleanupNotice}
        />
      )}
    </section>
  );
}
