// The Files tab's left half: the Media Source browsed folder by folder, its media as stacks ready
// to be sorted into rooms. It rescans itself every few seconds, on focus and when the disk changes,
// and redraws only when something a card shows changed.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { invoke, listen } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import { dateFolderToIso, isDateFolderName, todayDateFolder } from "../../shared/shootNaming";
import type { AppTheme } from "../../shared/theme";
import { layoutCells, TILE_GAP, type Cell } from "../shared/listWindow";
import MediaPreview, { watchVisible } from "../shared/MediaPreview";
import { previewQueue } from "../shared/previewQueue";
import RoomSelect from "../shared/RoomSelect";
import {
  applyLanes, baseName, crumbs, footerCounts, footerTexts, isInside, keepIdentities, mergeIntoSorted, orderListing,
  sameListing, sameScan, ScanGeneration, shareTexts, shootTimeMap, unsortedView, withoutHidden,
} from "../shared/scanUnsorted";
import { dayList, type FetchDayEvents } from "../shared/shootNotes";
import { previewStamp, targetsFor, type AssetItem, type SortState } from "../shared/sortedList";
import { listBodyStyle, useListWindow, useScrollPort } from "../shared/useListWindow";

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
// The tiles' previews start once the list stops scrolling.
const holdPreviews = () => previewQueue.hold();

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
  const [view, setView] = useState(() => (readLocal(UNSORTED_VIEW_KEY) === "grid" ? "grid" : "list"));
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
  const columns = layout.columns;
  const tileWidth = `((100% - ${(columns - 1) * TILE_GAP}px) / ${columns})`;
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

  const btn = (active = false): CSSProperties => ({
    padding: "4px 10px", borderRadius: theme.radiusSm, border: `1px solid ${active ? theme.accent : theme.inputBorder}`,
    background: active ? theme.accent : theme.inputBg, color: active ? "#fff" : theme.text, cursor: "pointer", fontSize: 12,
  });
  const counts = useMemo(() => footerTexts(footerCounts(shownItems)), [shownItems]);

  return (
    <div data-pane="unsorted" data-count={shownItems.length} style={{ display: "flex", flexDirection: "column", minHeight: 0, height: "100%", gap: 8 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        {media.length > 0 && <input type="checkbox" title="Select all media" aria-label="Select all media" checked={allSelected} onChange={toggleAll} />}
        <strong style={{ fontSize: 15 }}>Unsorted</strong>
        {syncing && <span style={{ fontSize: 12, opacity: 0.7 }}>Syncing...</span>}
        <span style={{ flex: 1 }} />
        <button style={btn()} disabled={busy} onClick={props.onImport}> Import Media</button>
        <button style={btn(view === "list")} title="List view" aria-label="List view" onClick={() => setView("list")}>☰</button>
        <button style={btn(view === "grid")} title="Icon view" aria-label="Icon view" onClick={() => setView("grid")}>▦</button>
      </div>
      <div data-crumbs style={{ display: "flex", alignItems: "center", gap: 4, fontSize: 12, flexWrap: "wrap", minHeight: 24 }}>
        {path.length >= 2 && (
          <button style={btn()} disabled={busy} onClick={() => open(path[path.length - 2].path)}> Back</button>
        )}
        {path.map((c, n) => (
          <span key={c.path} style={{ display: "inline-flex", gap: 4, alignItems: "center" }}>
            {n > 0 && <span style={{ opacity: 0.5 }}>›</span>}
            {n === path.length - 1 ? (
              <span title={c.path} style={{ fontWeight: 600 }}>{c.name}</span>
            ) : (
              <button onClick={() => open(c.path)} disabled={busy} style={{ background: "none", border: "none", color: theme.accent, cursor: "pointer", padding: 0, fontSize: 12 }}>{c.name}</button>
            )}
          </span>
        ))}
      </div>
      <div
        ref={scroller}
        data-unsorted-list
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        onScroll={holdPreviews}
        style={{ flex: 1, overflowY: "auto", minHeight: 0 }}
      >
        <div style={listBodyStyle(layout.height)}>
          {built.map(({ c, at }) =>
            c.kind === "heading" ? (
              <div key={c.key} data-heading style={{ position: "absolute", top: c.top, left: 0, right: 0, height: c.height, lineHeight: `${c.height}px`, fontSize: 11, fontWeight: 700, opacity: 0.6 }}>{c.heading}</div>
            ) : (
              <div
                key={c.key}
                data-cell={at}
                data-key={c.key}
                style={{
                  position: "absolute", top: c.top, height: c.height, display: "grid",
                  ...(grid ? { left: `calc(${tileWidth} * ${c.column} + ${c.column * TILE_GAP}px)`, width: `calc${tileWidth}` } : { left: 0, right: 0 }),
                }}
              >
                <ItemCard item={c.item} grid={grid} windowed eager={at === heldAt} selected={selected.has(c.item.id)} time={c.item.asset_type === "Folder" ? shootTimes.get(c.item.name) : undefined} theme={theme} videoPort={props.videoPort} actions={actions} />
              </div>
            ),
          )}
        </div>
      </div>
      <div data-footer style={{ display: "flex", gap: 6, fontSize: 12 }}>
        {counts.length === 0 ? <span style={{ opacity: 0.6 }}>Empty</span> : counts.map((t) => (
          <span key={t} style={{ padding: "2px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}` }}>{t}</span>
        ))}
      </div>
    </div>
  );
}

export interface CardActions {
  open(item: AssetItem): void;
  toggle(id: string): void;
  choose(room: string, item: AssetItem): void;
  rename(item: AssetItem): void;
  remove(item: AssetItem): void;
}

interface ItemCardProps {
  item: AssetItem;
  grid: boolean;
  selected: boolean;
  time?: string;
  theme: AppTheme;
  videoPort: number | null;
  actions: CardActions;
  // extra room choices at the end (the shoot-folder view's way back)
  extraRooms?: readonly string[];
  noRoomSelect?: boolean;
  // built at once, near or not (the focus is in it or on its way)
  eager?: boolean;
  // The list builds only the cards near the view (the Unsorted pane's window): each is built at
  // once, without a watch of its own for coming near, nor the engine's content-visibility.
  windowed?: boolean;
}

// One card of a listing, list row or icon tile. Memoised: a rescan that leaves the item alone
// does not touch it.
export const ItemCard = memo(function ItemCard(props: ItemCardProps) {
  // A card far below the fold is an empty box of its size until it comes near: a listing of
  // thousands then shows at once, and builds its cards as the user scrolls.
  // A windowed card is built near the view: it starts built, without drawing itself twice.
  const [near, setNear] = useState(() => !!(props.eager || props.windowed));
  const box = useRef<HTMLDivElement>(null);
  if ((props.eager || props.windowed) && !near) setNear(true);
  useEffect(() => {
    if (near || !box.current) return;
    return watchVisible(box.current, () => setNear(true));
  }, [near]);
  if (!near)
    return <div ref={box} data-item={props.item.name} data-room={props.item.room_label} style={{ height: props.grid ? 190 : 34, borderRadius: props.theme.radiusSm, border: `1px solid ${props.theme.borderColor}` }} />;
  return <CardBody {...props} />;
});

function CardBody({ item, grid, selected, time, theme, videoPort, actions, extraRooms = [], noRoomSelect, windowed }: ItemCardProps) {
  // A card of a windowed list is only built near the view: the engine need not watch it as well.
  const skip: CSSProperties = windowed ? {} : ({ contentVisibility: "auto", containIntrinsicSize: grid ? "auto 190px" : "auto 38px" } as CSSProperties);
  const folder = item.asset_type === "Folder";
  const video = item.asset_type === "Video";
  const small: CSSProperties = { padding: "2px 6px", fontSize: 11, borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`, background: theme.inputBg, color: theme.text, cursor: "pointer" };
  const select = !folder && !noRoomSelect && (
    <RoomSelect
      title="Move to..." label={`Move ${item.name} to`} placeholder="Move to..." choices={[...targetsFor(item), ...extraRooms]}
      onChoose={(room) => actions.choose(room, item)} style={{ ...small, maxWidth: 130 }}
    />
  );
  const check = !folder && <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected} onChange={() => actions.toggle(item.id)} />;
  const badge = time && <span style={{ fontSize: 10, padding: "1px 6px", borderRadius: 8, background: theme.accent, color: "#fff" }}>{time}</span>;
  const edit = (
    <>
      <button style={small} onClick={() => actions.rename(item)}>Rename</button>
      <button style={small} onClick={() => actions.remove(item)}>Delete</button>
    </>
  );
  const outline = selected ? `2px solid ${theme.accent}` : `1px solid ${theme.borderColor}`;
  if (!grid) {
    const thumb = folder ? (
      <span style={{ fontSize: 22, width: 40, textAlign: "center" }}>📁</span>
    ) : video ? (
      <span style={{ width: 40, height: 28, background: "#000", color: "#fff", display: "inline-flex", alignItems: "center", justifyContent: "center", borderRadius: 4, fontSize: 12 }}>▶</span>
    ) : (
      <span style={{ width: 40, textAlign: "center", fontSize: 12, opacity: 0.8 }}>{item.all_exposures.length}x</span>
    );
    return (
      <div data-item={item.name} data-room={item.room_label} style={{ display: "flex", alignItems: "center", gap: 8, padding: "4px 8px", borderRadius: theme.radiusSm, border: outline, ...skip }}>
        {check}
        {thumb}
        <span title={item.name} onClick={() => actions.open(item)} style={{ flex: 1, cursor: "pointer", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", fontSize: 13 }}>{item.name}</span>
        {badge}
        {select}
        {edit}
      </div>
    );
  }
  return (
    <div data-item={item.name} data-room={item.room_label} style={{ display: "flex", flexDirection: "column", gap: 4, padding: 6, borderRadius: theme.radiusMd, border: outline, background: theme.cardBg, ...skip }}>
      <div onClick={() => actions.open(item)} style={{ position: "relative", cursor: "pointer", height: 110, borderRadius: theme.radiusSm, overflow: "hidden", background: folder ? "transparent" : "#111" }}>
        {folder ? (
          <div style={{ fontSize: 64, textAlign: "center", lineHeight: "110px" }}>📁</div>
        ) : (
          <MediaPreview path={item.primary_path} stamp={previewStamp(item)} videoPort={video ? videoPort : null} style={{ width: "100%", height: "100%" }} />
        )}
        {video && <span style={{ position: "absolute", left: "50%", top: "50%", transform: "translate(-50%,-50%)", color: "#fff", fontSize: 26, textShadow: "0 0 6px #000" }}>▶</span>}
        {!folder && !video && item.all_exposures.length > 1 && (
          <span style={{ position: "absolute", right: 4, top: 4, fontSize: 11, padding: "1px 6px", borderRadius: 8, background: "rgba(0,0,0,0.7)", color: "#fff" }}>{item.all_exposures.length}x</span>
        )}
        {!folder && <span style={{ position: "absolute", left: 4, top: 4 }} onClick={(e) => e.stopPropagation()}>{check}</span>}
      </div>
      <div style={{ display: "flex", gap: 4, alignItems: "center" }}>
        <span title={item.name} style={{ flex: 1, fontSize: 12, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{item.name}</span>
        {badge}
      </div>
      <div style={{ display: "flex", gap: 4, flexWrap: "wrap" }}>
        {edit}
        {select}
      </div>
    </div>
  );
}
