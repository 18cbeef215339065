// The Files tab's left half: the Media Source browsed folder by folder, its media as stacks ready
// to be sorted into rooms. It rescans itself every few seconds, on focus and when the disk changes,
// and redraws only when something a card shows changed.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { invoke, listen } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import { dateFolderToIso, isDateFolderName, todayDateFolder } from "../../shared/shootNaming";
import type { AppTheme } from "../../shared/theme";
import type { CardActions } from "../shared/ItemCard";
import { layoutCells, type Cell } from "../shared/listWindow";
import { pane } from "../shared/paneStyles";
import {
  applyLanes, baseName, crumbs, footerCounts, footerTexts, isInside, keepIdentities, mergeIntoSorted, orderListing,
  sameListing, sameScan, ScanGeneration, shareTexts, shootTimeMap, unsortedView, withoutHidden,
} from "../shared/scanUnsorted";
import { dayList, type FetchDayEvents } from "../shared/shootNotes";
import type { AssetItem, SortState } from "../shared/sortedList";
import { useListWindow, useScrollPort } from "../shared/useListWindow";
import { CountsFooter, FolderCrumbs, UnsortedBar, type UnsortedView } from "./UnsortedBars";
import { UnsortedList } from "./UnsortedList";

export const CURRENT_PATH_KEY = "sorter_current_path";
export const UNSORTED_VIEW_KEY = "sorter_unsorted_view";
const RESCAN_MS = 3000;
// scan_directory's answer when it is given `ifChangedSince`
interface StampedScan {
  stamp?: number;
  unchanged?: boolean;
  items?: AssetItem[];
}
const WATCH_SETTLE_MS = 2000;
const AFTER_CHANGE_MS = 500;

export interface UnsortedApi {
  // Rescan the shown folder; `dropCache` forgets its cached listing first.
  rescan(dropCache?: boolean): void;
  folder(): string;
  open(folder: string, force?: boolean): void;
  // A scan running now answers into nothing (a commit is emptying the folders).
  invalidate(): void;
  // Forget cached listings: of one folder, or of every folder.
  dropCached(folder?: string): void;
}

export interface UnsortedPaneProps {
  theme: AppTheme;
  mediaSource: string;
  sort: SortState;
  setSort: Dispatch<SetStateAction<SortState>>;
  hiddenNames: ReadonlySet<string>;
  onClearHidden(): void;
  commitInProgress: MutableRefObject<boolean>;
  // rename or delete running elsewhere in the tab
  busy: boolean;
  signedIn: boolean;
  fetchDay: FetchDayEvents;
  videoPort: number | null;
  onImport(): void;
  onOpen(item: AssetItem): void;
  onChooseRoom(room: string, item: AssetItem): void;
  onRename?(item: AssetItem): void;
  onDelete?(item: AssetItem): void;
  api?: MutableRefObject<UnsortedApi | null>;
}

const isCard = (c: Cell) => c.kind === "item";

type Known = { target: string; stamp: number; list: AssetItem[] };
// The shown folder's listing outlives the pane: back on the Files tab it shows at once, and the
// first rescan is a quiet one, answered "unchanged" when the folder did not change. One folder.
let lastShown: { target: string; items: AssetItem[]; known: Known | null } | null = null;

// For tests, which mount the pane anew each time.
export function forgetShownListing(): void {
  lastShown = null;
}

function startFolder(mediaSource: string): string {
  const stored = readLocal(CURRENT_PATH_KEY);
  return stored && mediaSource && isInside(mediaSource, stored) ? stored : mediaSource;
}

// Callbacks are read through a ref, so a parent that rebuilds them does not redraw the pane.
const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));
const sameProps = (a: UnsortedPaneProps, b: UnsortedPaneProps) =>
  (Object.keys(a) as (keyof UnsortedPaneProps)[]).every(
    (k) => typeof a[k] === "function" || Object.is(a[k], b[k]) || (k === "hiddenNames" && sameSet(a.hiddenNames, b.hiddenNames)),
  );
export default memo(UnsortedPane, sameProps);

