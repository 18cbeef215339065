// The desktop's folder block of the Files section: the three folder rows, the different-drive
// warning and the Empty flow with its confirmation.
import { forwardRef, useState } from "react";
import type { AppTheme } from "../shared/theme";
import { invoke } from "../shared/bridge";
import { ensureDefaultFolders, type DefaultFolders } from "../shared/defaultFolders";
import { dropGoneSortedItems, sortedItemsUnder } from "../shared/sortedStore";
import FolderPickerRow from "./FolderPickerRow";
import EmptyFolderDialog from "./EmptyFolderDialog";
import { Icon, type IconName } from "./icons";
import { useDirectoryStats } from "./useDirectoryStats";
import {
  crossDriveWarning, emptyRefusalText, NO_TRASH_TEXT, partialEmptyText, sourceCleanupHint, trashCleanupHint,
  type DirectoryStats, type EmptyMode, type FolderLabel,
} from "./folderTexts";

type AgeKey = "outputCleanupAge" | "mediaCleanupAge" | "trashCleanupAge";

export interface FolderBlockProps {
  theme: AppTheme;
  baseOutputFolder: string;
  rawMediaFolder: string;
  trashFolder: string;
  setBaseOutputFolder(v: string): void;
  setRawMediaFolder(v: string): void;
  setTrashFolder(v: string): void;
  outputCleanupAge: string;
  mediaCleanupAge: string;
  trashCleanupAge: string;
  setAge(key: AgeKey, value: string): void;
  defaults: DefaultFolders | null;
  setDefaults(d: DefaultFolders): void;
  highlight: boolean;
  tell(message: string): void;
}

interface Target {
  label: FolderLabel;
  path: string;
  stats: DirectoryStats | null;
  mode: EmptyMode;
  // items of the Files tab's sorted list whose files lie in the folder
  sortedItems?: number;
}

interface TrashMoveResult {
  movedCount: number;
  failed: string[];
}
interface ClearResult {
  removed: number;
  failed: string[];
}

interface RowSpec {
  label: FolderLabel;
  icon: IconName;
  description: string;
  clearLabel: string;
  mode: EmptyMode;
  ageKey: AgeKey;
  prompt: string;
  member: keyof DefaultFolders;
}

const ROWS: RowSpec[] = [
  {
    label: "Output Destination", icon: "folderOpen", description: "Where dated shoot folders are created and sorted media is saved.",
    clearLabel: "Empty", mode: "trash", ageKey: "outputCleanupAge", prompt: "Automatically move untouched items to trash after", member: "output",
  },
  {
    label: "Media Source", icon: "download", description: "Where the Sorter looks for unsorted media, and where card imports land.",
    clearLabel: "Empty", mode: "trash", ageKey: "mediaCleanupAge", prompt: "Automatically move untouched items to trash after", member: "media",
  },
  {
    label: "Trash", icon: "trash", description: "Where the two folders above put what they clear out. The only place anything is actually deleted.",
    clearLabel: "Empty Trash", mode: "permanent", ageKey: "trashCleanupAge", prompt: "Automatically delete items untouched after", member: "trash",
  },
];

