// The question asked before entries are deleted for good.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";

export interface DeleteConfirmProps {
  isOpen: boolean;
  onClose(): void;
  onConfirm(): void;
  count: number;
  // the one entry's name, when one is deleted
  name?: string;
  context: "Local Storage" | "Remote Server";
  theme: AppTheme;
}

export default function DeleteConfirm({ isOpen, onClose, onConfirm, count, name, context, theme }: DeleteConfirmProps) {
  const dialog = useDialogFocus({ open: isOpen, onClose });
  if (!isOpen) return null;
  const title = count === 1 && name ? `Delete ${name}?` : `Delete ${count} item${count > 1 ? "s" : ""}?`;
  return (
    <div className="upload-dialog-backdrop" style={{ background: theme.modalOverlay }}>
      <div
        ref={dialog}
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="upload-dialog"
        style={{ background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard, border: `1px solid ${theme.borderColor}` }}
      >
        <h3>{title}</h3>
        <p style={{ margin: 0, color: theme.text, lineHeight: 1.4 }}>{`Permanently delete from ${context}? This cannot be undone.`}</p>
        <div className="upload-dialog-buttons">
          <button type="button" onClick={onClose} autoFocus>
            Cancel
          </button>
          <button
            type="button"
            className="btn-action btn-danger"
            onClick={() => {
              onConfirm();
              onClose();
            }}
          >
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
