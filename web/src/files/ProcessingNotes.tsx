// The target shoot's processing notes above the sorted board: draft state, Save, Copy, the text.
import type { AppTheme } from "../shared/theme";
import { buttonStyle } from "./shared/dialogStyles";
import { notesBar, notesButton, notesColumn, notesText, notesTitle, notesWarning } from "./tabStyles";

export interface ProcessingNotesProps {
  theme: AppTheme;
  notes: string;
  loading: boolean;
  hasDraft: boolean;
  saving: boolean;
  saved: boolean;
  copied: boolean;
  onType(text: string): void;
  onSave(): void;
  onCopy(): void;
}

export default function ProcessingNotes(p: ProcessingNotesProps) {
  const { theme } = p;
  const btn = (primary = false) => buttonStyle(theme, primary);
  return (
    <div style={notesColumn}>
      <div style={notesBar}>
        <strong style={notesTitle}>Processing Notes</strong>
        {p.hasDraft && <span style={notesWarning(theme)}>Unsaved Draft</span>}
        <button style={btn()} disabled={p.saving} onClick={p.onSave}>{p.saving ? "Saving..." : p.saved ? " Saved!" : " Save"}</button>
        <button style={notesButton(theme)} onClick={p.onCopy}>{p.copied ? "✓" : "Copy Notes"}</button>
      </div>
      <textarea
        aria-label="Processing notes"
        value={p.loading ? "Checking calendar for existing notes..." : p.notes}
        disabled={p.loading}
        placeholder="Type your processing request here..."
        onChange={(e) => p.onType(e.target.value)}
        style={notesText(theme)}
      />
    </div>
  );
}
