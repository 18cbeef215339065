// The search box: the whole calendar through the core, the loaded events when that fails.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../shared/bridge";
import type { CalendarTheme } from "./calendarTheme";

export const SEARCH_DEBOUNCE_MS = 500;
export const LOCAL_RESULTS_MAX = 15;

export interface SearchEvent {
  id: string;
  summary: string;
  date: string;
  time: string;
  location: string;
  description: string;
}

/** The loaded events whose title, address or description holds the query, slots included. */
export function localSearch<E extends Partial<SearchEvent>>(events: readonly E[], query: string): E[] {
  const q = query.toLowerCase();
  const hit = (v: unknown) => typeof v === "string" && v.toLowerCase().includes(q);
  return events.filter((e) => hit(e.summary) || hit(e.location) || hit(e.description)).slice(0, LOCAL_RESULTS_MAX);
}

export function useCalendarSearch<E extends Partial<SearchEvent>>(events: readonly E[]) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<E[]>([]);
  const [searching, setSearching] = useState(false);
  const eventsRef = useRef(events);
  eventsRef.current = events;
  const seq = useRef(0);

  useEffect(() => {
    if (query.trim() === "") {
      seq.current++;
      setResults([]);
      setSearching(false);
      return;
    }
    const t = setTimeout(async () => {
      // a sent search is never cancelled: the last one sent wins the list
      const mine = ++seq.current;
      setSearching(true);
      let found: E[];
      try {
        const answer = await invoke<E[] | null>("search_calendar_events", { query });
        found = Array.isArray(answer) ? answer : [];
      } catch (e) {
        console.warn("Backend search failed. Falling back to local week search.", e);
        found = localSearch(eventsRef.current, query);
      }
      if (mine !== seq.current) return;
      setResults(found);
      setSearching(false);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [query]);

  return { query, setQuery, results, searching };
}

interface Props<E> {
  theme: CalendarTheme;
  events: readonly E[];
  onPick(ev: E): void;
}

export default function CalendarSearch<E extends Partial<SearchEvent>>({ theme, events, onPick }: Props<E>) {
  const s = useCalendarSearch(events);
  const [open, setOpen] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const down = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t || boxRef.current?.contains(t) || t.closest?.(".calendar-modal-overlay")) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", down);
    return () => document.removeEventListener("mousedown", down);
  }, []);

  const showList = open && s.query.trim() !== "";
  return (
    <div ref={boxRef} className="calendar-search" style={{ position: "relative", flex: "1 1 220px", minWidth: 180, maxWidth: 420 }}>
      <input
        type="search"
        placeholder="Search calendar..."
        value={s.query}
        onFocus={() => setOpen(true)}
        onChange={(e) => {
          s.setQuery(e.target.value);
          setOpen(true);
        }}
        style={{
          width: "100%", boxSizing: "border-box", padding: "8px 30px 8px 12px", borderRadius: 999, border: `1px solid ${theme.calSearchBorder}`,
          background: theme.calSearchBg, color: theme.calSearchText, fontSize: "0.9rem",
        }}
      />
      {s.query !== "" && (
        <button type="button" aria-label="Clear search" className="calendar-search-clear"
          onClick={() => { s.setQuery(""); setOpen(false); }}
          style={{ position: "absolute", right: 8, top: "50%", transform: "translateY(-50%)", border: "none", background: "transparent", color: theme.calSearchPlaceholder, cursor: "pointer", padding: 2 }}>
          ×
        </button>
      )}
      {showList && (
        <div className="calendar-search-results" style={{
          position: "absolute", top: "calc(100% + 6px)", left: 0, right: 0, zIndex: 50, maxHeight: 360, overflowY: "auto",
          background: theme.calModalBg, color: theme.calModalText, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, boxShadow: theme.shadowCard,
        }}>
          {s.results.length === 0 ? (
            <div style={{ padding: 12, fontSize: "0.85rem", color: theme.tabInactive }}>{s.searching ? "Searching calendar..." : "No matching events found."}</div>
          ) : (
            s.results.map((ev, i) => (
              <button key={String(ev.id ?? i)} type="button" className="calendar-search-result"
                onClick={() => { setOpen(false); onPick(ev); }}
                style={{ display: "block", width: "100%", textAlign: "left", padding: "10px 12px", border: "none", borderBottom: `1px solid ${theme.borderColor}`, background: "transparent", color: "inherit", cursor: "pointer", borderRadius: 0 }}>
                <div style={{ fontWeight: 600, fontSize: "0.9rem" }}>{ev.summary}</div>
                <div className="calendar-search-when" style={{ fontSize: "0.8rem", color: theme.calModalText }}>{(ev.date ?? "") + " @ " + (ev.time ?? "")}</div>
                {ev.location && <div style={{ fontSize: "0.8rem", color: theme.tabInactive }}>{ev.location}</div>}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