const FolderBlock = forwardRef<HTMLDivElement, FolderBlockProps>(function FolderBlock(p, ref) {
  const { theme } = p;
  const [refresh, setRefresh] = useState(0);
  const output = useDirectoryStats(p.baseOutputFolder, true, refresh);
  const media = useDirectoryStats(p.rawMediaFolder, true, refresh);
  const trash = useDirectoryStats(p.trashFolder, true, refresh);
  const [target, setTarget] = useState<Target | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const paths = { output: p.baseOutputFolder, media: p.rawMediaFolder, trash: p.trashFolder };
  const setters = { output: p.setBaseOutputFolder, media: p.setRawMediaFolder, trash: p.setTrashFolder };
  const ages = { outputCleanupAge: p.outputCleanupAge, mediaCleanupAge: p.mediaCleanupAge, trashCleanupAge: p.trashCleanupAge };
  const measured = { output, media, trash };

  const reset = async (member: keyof DefaultFolders) => {
    try {
      const d = await ensureDefaultFolders();
      p.setDefaults(d);
      setters[member](d[member]);
    } catch (e) {
      console.error("Failed to restore default folder:", e);
    }
  };

  const requestEmptyFolder = (t: Target) => {
    if (!t.path) return;
    if (t.mode === "trash" && !p.trashFolder) {
      p.tell(NO_TRASH_TEXT);
      return;
    }
    setError(null);
    setTarget(t.mode === "trash" ? { ...t, sortedItems: sortedItemsUnder(t.path) } : t);
  };

  const confirmEmptyFolder = async () => {
    if (busy || !target) return;
    setBusy(true);
    setError(null);
    try {
      if (target.mode === "trash") {
        const r = await invoke<TrashMoveResult>("empty_directory_to_trash", { path: target.path, trashPath: p.trashFolder });
        if (r.failed.length === 0) setTarget(null);
        else setError(partialEmptyText("trash", r.movedCount, r.failed));
      } else {
        const r = await invoke<ClearResult>("empty_trash", { trashPath: target.path });
        if (r.failed.length === 0) setTarget(null);
        else setError(partialEmptyText("permanent", r.removed, r.failed));
      }
    } catch (e) {
      setError(emptyRefusalText(e));
    } finally {
      // The sorted items whose files went with the folder leave the Files tab's list.
      if (target.sortedItems) await dropGoneSortedItems(target.path, (path) => invoke<boolean>("plugin:fs|exists", { path }));
      setBusy(false);
      setRefresh((n) => n + 1);
    }
  };

  const warning = crossDriveWarning(output.stats, media.stats, trash.stats);
  return (
    <div
      ref={ref} className="settings-folder-block" data-highlight={p.highlight ? "true" : "false"}
      style={{
        borderRadius: theme.radiusMd, outline: `2px solid ${p.highlight ? theme.accent : "transparent"}`, outlineOffset: 4,
        transition: "outline-color 0.4s",
      }}
    >
      {ROWS.map((r) => {
        const s = measured[r.member];
        return (
          <FolderPickerRow
            key={r.label} label={r.label} icon={r.icon} description={r.description} path={paths[r.member]}
            defaultPath={p.defaults ? p.defaults[r.member] : null} clearLabel={r.clearLabel} mode={r.mode} retention={ages[r.ageKey]}
            retentionPrompt={r.prompt} hint={r.mode === "permanent" ? trashCleanupHint(ages[r.ageKey]) : sourceCleanupHint(ages[r.ageKey])}
            stats={s.stats} loading={s.loading} theme={theme}
            onChange={setters[r.member]} onReset={() => void reset(r.member)} onRetention={(v) => p.setAge(r.ageKey, v)}
            onEmpty={() => requestEmptyFolder({ label: r.label, path: paths[r.member], stats: s.stats, mode: r.mode })}
          />
        );
      })}
      {warning && (
        <div
          className="cross-drive-warning"
          style={{
            display: "flex", gap: 10, alignItems: "flex-start", color: theme.text, fontSize: 13, lineHeight: 1.45, padding: "0.7rem 0.85rem",
            borderRadius: theme.radiusSm, background: "rgba(230, 126, 34, 0.12)", border: "1px solid rgba(230, 126, 34, 0.45)", marginTop: 4,
          }}
        >
          <span style={{ color: "#e67e22", display: "inline-flex" }}>
            <Icon name="warning" />
          </span>
          <span>{warning}</span>
        </div>
      )}
      {target && (
        <EmptyFolderDialog
          label={target.label} path={target.path} stats={target.stats} mode={target.mode} busy={busy} error={error} theme={theme} sortedItems={target.sortedItems ?? 0}
          onCancel={() => {
            setTarget(null);
            setError(null);
          }}
          onConfirm={() => void confirmEmptyFolder()}
        />
      )}
    </div>
  );
});

export default FolderBlock;
