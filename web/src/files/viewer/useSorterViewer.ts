// Which item the Files tab's viewer shows, from which list, and how it follows a delete or a rename.
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { UNSORTED, type AssetItem, type SortState } from "../shared/sortedList";
import { afterDeleted, renamedItem, unsortedMedia, type Viewing } from "./viewerFlow";

// How long the viewer waits for a renamed item to show up in the listing before it gives up.
const FOLLOW_RENAME_MS = 5000;

export interface SorterViewerInputs {
  sort: SortState;
  sortRef: MutableRefObject<SortState>;
  later(fn: () => void, ms: number): void;
}

export function useSorterViewer({ sort, sortRef, later }: SorterViewerInputs) {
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
  }, [sortRef]);
  useEffect(tryFollow, [sort.listing, tryFollow]);

  const onDeleted = (item: AssetItem, exposures: readonly string[] | null) => {
    const v = viewingRef.current;
    if (!v || v.fromFiles || v.item.id !== item.id) return;
    // some exposures left: the viewer shows what remains of the bracket
    if (exposures && item.all_exposures.some((p) => !exposures.includes(p))) return;
    const next = afterDeleted(item, unsortedMedia(sortRef.current.listing));
    setViewing(next ? { item: next, fromFiles: false } : null);
  };
  const onRenamed = (item: AssetItem, fileName: string, typed: string) => {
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
  };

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

  return { viewing, setViewing, viewingRef, viewItem, lastUnsortedId, shown, shownView, onShownList, onDeleted, onRenamed };
}
