// The Sorted pane's view of what a shoot folder already holds on disk: the days and shoots under the
// Output Destination, then a shoot's media by room, which moves between room folders right away.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import { splitByDay, todayDateFolder } from "../../shared/shootNaming";
import { ItemCard, type CardActions } from "../shared/ItemCard";
import { barButton, busyNote, footer as footerStyle, footerCount, footerEmpty } from "../shared/paneStyles";
import { alertUser } from "../shared/platform";
import RoomSelect from "../shared/RoomSelect";
import { footerCounts, footerTexts, ScanGeneration } from "../shared/scanUnsorted";
import { BOARD_ORDER, isReelLane, laneDisplayName, REEL_GROUP, REEL_LANES, targetsForSelection, UNSORTED, type AssetItem } from "../shared/sortedList";
import { depthOf, FILE_PATH_KEY, FILE_VIEW_KEY, isMissingError, keepIds, orderFolderLevel, parentOf, resolveFilesPath } from "./shootFiles";
import type { SortedApi, SortedPaneProps } from "./sortedPaneProps";
import {
  filesBar, filesCards, filesEmpty, filesHeading, filesLane, filesLaneCount, filesLaneTitle, filesMessage, filesName, filesReelsCount, filesReelsTitle,
  filesSelection, filesView,
} from "./sortedStyles";

export const UNSORT_CHOICE = "Unsorted (back to Media Source)";
const REREAD_MS = 3000;


