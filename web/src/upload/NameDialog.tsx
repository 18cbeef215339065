// The name asked for a rename or a new folder.
import { useEffect, useRef, useState } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import { todayDateFolder } from "../shared/shootNaming";
import type { AppTheme } from "../shared/theme";
import PaneIcon from "./paneIcons";

export interface NameDialogProps {
  isOpen: boolean;
  onClose(): void;
  onConfirm(name: string): void;
  title: string;
  initialValue: string;
  buttonLabel: string;
  theme: AppTheme;
  isSmallScreen?: boolean;
  mode: "rename" | "newfolder";
}

export default function NameDialog(props: NameDialogProps) {
  const { isOpen, initialValue, theme } = props;
  const [value, setValue] = useState(initialValue);
  const field = useRef<HTMLInputElement>(null);
  // One confirm per opening: a held Enter must not rename a name that no longer exists.
  const confirmed = useRef(false);

  useEffect(() => {
    if (!isOpen) return;
    confirmed.current = false;
    setValue(initialValue);
    field.current?.focus();
  }, [isOpen, initialValue]);

  const dialog = useDialogFocus({ open: isOpen, onClose: props.onClose });
  if (!isOpen) return null;

  const confirm = (name: string) => {
    if (confirmed.current) return;
    confirmed.current = true;
    props.onConfirm(name);
    props.onClose();
  };

  return (
    <div className="upload-dialog-backdrop" style={{ background: theme.modalOverlay }}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={props.title}
        className="upload-dialog"
        style={{ background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard, border: `1px solid ${theme.borderColor}` }}
      >
        <h3>{props.title}</h3>
        <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
          <input
            ref={field}
            type="text"
            value={value}
            aria-label="Name"
            spellCheck={false}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                confirm(value);
              }
            }}
            style={props.isSmallScreen ? { fontSize: 16 } : undefined}
          />
          {props.mode === "newfolder" && (
            <button type="button" title="Create folder with today's date" aria-label="Create folder with today's date" onClick={() => confirm(todayDateFolder())} style={{ padding: "7px 9px", display: "inline-flex" }}>
              <PaneIcon name="calendar" />
            </button>
          )}
        </div>
        <div className="upload-dialog-buttons">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="btn-action btn-primary" onClick={() => confirm(value)}>
            {props.buttonLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
