// The target shoot's processing notes above the sorted board: draft state, Save, Copy, the text.
import type { AppTheme } from "../shared/theme";
import { buttonStyle } from "./shared/SortDialogs";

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
    <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" }}>
        <strong style={{ flex: "1 0 auto", whiteSpace: "nowrap", fontSize: 14 }}>Processing Notes</strong>
        {p.hasDraft && <span style={{ fontSize: 11, color: theme.statusWarning }}>Unsaved Draft</span>}
        <button style={btn()} disabled={p.saving} onClick={p.onSave}>{p.saving ? "Saving..." : p.saved ? " Saved!" : " Save"}</button>
        <button style={{ ...btn(), whiteSpace: "nowrap" }} onClick={p.onCopy}>{p.copied ? "✓" : "Copy Notes"}</button>
      </div>
      <textarea
        aria-label="Processing notes"
        value={p.loading ? "Checking calendar for existing notes..." : p.notes}
        disabled={p.loading}
        placeholder="Type your processing request here..."
        onChange={(e) => p.onType(e.target.value)}
        style={{ minHeight: 100, background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: 8, fontFamily: "inherit", fontSize: 13 }}
      />
    </div>
  );
}
