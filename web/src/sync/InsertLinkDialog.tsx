// "Insert Link": the text to show and the address, for the composer's remembered selection.
import { useState, type KeyboardEvent } from "react";
import type { AppTheme } from "../shared/theme";
import SyncDialog, { fieldStyle } from "./SyncDialog";

interface InsertLinkDialogProps {
  theme: AppTheme;
  selectedText: string;
  onCancel(): void;
  onInsert(display: string, link: string): void;
}

export default function InsertLinkDialog({ theme, selectedText, onCancel, onInsert }: InsertLinkDialogProps) {
  const [display, setDisplay] = useState(selectedText);
  const [link, setLink] = useState("");
  const ready = link.trim() !== "";
  const insert = () => ready && onInsert(display, link);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    insert();
  };
  const label = { display: "block", fontSize: 13, fontWeight: 600, margin: "10px 0 4px" } as const;
  return (
    <SyncDialog theme={theme} title="Insert Link" onClose={onCancel} className="sync-insert-link">
      <label>
        <span style={label}>Text to display</span>
        <input className="sync-link-text" placeholder="(optional)" value={display} onChange={(e) => setDisplay(e.target.value)} onKeyDown={onKey} style={fieldStyle(theme)} />
      </label>
      <label>
        <span style={label}>Link</span>
        <input className="sync-link-url" placeholder="https://example.com" value={link} autoFocus onChange={(e) => setLink(e.target.value)} onKeyDown={onKey} style={fieldStyle(theme)} />
      </label>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 16 }}>
        <button type="button" onClick={onCancel} style={{ padding: "7px 14px" }}>
          Cancel
        </button>
        <button type="button" className="sync-link-insert btn-action btn-primary" disabled={!ready} onClick={insert} style={{ padding: "7px 14px" }}>
          Insert
        </button>
      </div>
    </SyncDialog>
  );
}
