// Sort: the questions before a commit, the commit into the target shoot, and what the lists and the
// Unsorted pane do after it, finished or failed part-way.
import { useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { namesToHide } from "../shared/assetDialogRules";
import { alertUser, pathExists } from "../shared/platform";
import type { ExpectedCounts } from "../shared/shootNotes";
import { countMismatch, type SortQuestion } from "./sortChecks";
import { afterPartialCommit, inBoardOrder, laneCount, movedAway, placedBeforeFailure, type AssetItem, type SortState } from "../shared/sortedList";
import type { UnsortedApi } from "../unsorted/UnsortedPane";

export interface SortCommitInputs {
  // the shoot folder the files go into; empty while none is chosen
  target: string;
  notes: string;
  // the calendar's expected counts, compared with what the shoot will hold
  expected: ExpectedCounts;
  sort: SortState;
  setSort: Dispatch<SetStateAction<SortState>>;
  unsortedApi: MutableRefObject<UnsortedApi | null>;
  hideNames(texts: readonly string[]): void;
  unhideNames(texts: readonly string[]): void;
  commitTimers: MutableRefObject<ReturnType<typeof setTimeout>[]>;
}

export function useSortCommit({ target, notes, expected, sort, setSort, unsortedApi, hideNames, unhideNames, commitTimers }: SortCommitInputs) {
  const [committing, setCommitting] = useState(false);
  // Main and Aerials as the shoot will hold them: what it holds already (an earlier Sort, one
  // that stopped part-way) and the sorted lanes.
  const [counts, setCounts] = useState({ main: 0, aerials: 0 });
  const [finished, setFinished] = useState(false);
  const [dialog, setDialog] = useState<SortQuestion | null>(null);
  // Read by the Unsorted pane's scans: paused while a commit moves files, these names kept out for a while.
  const commitInProgress = useRef(false);
  const dialogAnswer = useRef<((go: boolean) => void) | null>(null);

  const ask = (d: SortQuestion) =>
    new Promise<boolean>((resolve) => {
      dialogAnswer.current = resolve;
      setDialog(d);
    });
  const answer = (go: boolean) => {
    setDialog(null);
    dialogAnswer.current?.(go);
    dialogAnswer.current = null;
  };

  const runSort = async () => {
    if (!target) {
      await alertUser("Please create and select a target shoot in Advanced so we know where to save the files.");
      return;
    }
    // The questions rest on these two answers: without one, nothing moves unasked.
    let hasFiles = false;
    try {
      hasFiles = (await invoke<boolean>("check_directory_has_files", { path: target })) === true;
    } catch (e) {
      console.error("Error checking directory for existing files:", e);
      await alertUser("Error checking directory for existing files: " + errorText(e));
      return;
    }
    if (hasFiles && !(await ask("existing"))) return;
    let held: AssetItem[] = [];
    if (hasFiles) {
      try {
        held = await invoke<AssetItem[]>("scan_sorted_shoot", { shootFolder: target });
      } catch (e) {
        console.error("Error counting the shoot's sorted media:", e);
        await alertUser("Error counting the shoot's sorted media: " + errorText(e));
        return;
      }
    }
    const main = laneCount(held, "Main") + laneCount(sort.sorted, "Main");
    const aerials = laneCount(held, "Aerials") + laneCount(sort.sorted, "Aerials");
    setCounts({ main, aerials });
    if (countMismatch(expected, main, aerials) && !(await ask("mismatch"))) return;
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

  return { committing, finished, dialog, answer, runSort, commitInProgress, counts };
}
