// Message search across every channel and conversation: a dialog near the top on the desktop, a
// full-screen panel on mobile. The query goes out 500 ms after the last change; a newer query
// cancels the one still pending.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { UNKNOWN_DATE, formatClockTime, initialsOf, participantsLabel, searchSnippet, unreadableTime } from "./chatText";
import { highlightTerms } from "./chatMarkup";
import * as api from "./syncApi";

export const SEARCH_DELAY_MS = 500;

const EXAMPLES: [string, string][] = [
  ["in:general", " — only that channel"],
  ["in:@robin", " — only that DM"],
  ["from:robin", " — only messages from them"],
];

export interface MessageSearchProps {
  theme: AppTheme;
  isMobile: boolean;
  userEmail: string;
  onClose(): void;
  // the chosen hit; the search has closed by then
  onOpen(hit: api.SearchResult): void;
}

export function SearchIcon({ color }: { color: string }) {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke={color} strokeWidth="2" strokeLinecap="round" aria-hidden="true">
      <circle cx="11" cy="11" r="7" />
      <path d="M20 20l-3.5-3.5" />
    </svg>
  );
}

const isAbort = (e: unknown) => e instanceof DOMException && e.name === "AbortError";

export default function MessageSearch({ theme, isMobile, userEmail, onClose, onOpen }: MessageSearchProps) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<api.SearchResult[]>([]);
  const [nextCursor, setNextCursor] = useState<string | null>(null);
  const [terms, setTerms] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  // the query the shown answer belongs to
  const [answered, setAnswered] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const pending = useRef<AbortController | null>(null);
  // each query has its own generation: a page of an older one is dropped
  const generation = useRef(0);
  const q = query.trim();
  const dialog = useDialogFocus({ onClose });

  useEffect(() => {
    field.current?.focus();
  }, []);

  useEffect(() => {
    const gen = ++generation.current;
    pending.current?.abort();
    pending.current = null;
    setLoadingMore(false);
    if (q === "") {
      setLoading(false);
      setResults([]);
      setNextCursor(null);
      setTerms([]);
      setAnswered(null);
      return;
    }
    setLoading(true);
    const timer = setTimeout(() => {
      const controller = new AbortController();
      pending.current = controller;
      api.searchMessages(userEmail, q, null, controller.signal).then(
        (page) => {
          if (generation.current !== gen) return;
          setResults(page.results);
          setNextCursor(page.nextCursor);
          setTerms(page.terms);
          setAnswered(q);
          setLoading(false);
        },
        (e: unknown) => {
          if (isAbort(e) || controller.signal.aborted) return;
          console.error("Search failed:", e);
          if (generation.current !== gen) return;
          setResults([]);
          setNextCursor(null);
          setAnswered(q);
          setLoading(false);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [q, userEmail]);

  useEffect(() => () => pending.current?.abort(), []);

  async function loadMore() {
    if (!nextCursor || loadingMore) return;
    const gen = generation.current;
    setLoadingMore(true);
    try {
      const page = await api.searchMessages(userEmail, q, nextCursor);
      if (generation.current !== gen) return;
      setResults((cur) => [...cur, ...page.results]);
      setNextCursor(page.nextCursor);
      setTerms(page.terms);
    } catch (e) {
      console.error("Failed to load more search results:", e);
    } finally {
      if (generation.current === gen) setLoadingMore(false);
    }
  }

  function choose(hit: api.SearchResult) {
    onClose();
    onOpen(hit);
  }

  const muted: CSSProperties = { color: theme.tabInactive, fontSize: 13 };
  const button: CSSProperties = {
    padding: "6px 14px", borderRadius: theme.radiusSm, border: `1px solid ${theme.borderColor}`, background: theme.cardBg, color: theme.text, cursor: "pointer", font: "inherit", fontSize: 13,
  };

  const body = (
    <div className="sync-search-results" style={{ flex: 1, overflowY: "auto", padding: "4px 0" }}>
      {q === "" && (
        <div className="sync-search-help" style={{ padding: "12px 16px", fontSize: 14 }}>
          <p style={{ margin: "0 0 8px" }}>Search messages across every channel and DM.</p>
          <ul style={{ margin: 0, paddingLeft: 18, ...muted }}>
            {EXAMPLES.map(([code, what]) => (
              <li key={code} style={{ margin: "4px 0" }}>
                <code style={{ color: theme.text, background: theme.inputBg, border: `1px solid ${theme.borderColor}`, borderRadius: 4, padding: "0 4px" }}>{code}</code>
                {what}
              </li>
            ))}
          </ul>
        </div>
      )}
      {q !== "" && loading && results.length === 0 && (
        <div className="sync-search-spinner" role="status" aria-label="Searching" style={{ display: "flex", justifyContent: "center", padding: 24 }}>
          <span style={{ width: 22, height: 22, border: `3px solid ${theme.borderColor}`, borderTopColor: theme.accent, borderRadius: "50%", animation: "spin 0.8s linear infinite" }} />
        </div>
      )}
      {q !== "" && !loading && answered === q && results.length === 0 && (
        <p className="sync-search-empty" style={{ ...muted, padding: "12px 16px", margin: 0 }}>No results for "{q}"</p>
      )}
      {q !== "" &&
        results.map((r) => (
          <button
            key={`${r.kind}-${r.messageId}`}
            type="button"
            className="sync-search-result"
            data-id={r.messageId}
            onClick={() => choose(r)}
            style={{ display: "flex", gap: 10, width: "100%", padding: "8px 16px", border: "none", background: "transparent", color: theme.text, textAlign: "left", cursor: "pointer", font: "inherit" }}
            onMouseEnter={(e) => (e.currentTarget.style.background = theme.cardHover)}
            onMouseLeave={(e) => (e.currentTarget.style.background = "transparent")}
          >
            <span style={{ width: 32, height: 32, borderRadius: "50%", background: theme.accent, color: "#fff", fontSize: 12, display: "inline-flex", alignItems: "center", justifyContent: "center", flexShrink: 0 }}>
              {initialsOf(r.senderName, "", r.senderEmail)}
            </span>
            <span style={{ flex: 1, minWidth: 0 }}>
              <span style={{ display: "flex", gap: 6, alignItems: "baseline", fontSize: 13 }}>
                <strong className="sync-search-sender">{r.senderName || r.senderEmail}</strong>
                <span className="sync-search-where" style={{ ...muted, fontSize: 12, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
                  {r.kind === "channel" ? `in #${r.channelName ?? ""}` : `DM: ${participantsLabel(r.otherParticipants ?? [])}`}
                </span>
                <span style={{ ...muted, fontSize: 12, marginLeft: "auto", flexShrink: 0 }}>{unreadableTime(r.createdAt) ? UNKNOWN_DATE : formatClockTime(r.createdAt)}</span>
              </span>
              <span className="sync-search-snippet" style={{ display: "block", fontSize: 14, marginTop: 2, wordBreak: "break-word" }}>
                {r.body ? highlightTerms(searchSnippet(r.body, terms), terms) : <em style={muted}>Sent a file</em>}
              </span>
            </span>
          </button>
        ))}
      {q !== "" && nextCursor && (
        <div style={{ display: "flex", justifyContent: "center", padding: 8 }}>
          <button type="button" className="sync-search-more" disabled={loadingMore} onClick={() => void loadMore()} style={{ ...button, opacity: loadingMore ? 0.6 : 1 }}>
            {loadingMore ? "Loading…" : "Load more"}
          </button>
        </div>
      )}
    </div>
  );

  const fieldRow = (
    <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "10px 12px", borderBottom: `1px solid ${theme.borderColor}` }}>
      {isMobile && (
        <button type="button" aria-label="Back" onClick={onClose} style={{ border: "none", background: "transparent", color: theme.text, fontSize: 20, cursor: "pointer", padding: "0 6px" }}>
          ←
        </button>
      )}
      <SearchIcon color={theme.tabInactive} />
      <input
        ref={field}
        className="sync-search-field"
        type="text"
        value={query}
        placeholder="Search messages…"
        aria-label="Search messages"
        onChange={(e) => setQuery(e.target.value)}
        style={{ flex: 1, minWidth: 0, font: "inherit", fontSize: 15, padding: "6px 8px", border: "none", outline: "none", background: "transparent", color: theme.text }}
      />
      {!isMobile && (
        <button type="button" title="Close" aria-label="Close" onClick={onClose} style={{ border: "none", background: "transparent", color: theme.tabInactive, fontSize: 18, cursor: "pointer" }}>
          ×
        </button>
      )}
    </div>
  );

  if (isMobile)
    return (
      <div ref={dialog} className="sync-search sync-search-panel" role="dialog" aria-modal="true" aria-label="Search messages" style={{ position: "fixed", inset: 0, zIndex: 50, display: "flex", flexDirection: "column", background: theme.bg, color: theme.text }}>
        {fieldRow}
        {body}
      </div>
    );
  return (
    <div className="sync-search-overlay" onClick={onClose} style={{ position: "fixed", inset: 0, zIndex: 50, background: theme.modalOverlay, display: "flex", justifyContent: "center", alignItems: "flex-start", paddingTop: "10vh" }}>
      <div
        ref={dialog}
        className="sync-search"
        role="dialog"
        aria-modal="true"
        aria-label="Search messages"
        onClick={(e) => e.stopPropagation()}
        style={{ width: 560, maxWidth: "90vw", maxHeight: "70vh", display: "flex", flexDirection: "column", background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard, border: `1px solid ${theme.borderColor}`, overflow: "hidden" }}
      >
        {fieldRow}
        {body}
      </div>
    </div>
  );
}

// The bar over a page around a search hit; it goes back to the newest messages.
export function JumpToLatestBar({ theme, onJump }: { theme: AppTheme; onJump(): void }) {
  return (
    <div className="sync-context-bar" style={{ display: "flex", justifyContent: "center", padding: "6px 12px", borderBottom: `1px solid ${theme.borderColor}`, background: theme.cardBg }}>
      <button
        type="button"
        className="sync-jump-latest"
        onClick={onJump}
        style={{ padding: "4px 14px", borderRadius: 14, border: "none", background: theme.accent, color: "#fff", cursor: "pointer", font: "inherit", fontSize: 13 }}
      >
        Jump to latest
      </button>
    </div>
  );
}
