// What the Sorted pane is handed, and what it offers the tab.
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import type { AppTheme } from "../../shared/theme";
import type { AssetItem, SortState } from "../shared/sortedList";

export interface SortedApi {
  // Moves committed media of the shoot-folder view to a lane or back to the Media Source.
  moveCommitted(items: AssetItem[], room: string): Promise<void>;
  // Reads the shoot-folder view again at once.
  refreshFiles(): void;
}

export interface SortedPaneProps {
  theme: AppTheme;
  sort: SortState;
  setSort: Dispatch<SetStateAction<SortState>>;
  numbering: boolean;
  outputFolder: string;
  // the selected target shoot's folder, shown first in the Files view
  targetShoot: string;
  shootSelected: boolean;
  busy: boolean;
  onNotes(): void;
  onReset(): void;
  onOpen(item: AssetItem, fromFiles: boolean): void;
  onChooseRoom(room: string, item: AssetItem): void;
  onCopyToReel?(item: AssetItem): void;
  onRename?(item: AssetItem, fromFiles: boolean): void;
  onDelete?(item: AssetItem, fromFiles: boolean): void;
  // where unsorted media goes back to: the Unsorted pane's folder, else the Media Source
  unsortFolder(): string;
  onUnsorted(): void;
  // the viewer shows this item; a moved one closes it
  viewerItemId: string | null;
  onCloseViewer(): void;
  onShownList(list: AssetItem[], view: "active" | "files"): void;
  api?: MutableRefObject<SortedApi | null>;
}
