// The operations the panes call on the sorted list, with the dialogs they open: moves, the reel
// picker, rename, delete, exposure delete and reset.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText, invoke } from "../../shared/bridge";
import type { AppTheme } from "../../shared/theme";
import {
  copyPickerTaken, currentReelLane, deleteQuestion, namesToHide, renamedFileName, renameOutcome, selectionSubject, type ReelPickerState,
} from "../shared/assetDialogRules";
import { alertUser, askUser } from "../shared/platform";
import { Confirm, DeleteExposuresDialog, ReelPicker, RenameDialog } from "../shared/SortDialogs";
import {
  afterDiskRename, copyToReel as copyIntoReel, moveItem as moveOne, moveSelection as moveAll, removeExposures, removeItem,
  renameCopy, REEL_GROUP, resetAll as resetList, UNSORTED, type AssetItem, type SortState,
} from "../shared/sortedList";

const UNHIDE_MS = 10_000;

// An item of the shoot-folder view: its changes go to disk at once and the view re-reads.
export interface ShootViewTarget {
  // the item was renamed or deleted on disk
  changed(item: AssetItem): void;
}

export interface SortedActionsInputs {
  theme: AppTheme;
  sort: SortState;
  setSort: Dispatch<SetStateAction<SortState>>;
  numbering: boolean;
  hideNames(texts: readonly string[]): void;
  unhideNames(texts: readonly string[]): void;
  // the Unsorted pane drops its folder's cached listing and scans it again
  rescanUnsorted(): void;
  // the target shoot's date and shoot lists, after a folder changed name or went away
  refreshTargetLists(): void;
  // An item of the Unsorted pane or the board is about to leave the lists: all of it, or these exposures.
  onDeleted?(item: AssetItem, exposures: readonly string[] | null): void;
  // it was renamed on disk: `fileName` is its new file name, `typed` the name as given
  onRenamed?(item: AssetItem, fileName: string, typed: string): void;
}

export interface PickerDetails {
  count: number;
  subject: string;
  current: string | null;
}

type Open =
  | null
  | { kind: "rename"; item: AssetItem; view?: ShootViewTarget }
  | { kind: "exposures"; item: AssetItem; all: boolean; view?: ShootViewTarget }
  | { kind: "reset" };