function UnsortedPane(props: UnsortedPaneProps) {
  const { theme, mediaSource, sort, setSort } = props;
  // on the page's performance timeline, so a run can count the pane's renders
  performance.mark("lf-unsorted-render");
  const [folder, setFolder] = useState(() => startFolder(mediaSource));
  const [syncing, setSyncingState] = useState(false);
  // Set only when it changes: every quiet rescan ends by clearing it.
  const syncingNow = useRef(false);
  const setSyncing = useCallback((on: boolean) => {
    if (syncingNow.current === on) return;
    syncingNow.current = on;
    setSyncingState(on);
  }, []);
  const [view, setView] = useState<UnsortedView>(() => (readLocal(UNSORTED_VIEW_KEY) === "grid" ? "grid" : "list"));
  const [shootTimes, setShootTimes] = useState<ReadonlyMap<string, string>>(new Map());
  const cache = useRef<Map<string, AssetItem[]>>(undefined as never);
  cache.current ??= new Map(lastShown ? [[lastShown.target, lastShown.items]] : []);
  const gen = useRef(new ScanGeneration());
  const lastApplied = useRef<{ target: string; list: readonly AssetItem[]; hidden: ReadonlySet<string>; state: SortState } | null>(null);
  // The last answer with its stamp: a quiet rescan the core answers "unchanged" reuses it.
  const known = useRef<Known | null>(undefined as never);
  if (known.current === undefined) known.current = lastShown?.known ?? null;
  const { scroller, port } = useScrollPort();
  const busy = props.busy || syncing;
  const live = useRef({ props, folder, busy });
  live.current = { props, folder, busy };

  useEffect(() => {
    if (folder) writeLocal(CURRENT_PATH_KEY, folder);
  }, [folder]);
  useEffect(() => writeLocal(UNSORTED_VIEW_KEY, view === "grid" ? "grid" : "list"), [view]);

  const scan = useCallback(
    async (target: string, visible: boolean, quiet = false) => {
      const g0 = gen.current;
      if (!target || live.current.props.commitInProgress.current || (!visible && g0.running)) return;
      const g = g0.start();
      if (visible) setSyncing(true);
      try {
        // Only the timer's and the focus's rescans may be answered "unchanged"; every other read
        // asks for the items.
        const prev = known.current?.target === target ? known.current : null;
        const since = quiet && prev ? prev.stamp : 0;
        const scanned = await invoke<AssetItem[] | StampedScan>("scan_directory", { folderPath: target, ifChangedSince: since });
        if (!g0.isCurrent(g)) return;
        performance.mark("lf-scan-answer");
        const p = live.current.props;
        const root = p.mediaSource.replace(/[\\/]+$/, "");
        const inSource = target.replace(/[\\/]+$/, "") === root;
        // main-thread time from the answer on, the comparison with the last one included
        const t0 = performance.now();
        const unchanged = !!prev && !Array.isArray(scanned) && scanned?.unchanged === true && scanned.stamp === since;
        // The folder as last applied, to the state as it is now: nothing to do, not even a state
        // update (the tab would render again every few seconds to find nothing changed).
        const last = lastApplied.current;
        if (unchanged && last && last.target === target && last.list === prev.list && last.hidden === p.hiddenNames && last.state === p.sort) {
          performance.measure("lf-scan-apply", { start: t0, end: performance.now() });
          return;
        }
        const list = unchanged ? prev.list : shareTexts(Array.isArray(scanned) ? scanned : Array.isArray(scanned?.items) ? scanned.items : []);
        const stamp = !Array.isArray(scanned) && typeof scanned?.stamp === "number" ? scanned.stamp : 0;
        if (!unchanged) known.current = stamp ? { target, stamp, list } : null;
        setSort((s) => {
          // The same answer applied to the same state again: nothing can have changed.
          const last = lastApplied.current;
          if (last && last.target === target && last.hidden === p.hiddenNames && last.state === s && sameScan(last.list, list)) {
            // the items already shown stand for this answer, so only one copy of them is held
            if (known.current?.list === list) known.current = { ...known.current, list: last.list as AssetItem[] };
            performance.measure("lf-scan-apply", { start: t0, end: performance.now() });
            return s;
          }
          // Items that keep an earlier id replace the answer's own, hidden ones included: the
          // listing and the answer kept for "unchanged" then share their items.
          const kept = keepIdentities(s.listing, list);
          if (known.current?.list === list) known.current = { ...known.current, list: kept };
          const shown = withoutHidden(kept, p.hiddenNames);
          const laned = applyLanes(shown, s);
          const ordered = orderListing(laned.items, inSource);
          cache.current.set(target, ordered);
          const sorted = mergeIntoSorted(s.sorted, ordered);
          const listing = sameListing(s.listing, ordered) ? s.listing : ordered;
          performance.measure("lf-scan-apply", { start: t0, end: performance.now() });
          const next =
            listing === s.listing && sorted === s.sorted && laned.laneMemory === s.laneMemory && laned.renameMemory === s.renameMemory
              ? s
              : { ...s, listing, sorted, laneMemory: laned.laneMemory, renameMemory: laned.renameMemory };
          lastApplied.current = { target, list: kept, hidden: p.hiddenNames, state: next };
          return next;
        });
      } catch (e) {
        if (g0.isCurrent(g)) console.error("Failed to load directory:", e);
      } finally {
        if (g0.isCurrent(g)) {
          g0.running = false;
          setSyncing(false);
        }
      }
    },
    [setSort, setSyncing],
  );

  // A folder shown from its cache, lanes taken again from memory.
  const showCached = useCallback(
    (target: string) => {
      const cached = cache.current.get(target);
      setSort((s) => {
        const laned = cached ? applyLanes(cached, s) : null;
        return laned ? { ...s, listing: laned.items, laneMemory: laned.laneMemory, renameMemory: laned.renameMemory } : { ...s, listing: [] };
      });
      return !!cached;
    },
    [setSort],
  );

  const open = useCallback(
    (target: string, force = false) => {
      const p = live.current.props;
      // Only a visible scan or the tab's own work holds a click back: the quiet rescans every few
      // seconds would swallow it, and entering starts a new generation that drops their answer.
      if (!force && live.current.busy) return;
      p.onClearHidden();
      gen.current.bump();
      setSyncing(false);
      setFolder(target);
      setSort((s) => ({ ...s, selection: [] }));
      showCached(target);
      scroller.current?.scrollTo?.({ top: 0 });
    },
    [setSort, setSyncing, showCached],
  );

  // The Media Source moved away from the shown folder.
  useEffect(() => {
    if (!mediaSource || isInside(mediaSource, live.current.folder)) return;
    live.current.props.onClearHidden();
    gen.current.bump();
    setFolder(mediaSource);
    setSort((s) => ({ ...s, listing: [], selection: [] }));
  }, [mediaSource, setSort]);

  // Keeping current: a scan on entering, then every few seconds, on focus and after disk changes.
  useEffect(() => {
    const target = folder || mediaSource;
    if (!target) return;
    const hadCache = cache.current.has(target);
    if (hadCache) showCached(target);
    void scan(target, !hadCache, hadCache && known.current?.target === target);
    const tick = setInterval(() => void scan(target, false, true), RESCAN_MS);
    const onFocus = () => void scan(target, false, true);
    window.addEventListener("focus", onFocus);
    let settle: ReturnType<typeof setTimeout> | undefined;
    let after: ReturnType<typeof setTimeout> | undefined;
    let rid: number | null = null;
    let unlisten: (() => void) | null = null;
    let stopped = false;
    void invoke<number>("plugin:fs|watch", { paths: [target], options: { recursive: true } })
      .then(async (id) => {
        if (stopped) return void invoke("plugin:resources|close", { rid: id }).catch(() => undefined);
        rid = id;
        unlisten = await listen<{ rid?: number }>("fs-watch", (ev) => {
          if (ev?.rid !== rid) return;
          clearTimeout(settle);
          settle = setTimeout(() => {
            clearTimeout(after);
            after = setTimeout(() => void scan(target, false), AFTER_CHANGE_MS);
          }, WATCH_SETTLE_MS);
        });
        if (stopped) unlisten();
      })
      .catch((e) => console.error("Failed to watch the media folder:", e));
    return () => {
      stopped = true;
      clearInterval(tick);
      clearTimeout(settle);
      clearTimeout(after);
      window.removeEventListener("focus", onFocus);
      unlisten?.();
      if (rid !== null) void invoke("plugin:resources|close", { rid }).catch(() => undefined);
    };
  }, [folder, mediaSource, scan, showCached]);

  // Leaving the tab keeps the shown folder's listing (and its stamp) for the next pane.
  useEffect(
    () => () => {
      const target = live.current.folder || live.current.props.mediaSource;
      const items = cache.current.get(target);
      lastShown = items ? { target, items, known: known.current?.target === target ? known.current : null } : null;
    },
    [],
  );

  // Shoot times of a date folder's address folders.
  useEffect(() => {
    const root = mediaSource.replace(/[\\/]+$/, "");
    const name = baseName(folder);
    const parent = folder.slice(0, Math.max(0, folder.length - name.length - 1));
    if (!props.signedIn || !root || parent !== root || !isDateFolderName(name)) {
      setShootTimes((m) => (m.size === 0 ? m : new Map()));
      return;
    }
    let stale = false;
    props
      .fetchDay(dateFolderToIso(name)!)
      .then((events) => !stale && setShootTimes(shootTimeMap(dayList(events))))
      .catch((e) => {
        console.error("Failed to load shoot times for the Unsorted pane:", e);
        if (!stale) setShootTimes(new Map());
      });
    return () => {
      stale = true;
    };
    // the fetch is the frame's, stable for the tab's life
  }, [folder, mediaSource, props.signedIn]);

  useEffect(() => {
    if (props.api) props.api.current = {
      rescan: (dropCache = false) => {
        const target = live.current.folder || live.current.props.mediaSource;
        if (dropCache) cache.current.delete(target);
        void scan(target, false);
      },
      folder: () => live.current.folder || live.current.props.mediaSource,
      open,
      invalidate: () => {
        gen.current.bump();
        setSyncing(false);
      },
      dropCached: (target) => {
        if (target === undefined || known.current?.target === target) known.current = null;
        return target === undefined ? cache.current.clear() : cache.current.delete(target);
      },
    };
  }, [props.api, scan, open, setSyncing]);

  const inSource = folder.replace(/[\\/]+$/, "") === mediaSource.replace(/[\\/]+$/, "");
  const sections = useMemo(() => unsortedView(sort.listing, shootTimes, inSource, todayDateFolder()), [sort.listing, shootTimes, inSource]);
  const shownItems = useMemo(() => sections.flatMap((s) => s.items), [sections]);
  const media = useMemo(() => shownItems.filter((i) => i.asset_type !== "Folder"), [shownItems]);
  const selected = useMemo(() => new Set(sort.selection), [sort.selection]);
  const allSelected = useMemo(() => media.length > 0 && media.every((i) => selected.has(i.id)), [media, selected]);
  const grid = view === "grid";
  const layout = useMemo(() => layoutCells(sections, grid, grid ? port.width : 0), [sections, grid, port.width]);
  const { built, heldAt, onKeyDown, onFocus } = useListWindow(scroller, port, layout.cells, isCard);
  const path = crumbs(mediaSource, folder || mediaSource);

  const toggle = useCallback(
    (id: string) => setSort((s) => ({ ...s, selection: s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id] })),
    [setSort],
  );
  const toggleAll = () => {
    const ids = new Set(media.map((i) => i.id));
    setSort((s) => ({ ...s, selection: allSelected ? s.selection.filter((x) => !ids.has(x)) : [...s.selection.filter((x) => !ids.has(x)), ...ids] }));
  };
  const actions = useMemo<CardActions>(
    () => ({
      open: (item) => (item.asset_type === "Folder" ? live.current.props && open(item.primary_path) : live.current.props.onOpen(item)),
      toggle,
      choose: (room, item) => live.current.props.onChooseRoom(room, item),
      rename: (item) => live.current.props.onRename?.(item),
      remove: (item) => live.current.props.onDelete?.(item),
    }),
    [open, toggle],
  );

  const counts = useMemo(() => footerTexts(footerCounts(shownItems)), [shownItems]);

  return (
    <div data-pane="unsorted" data-count={shownItems.length} style={pane}>
      <UnsortedBar
        theme={theme} selectable={media.length > 0} allSelected={allSelected} onToggleAll={toggleAll} syncing={syncing} busy={busy}
        view={view} onView={setView} onImport={props.onImport}
      />
      <FolderCrumbs theme={theme} path={path} busy={busy} open={open} />
      <UnsortedList
        scroller={scroller} onKeyDown={onKeyDown} onFocus={onFocus} height={layout.height} built={built} heldAt={heldAt} grid={grid}
        columns={layout.columns} selected={selected} shootTimes={shootTimes} theme={theme} videoPort={props.videoPort} actions={actions}
      />
      <CountsFooter theme={theme} counts={counts} />
    </div>
  );
}
