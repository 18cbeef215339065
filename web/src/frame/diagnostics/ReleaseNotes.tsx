// The release-notes viewer: every change log, searchable, newest open.
import { useEffect, useMemo, useState } from "react";
import { useDialogFocus } from "../../shared/dialogFocus";
import { defaultOpenVersions, filterChangeLogs, markMatches, type ChangeLog, type NotesTheme } from "./changelog";

function Marked({ text, query }: { text: string; query: string }) {
  return (
    <>
      {markMatches(text, query).map((p, i) =>
        p.hit ? (
          <mark key={i} style={{ background: "#f1c40f", color: "black" }}>
            {p.text}
          </mark>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

export function ReleaseNotes({ logs, onClose, theme }: { logs: ChangeLog[]; onClose: () => void; theme: NotesTheme }) {
  const [query, setQuery] = useState("");
  const shown = useMemo(() => filterChangeLogs(logs, query), [logs, query]);
  const [open, setOpen] = useState<Set<string>>(() => defaultOpenVersions(logs, shown, query));
  useEffect(() => setOpen(defaultOpenVersions(logs, shown, query)), [logs, shown, query]);
  const toggle = (v: string) =>
    setOpen((prev) => {
      const next = new Set(prev);
      if (next.has(v)) next.delete(v);
      else next.add(v);
      return next;
    });
  const searching = query.trim() !== "";
  const dialog = useDialogFocus({ onClose });

  return (
    <div
      className="release-notes-overlay"
      onClick={onClose}
      style={{
        position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", zIndex: 2000,
        display: "flex", alignItems: "center", justifyContent: "center",
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label="Release Notes"
        onClick={(e) => e.stopPropagation()}
        style={{
          background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard,
          border: `1px solid ${theme.borderColor}`, width: "90%", maxWidth: 650, maxHeight: "85vh",
          display: "flex", flexDirection: "column", overflow: "hidden",
        }}
      >
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "14px 18px" }}>
          <h2 style={{ margin: 0, color: theme.accent, fontSize: "1.2rem" }}>Release Notes</h2>
          <button aria-label="Close" onClick={onClose} style={{ background: "none", border: "none", fontSize: 22, color: theme.text }}>
            ×
          </button>
        </div>
        <div style={{ padding: "0 18px 10px" }}>
          <input
            type="text"
            value={query}
            placeholder="Search versions or changes..."
            onChange={(e) => setQuery(e.target.value)}
            style={{ width: "100%", padding: 8, borderRadius: 8, border: `1px solid ${theme.borderColor}`, background: theme.bg, color: theme.text }}
          />
        </div>
        <div style={{ overflowY: "auto", padding: "0 18px 18px" }}>
          {shown.length === 0 ? (
            <p style={{ opacity: 0.7 }}>{searching ? "No matching change logs found." : "No change logs available."}</p>
          ) : (
            shown.map((log) => {
              const isOpen = open.has(log.version);
              return (
                <div key={log.version} className="release-notes-entry" style={{ marginBottom: 8, border: `1px solid ${theme.borderColor}`, borderRadius: 8 }}>
                  <button
                    onClick={() => toggle(log.version)}
                    aria-expanded={isOpen}
                    style={{
                      width: "100%", display: "flex", justifyContent: "space-between", alignItems: "center",
                      background: isOpen ? theme.cardHover : "transparent", color: theme.accent, border: "none",
                      padding: "10px 12px", fontWeight: 600, textAlign: "left",
                    }}
                  >
                    <span>
                      Version <Marked text={log.version} query={query} />
                    </span>
                    <span style={{ display: "inline-block", transform: isOpen ? "rotate(180deg)" : "none", transition: "transform 0.2s" }}>
                      ▾
                    </span>
                  </button>
                  {isOpen && (
                    <pre style={{ margin: 0, padding: 12, whiteSpace: "pre-wrap", wordBreak: "break-word", background: theme.bg, fontFamily: "inherit" }}>
                      <Marked text={log.content} query={query} />
                    </pre>
                  )}
                </div>
              );
            })
          )}
        </div>
      </div>
    </div>
  );
}