export function useSortedActions(p: SortedActionsInputs) {
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState<Open>(null);
  const [picker, setPicker] = useState<ReelPickerState | null>(null);
  const latest = useRef(p);
  latest.current = p;
  const busyRef = useRef(false);
  busyRef.current = busy;
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const later = (texts: string[]) => timers.current.push(setTimeout(() => latest.current.unhideNames(texts), UNHIDE_MS));

  const moveItem = useCallback((id: string, room: string) => latest.current.setSort((s) => moveOne(s, id, room, latest.current.numbering)), []);
  const moveSelection = useCallback((room: string) => latest.current.setSort((s) => moveAll(s, room, latest.current.numbering)), []);

  // The reel group stands for three lanes: the picker says which.
  const chooseRoom = useCallback((room: string, action: (room: string) => void, details: PickerDetails) => {
    if (room !== REEL_GROUP) {
      action(room);
      return;
    }
    setPicker({ mode: "move", taken: [], current: details.current, count: details.count, subject: details.subject, apply: action });
  }, []);

  const copyToReel = useCallback((item: AssetItem) => {
    const taken = copyPickerTaken(latest.current.sort.sorted, item);
    if (!taken) return;
    setPicker({
      mode: "copy", taken, current: currentReelLane(item), count: 1, subject: item.name,
      apply: (lane) => latest.current.setSort((s) => copyIntoReel(s, item.id, lane, latest.current.numbering)),
    });
  }, []);

  const renameItem = useCallback((item: AssetItem, view?: ShootViewTarget) => {
    if (busyRef.current) return;
    setOpen({ kind: "rename", item, view });
  }, []);

  const saveRename = async (item: AssetItem, values: string[], view?: ShootViewTarget) => {
    const q = latest.current;
    const outcome = renameOutcome(item, values);
    if (outcome.kind === "alert") {
      await alertUser(outcome.text);
      return;
    }
    if (outcome.kind === "close") {
      setOpen(null);
      return;
    }
    if (outcome.kind === "copy") {
      q.setSort((s) => renameCopy(s, item.id, outcome.name, q.numbering));
      setOpen(null);
      return;
    }
    setBusy(true);
    try {
      await invoke("rename_asset", { stack: item, newNames: outcome.newNames });
      setOpen(null);
      if (view) {
        view.changed(item);
      } else {
        const bracket = item.asset_type === "Bracket";
        const fileName = renamedFileName(outcome.newNames[0], bracket ? (item.all_exposures[0] ?? item.primary_path) : item.primary_path, bracket);
        // the rename memory waits for the name the next scan finds on disk
        q.setSort((s) => afterDiskRename(s, item, fileName));
        q.rescanUnsorted();
        q.onRenamed?.(item, fileName, outcome.newNames[0]);
      }
      if (item.asset_type === "Folder") q.refreshTargetLists();
    } catch (e) {
      console.error("Rename failed:", e);
      await alertUser("Rename failed: " + errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const runDelete = async (item: AssetItem, paths: readonly string[] | null, view?: ShootViewTarget) => {
    const q = latest.current;
    const part = paths !== null;
    const stack = part ? { ...item, all_exposures: [...paths] } : item;
    const hidden = view ? [] : namesToHide(part ? paths : [item.primary_path, ...item.all_exposures]);
    setBusy(true);
    if (hidden.length) q.hideNames(hidden);
    try {
      await invoke("delete_asset", { stack });
      if (view) view.changed(item);
      else {
        q.onDeleted?.(item, part ? paths : null);
        q.setSort((s) => (part ? removeExposures(s, item.id, paths) : removeItem(s, item)));
        later(hidden);
      }
      if (item.asset_type === "Folder") q.refreshTargetLists();
    } catch (e) {
      console.error("Delete failed:", e);
      if (hidden.length) q.unhideNames(hidden);
      await alertUser("Delete failed: " + errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const deleteItem = useCallback(async (item: AssetItem, view?: ShootViewTarget) => {
    if (busyRef.current) return;
    if (item.asset_type === "Bracket") {
      setOpen({ kind: "exposures", item, all: true, view });
      return;
    }
    let yes = false;
    try {
      yes = (await askUser(deleteQuestion(item), "Confirm Deletion")) === true;
    } catch (e) {
      console.error("Delete failed:", e);
    }
    if (yes) await runDelete(item, null, view);
  }, []);

  const deleteExposures = useCallback((item: AssetItem, view?: ShootViewTarget) => {
    if (busyRef.current) return;
    setOpen({ kind: "exposures", item, all: false, view });
  }, []);

  const resetAll = useCallback(() => setOpen({ kind: "reset" }), []);

  const pickLane = (lane: string) => {
    const current = picker;
    setPicker(null);
    current?.apply(lane);
  };

  const { theme, sort } = p;
  const dialogs = (
    <>
      {open?.kind === "rename" && (
        <RenameDialog theme={theme} item={open.item} sorted={sort.sorted} onCancel={() => setOpen(null)} onSave={(v) => void saveRename(open.item, v, open.view)} />
      )}
      {open?.kind === "exposures" && (
        <DeleteExposuresDialog
          theme={theme}
          item={open.item}
          initiallyAll={open.all}
          onCancel={() => setOpen(null)}
          onDelete={(paths) => {
            setOpen(null);
            if (paths.length === 0) return;
            void runDelete(open.item, paths, open.view);
          }}
        />
      )}
      {open?.kind === "reset" && (
        <Confirm
          theme={theme}
          title=" Confirm Reset"
          yes="Yes, Reset"
          no="Cancel"
          onNo={() => setOpen(null)}
          onYes={() => {
            setOpen(null);
            p.setSort((s) => (s.sorted.length === 0 ? s : resetList(s)));
          }}
        >
          <p>Are you sure you want to reset all sorted items? They will be moved back to the Unsorted pile.</p>
        </Confirm>
      )}
      {picker && (
        <ReelPicker
          theme={theme}
          picker={picker}
          sorted={sort.sorted}
          onPick={pickLane}
          onClose={() => setPicker(null)}
          onRemove={picker.mode === "move" && picker.current !== null ? () => pickLane(UNSORTED) : undefined}
        />
      )}
    </>
  );

  // a dialog or the picker is up: it alone takes the keys
  const dialogOpen = open !== null || picker !== null;

  return { busy, dialogOpen, moveItem, moveSelection, chooseRoom, copyToReel, renameItem, deleteItem, deleteExposures, resetAll, dialogs, selectionSubject };
}
