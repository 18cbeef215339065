// The confirmation before a folder is emptied into the Trash, or the Trash for good.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { emptyAmount, emptyDialogTitle, sortedItemsText, type DirectoryStats, type EmptyMode } from "./folderTexts";

export interface EmptyFolderDialogProps {
  label: string;
  path: string;
  stats: DirectoryStats | null;
  mode: EmptyMode;
  busy: boolean;
  error: string | null;
  // sorted items of the Files tab whose files are in this folder
  sortedItems?: number;
  theme: AppTheme;
  onCancel(): void;
  onConfirm(): void;
}

export default function EmptyFolderDialog(p: EmptyFolderDialogProps) {
  const { theme } = p;
  const forGood = p.mode === "permanent";
  const dialog = useDialogFocus({ onClose: p.onCancel, busy: p.busy });
  const amount = <b>{emptyAmount(p.stats)}</b>;
  const button = { border: "none", borderRadius: theme.radiusSm, padding: "0.55rem 1rem", font: "inherit", fontWeight: 700, fontSize: 14 };
  return (
    <div
      className="empty-folder-backdrop" onClick={() => { if (!p.busy) p.onCancel(); }}
      style={{ position: "fixed", inset: 0, background: theme.modalOverlay, zIndex: 1500, display: "flex", alignItems: "center", justifyContent: "center", padding: 16 }}
    >
      <div
        ref={dialog} role="dialog" aria-modal="true" aria-label={emptyDialogTitle(p.mode, p.label)} className="empty-folder-dialog" onClick={(e) => e.stopPropagation()}
        style={{
          width: "100%", maxWidth: 460, background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard,
          border: `1px solid ${theme.borderColor}`, padding: "1.25rem 1.4rem", display: "flex", flexDirection: "column", gap: 12,
        }}
      >
        <h3 style={{ margin: 0, fontSize: "1.15rem" }}>{emptyDialogTitle(p.mode, p.label)}</h3>
        <p className="empty-folder-text" style={{ margin: 0, lineHeight: 1.45, fontSize: 14 }}>
          {forGood ? (
            <>This permanently deletes {amount} and every folder inside, including anything the automatic cleanup was still holding on to. The Trash folder itself stays where it is.</>
          ) : (
            <>
              This moves {amount} and every folder inside to the Trash. Nothing is deleted yet — you can drag it back out until the Trash's own timer removes it. The{" "}
              {p.label.toLowerCase()} folder itself stays where it is.
            </>
          )}
        </p>
        {!!p.sortedItems && !forGood && (
          <p className="empty-folder-sorted" style={{ margin: 0, lineHeight: 1.45, fontSize: 14, color: theme.statusWarning }}>
            {sortedItemsText(p.sortedItems)}
          </p>
        )}
        <code
          className="empty-folder-path"
          style={{ display: "block", fontFamily: "monospace", fontSize: 12, background: theme.inputBg, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: "0.45rem 0.6rem", wordBreak: "break-all" }}
        >
          {p.path}
        </code>
        <b style={{ fontSize: 13, color: forGood ? theme.statusDanger : theme.tabInactive }}>
          {forGood ? "This cannot be undone — these files do not go to the system Trash." : "You can still recover these from the Trash folder afterwards."}
        </b>
        {p.error && (
          <div
            className="empty-folder-error"
            style={{
              whiteSpace: "pre-wrap", maxHeight: 140, overflowY: "auto", fontSize: 13, color: theme.statusDanger, background: "rgba(231, 76, 60, 0.12)",
              border: "1px solid rgba(231, 76, 60, 0.4)", borderRadius: theme.radiusSm, padding: "0.5rem 0.65rem",
            }}
          >
            {p.error}
          </div>
        )}
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 10, marginTop: 4 }}>
          <button type="button" className="empty-folder-cancel" disabled={p.busy} onClick={p.onCancel} style={{ ...button, background: theme.cardHover, color: theme.text, opacity: p.busy ? 0.6 : 1 }}>
            Cancel
          </button>
          <button
            type="button" className="empty-folder-confirm" disabled={p.busy} onClick={p.onConfirm}
            style={{ ...button, color: "#ffffff", background: forGood ? theme.statusDanger : theme.accent, opacity: p.busy ? 0.7 : 1 }}
          >
            {forGood ? (p.busy ? "Deleting…" : "Delete Everything") : p.busy ? "Moving…" : "Move to Trash"}
          </button>
        </div>
      </div>
    </div>
  );
}