export default function ShootFilesView(props: SortedPaneProps & { items: AssetItem[]; setItems: Dispatch<SetStateAction<AssetItem[]>> }) {
  const { theme, outputFolder: root, items, setItems } = props;
  const [path, setPath] = useState(() => (root ? resolveFilesPath(root, props.targetShoot || null, readLocal(FILE_PATH_KEY)) : ""));
  const [folders, setFolders] = useState<AssetItem[]>([]);
  const [message, setMessage] = useState("");
  const [reading, setReading] = useState(false);
  const [grid, setGrid] = useState(() => readLocal(FILE_VIEW_KEY) === "grid");
  const [selection, setSelection] = useState<string[]>([]);
  // Reads overlap (a quiet one may still be out when a change asks for a visible one): only the
  // newest one's answer counts, and only it ends "Reading...".
  const gen = useRef(new ScanGeneration());
  const live = useRef({ props, path, items, folders });
  live.current = { props, path, items, folders };
  const depth = root ? depthOf(root, path) : 0;

  useEffect(() => writeLocal(FILE_VIEW_KEY, grid ? "grid" : "list"), [grid]);
  useEffect(() => setSelection([]), [path]);

  const read = useCallback(
    async (wanted: string, visible: boolean) => {
      if (!root) {
        setItems([]);
        setFolders([]);
        setMessage("No Output Destination is set. Choose one in Settings → Files.");
        return;
      }
      const g0 = gen.current;
      if (!visible && g0.running) return;
      const g = g0.start();
      if (visible) {
        setReading(true);
        // a visible read may answer before "Reading..." is ever drawn: the mark tells it started
        performance.mark("lf-files-read");
      }
      let at = resolveFilesPath(root, wanted, null);
      try {
        for (;;) {
          try {
            const d = depthOf(root, at);
            if (d >= 2) {
              const got = await invoke<AssetItem[]>("scan_sorted_shoot", { shootFolder: at });
              if (!g0.isCurrent(g)) return;
              setItems((prev) => {
                const next = keepIds(prev, got);
                return JSON.stringify(next) === JSON.stringify(prev) ? prev : next;
              });
              setFolders((f) => (f.length ? [] : f));
            } else {
              const got = await invoke<AssetItem[]>("scan_directory", { folderPath: at });
              if (!g0.isCurrent(g)) return;
              setFolders((prev) => {
                const next = orderFolderLevel(keepIds(prev, got), d);
                return JSON.stringify(next) === JSON.stringify(prev) ? prev : next;
              });
              setItems((i) => (i.length ? [] : i));
            }
            writeLocal(FILE_PATH_KEY, at);
            setPath(at);
            setMessage("");
            return;
          } catch (e) {
            if (!g0.isCurrent(g)) return;
            const text = errorText(e);
            if (isMissingError(text) && depthOf(root, at) > 0) {
              at = depthOf(root, at) === 1 ? root : parentOf(at);
              continue;
            }
            setItems([]);
            setFolders([]);
            setPath(at);
            setMessage(isMissingError(text) ? "The Output Destination is no longer there. Choose one in Settings → Files." : "Could not read this folder: " + text);
            return;
          }
        }
      } finally {
        if (g0.isCurrent(g)) {
          g0.running = false;
          setReading(false);
        }
      }
    },
    [root, setItems],
  );

  useEffect(() => {
    void read(live.current.path, true);
    const tick = setInterval(() => void read(live.current.path, false), REREAD_MS);
    const onFocus = () => void read(live.current.path, false);
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(tick);
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);

  const go = (p: string) => {
    setPath(p);
    void read(p, true);
  };

  const moveCommitted = useCallback(
    async (moving: AssetItem[], room: string) => {
      const { props: p, path: at } = live.current;
      if (!at || moving.length === 0) return;
      const back = room === UNSORTED || room === UNSORT_CHOICE;
      const targetDir = back ? p.unsortFolder() : "";
      if (back && !targetDir) {
        await alertUser("No Media Source is set. Choose one in Settings → Files.");
        return;
      }
      // the move holds the quiet reads off, and an answer from before it no longer counts
      gen.current.start();
      setReading(true);
      try {
        for (const item of moving) {
          if (back) await invoke("unsort_asset", { files: item.all_exposures, targetDir });
          else await invoke("move_sorted_asset", { shootFolder: at, files: item.all_exposures, targetRoom: room });
        }
        setSelection([]);
        if (p.viewerItemId && moving.some((m) => m.id === p.viewerItemId)) p.onCloseViewer();
        if (back) p.onUnsorted();
      } catch (e) {
        const text = errorText(e);
        if (back) await alertUser("Could not move these files back: " + text);
        else await alertUser(text.includes("MISSING_SHOOT") ? "This shoot folder is no longer in the Output Destination." : "Could not move these files: " + text);
      } finally {
        await read(at, true);
      }
    },
    [read],
  );
  useEffect(() => {
    const api = props.api;
    if (!api) return;
    const mine: SortedApi = { moveCommitted, refreshFiles: () => void read(live.current.path, true) };
    api.current = mine;
    return () => {
      if (api.current === mine) api.current = null;
    };
  }, [props.api, moveCommitted, read]);

  const selected = new Set(selection);
  const actions = useMemo<CardActions>(() => ({
    open: (i) => (i.asset_type === "Folder" ? go(i.primary_path) : live.current.props.onOpen(i, true)),
    toggle: (id) => setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id])),
    choose: (room, i) => (room === REEL_GROUP ? live.current.props.onChooseRoom(room, i) : void moveCommitted([i], room)),
    rename: (i) => live.current.props.onRename?.(i, true),
    remove: (i) => live.current.props.onDelete?.(i, true),
  }), [moveCommitted]);

  const btn = barButton(theme);
  const card = (i: AssetItem) => <ItemCard key={i.id} item={i} grid={grid} selected={selected.has(i.id)} theme={theme} videoPort={null} actions={actions} extraRooms={[UNSORT_CHOICE]} noRoomSelect={i.asset_type === "Folder"} />;
  const name = path && root && depthOf(root, path) > 0 ? path.split(/[\\/]/).filter(Boolean).pop() : "Output Destination";
  const today = todayDateFolder();

  let body: ReactNode;
  if (message) body = <div style={filesMessage(theme)}>{message}</div>;
  else if (depth < 2) {
    const split = depth === 0 ? splitByDay(folders, (f) => f.name, today) : null;
    // without today's folder nothing is set apart
    const days = split && split.today.length > 0 ? split : { upcoming: [], today: [], earlier: folders };
    const todays = days.today;
    const rest = days.earlier;
    body = folders.length === 0 ? (
      <div style={filesEmpty}>{depth === 0 ? "No shoot days in the Output Destination yet." : "No shoots in this day."}</div>
    ) : (
      <>
        {todays.length > 0 && <div data-heading style={filesHeading}>Today</div>}
        {todays.map(card)}
        {days.upcoming.length > 0 && <div data-heading style={filesHeading}>Upcoming</div>}
        {days.upcoming.map(card)}
        {todays.length > 0 && <div data-heading style={filesHeading}>Earlier</div>}
        <div style={filesCards(grid)}>{rest.map(card)}</div>
      </>
    );
  } else if (items.length === 0) body = <div style={filesEmpty}>Nothing has been sorted into this shoot yet.</div>;
  else {
    const reelItems = items.filter((i) => isReelLane(i.room_label));
    const lane = (l: string, title: string, tail: (n: number) => string) => {
      const li = items.filter((i) => i.room_label === l);
      return li.length === 0 ? null : (
        <div key={l} data-files-lane={l} style={filesLane}>
          <div style={filesLaneTitle}>{title} <span style={filesLaneCount}>{tail(li.length)}</span></div>
          <div style={filesCards(grid)}>{li.map(card)}</div>
        </div>
      );
    };
    body = (
      <>
        {BOARD_ORDER.map((l) =>
          l === REEL_GROUP ? (reelItems.length > 0 ? (
            <div key={l}>
              <div style={filesReelsTitle}>Loopcasts <span style={filesReelsCount}>{reelItems.length} items</span></div>
              {REEL_LANES.map((r) => lane(r, laneDisplayName(r), (n) => `${n} clip${n === 1 ? "" : "s"}`))}
            </div>
          ) : null) : lane(l, l, (n) => `${n} items`),
        )}
      </>
    );
  }
  const footer = footerTexts(footerCounts(depth < 2 ? folders : items));

  return (
    <div data-files-view data-path={path} style={filesView}>
      <div style={filesBar}>
        {root && depth > 0 && <button style={btn} disabled={reading} onClick={() => go(depth === 1 ? root : parentOf(path))}> Back</button>}
        <span title={path} style={filesName}>{name}</span>
        {reading && <span style={busyNote}>Reading...</span>}
        <button style={btn} title="List view" aria-label="List view" onClick={() => setGrid(false)}>☰</button>
        <button style={btn} title="Icon view" aria-label="Icon view" onClick={() => setGrid(true)}>▦</button>
      </div>
      {selection.length > 0 && (
        <div data-files-selection style={filesSelection}>
          <span>{selection.length} item(s) selected</span>
          <span>Move to:</span>
          <RoomSelect
            label="Move selection to" placeholder="Select group..." choices={[...targetsForSelection(selection, items), UNSORT_CHOICE]}
            onChoose={(room) => void moveCommitted(items.filter((i) => selected.has(i.id)), room)} style={btn}
          />
          <button style={btn} onClick={() => setSelection([])}>Cancel</button>
        </div>
      )}
      {body}
      <div style={footerStyle}>
        {footer.length === 0 ? <span style={footerEmpty}>Empty</span> : footer.map((t) => <span key={t} style={footerCount(theme)}>{t}</span>)}
      </div>
    </div>
  );
}
