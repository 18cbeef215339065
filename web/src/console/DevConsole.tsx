// The developer console: the captured entries live, with filters, follow mode, copy, clear and a
// small command line.
import { copyText } from "../shared/clipboard";
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent } from "react";
import {
  clearConsoleHistory,
  countRestoredConsoleEntries,
  formatConsoleLog,
  getConsoleEntries,
  getDroppedConsoleCount,
  subscribeConsole,
  type ConsoleEntry,
  type ConsoleLevel,
} from "../shared/consoleCapture";
import { defaultConsoleEnv, runConsoleCommand, type ConsoleEnv } from "./commands";

export const consoleFilters: { key: "all" | Exclude<ConsoleLevel, "system">; label: string }[] = [
  { key: "all", label: "All" },
  { key: "error", label: "Errors" },
  { key: "warn", label: "Warnings" },
  { key: "info", label: "Info" },
  { key: "log", label: "Logs" },
  { key: "debug", label: "Debug" },
];

export const consoleLevelColors: Record<ConsoleLevel, string> = {
  log: "#c9d1d9", info: "#58a6ff", warn: "#e3b341", error: "#ff6b6b", debug: "#a371f7", system: "#3fb950",
};
const C = { bg: "#0d1117", panel: "#161b22", border: "#30363d", text: "#c9d1d9", muted: "#8b949e", restored: "#6e7681" };
const HISTORY_MAX = 50;

const two = (n: number) => String(n).padStart(2, "0");
export function formatConsoleTime(ts: number, now = new Date()): string {
  const d = new Date(ts);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today ? time : `${two(d.getMonth() + 1)}-${two(d.getDate())} ${time}`;
}

export function filterConsoleEntries(entries: readonly ConsoleEntry[], filter: string, text: string): ConsoleEntry[] {
  const q = text.trim().toLowerCase();
  return entries.filter((e) => {
    if (filter !== "all" && !(filter === "log" ? e.level === "log" || e.level === "system" : e.level === filter)) return false;
    if (!q) return true;
    return e.text.toLowerCase().includes(q) || (e.detail ?? "").toLowerCase().includes(q);
  });
}

const canOpen = (e: ConsoleEntry) => (e.detail !== undefined && e.detail !== e.text) || e.text.includes("\n");
const startsOpen = (e: ConsoleEntry) => e.level === "system" && e.text.includes("\n");

export function DevConsole({ theme, isMobile, env }: { theme?: { accent?: string; radiusLg?: string }; isMobile?: boolean; env?: ConsoleEnv }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeConsole(redraw), []);
  const cmdEnv = useMemo(() => env ?? defaultConsoleEnv(), [env]);
  const accent = theme?.accent || "#58a6ff";
  const [filter, setFilter] = useState<string>("all");
  const [query, setQuery] = useState("");
  const [follow, setFollow] = useState(true);
  const [toggled, setToggled] = useState<Set<number>>(new Set());
  const [copied, setCopied] = useState(false);
  const [line, setLine] = useState("");
  const [history, setHistory] = useState<string[]>([]);
  const [pos, setPos] = useState(-1);
  const listRef = useRef<HTMLDivElement>(null);

  const entries = getConsoleEntries();
  const shown = filterConsoleEntries(entries, filter, query);
  const restored = countRestoredConsoleEntries();
  const dropped = getDroppedConsoleCount();
  const lastRepeat = shown.length ? shown[shown.length - 1].repeat : 0;

  useLayoutEffect(() => {
    if (follow && listRef.current) listRef.current.scrollTop = listRef.current.scrollHeight;
  }, [follow, shown.length, lastRepeat]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1800);
    return () => clearTimeout(t);
  }, [copied]);

  const run = () => {
    const text = line.trim();
    if (!text) return;
    setHistory((h) => (h[h.length - 1] === text ? h : [...h, text].slice(-HISTORY_MAX)));
    setPos(-1);
    setLine("");
    void runConsoleCommand(text, cmdEnv);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      run();
    } else if (e.key === "ArrowUp" && history.length) {
      e.preventDefault();
      const next = pos === -1 ? history.length - 1 : Math.max(0, pos - 1);
      setPos(next);
      setLine(history[next]);
    } else if (e.key === "ArrowDown" && history.length) {
      e.preventDefault();
      if (pos === -1) return;
      if (pos + 1 >= history.length) {
        setPos(-1);
        setLine("");
      } else {
        setPos(pos + 1);
        setLine(history[pos + 1]);
      }
    }
  };

  const copy = async () => {
    await copyText(formatConsoleLog(shown));
    setCopied(true);
  };

  const fs = isMobile ? 14 : 12;
  const btn = { background: "transparent", border: `1px solid ${C.border}`, color: C.text, borderRadius: 6, padding: "3px 10px", fontSize: fs, fontFamily: "inherit" };
  let counts = `${shown.length} / ${entries.length}`;
  if (restored) counts += ` · ${restored} from earlier runs`;
  if (dropped) counts += ` · ${dropped} dropped`;

  return (
    <div
      id="dev-console"
      style={{
        background: C.bg, color: C.text, fontFamily: "'SF Mono', Menlo, Consolas, monospace", fontSize: fs,
        borderRadius: theme?.radiusLg || "8px", border: `1px solid ${C.border}`, display: "flex", flexDirection: "column",
        height: "100%", minHeight: 360, overflow: "hidden",
      }}
    >
      <div style={{ background: C.panel, borderBottom: `1px solid ${C.border}`, padding: isMobile ? 10 : 8 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <strong>⌨ Console</strong>
          <span className="console-counts" style={{ color: C.muted }}>{counts}</span>
          <span style={{ flex: 1 }} />
          {!follow && (
            <button style={{ ...btn, color: accent }} onClick={() => setFollow(true)}>
              Follow
            </button>
          )}
          <button style={btn} title="Copy the visible log to the clipboard" onClick={() => void copy()}>
            {copied ? <span style={{ color: "#3fb950" }}>✓ Copied</span> : "Copy"}
          </button>
          <button
            style={{ ...btn, color: "#ff6b6b", borderColor: "#5c2b2b" }}
            title="Clear the buffer and the saved history"
            onClick={() => {
              clearConsoleHistory();
              setToggled(new Set());
            }}
          >
            Clear
          </button>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 6, marginTop: 8, flexWrap: "wrap" }}>
          {consoleFilters.map((f) => {
            const active = f.key === filter;
            const colour = f.key === "all" ? accent : consoleLevelColors[f.key];
            return (
              <button
                key={f.key}
                className="console-chip"
                onClick={() => setFilter(f.key)}
                style={{
                  ...btn, borderRadius: 999, fontWeight: active ? 700 : 400, color: active ? colour : C.muted,
                  borderColor: active ? colour : "transparent", background: active ? colour + "21" : "transparent",
                }}
              >
                {f.label}
              </button>
            );
          })}
          <span style={{ position: "relative", flex: 1, minWidth: 140, display: "flex", alignItems: "center" }}>
            <span style={{ position: "absolute", left: 6, color: C.muted }}>🔍</span>
            <input
              className="console-filter"
              value={query}
              placeholder="Filter messages..."
              onChange={(e) => setQuery(e.target.value)}
              style={{ width: "100%", padding: "4px 24px", background: C.bg, color: C.text, border: `1px solid ${C.border}`, borderRadius: 6, fontFamily: "inherit", fontSize: fs }}
            />
            {query && (
              <button aria-label="Clear filter" onClick={() => setQuery("")} style={{ position: "absolute", right: 4, background: "none", border: "none", color: C.muted, padding: 0 }}>
                ×
              </button>
            )}
          </span>
        </div>
      </div>
      <div
        ref={listRef}
        className="console-list"
        // scrolled by keys too, though it may hold nothing focusable
        tabIndex={0}
        role="log"
        aria-label="Console messages"
        onScroll={(e) => {
          const el = e.currentTarget;
          setFollow(el.scrollHeight - el.scrollTop - el.clientHeight < 40);
        }}
        style={{ flex: 1, overflowY: "auto", padding: "4px 0" }}
      >
        {entries.length === 0 ? (
          <p style={{ color: C.muted, padding: 12 }}>No messages captured yet. Use the app, then come back — or type "test" below.</p>
        ) : shown.length === 0 ? (
          <p style={{ color: C.muted, padding: 12 }}>No messages match this filter.</p>
        ) : (
          shown.map((e) => {
            const openable = canOpen(e);
            const open = openable && startsOpen(e) !== toggled.has(e.id);
            const colour = consoleLevelColors[e.level] ?? C.text;
            const text = open || !e.text.includes("\n") ? e.text : e.text.split("\n")[0] + " …";
            return (
              <div
                key={e.id}
                className={`console-row console-${e.level}`}
                onClick={() => {
                  if (!openable) return;
                  setToggled((t) => {
                    const n = new Set(t);
                    if (n.has(e.id)) n.delete(e.id);
                    else n.add(e.id);
                    return n;
                  });
                }}
                style={{
                  display: "flex", gap: 8, padding: "3px 8px", cursor: openable ? "pointer" : "default",
                  borderLeft: e.level === "log" ? "3px solid transparent" : `3px solid ${colour}`,
                  background: e.level === "error" ? "rgba(255,107,107,0.06)" : e.level === "warn" ? "rgba(227,179,65,0.05)" : "transparent",
                }}
              >
                <span style={{ color: e.restored ? C.restored : C.muted, whiteSpace: "nowrap" }}>{formatConsoleTime(e.ts)}</span>
                <span style={{ width: 10, display: "inline-block", transform: open ? "rotate(90deg)" : "none", color: C.muted }}>{openable ? "›" : ""}</span>
                <div style={{ flex: 1, minWidth: 0 }}>
                  <div className="console-text" style={{ color: colour, whiteSpace: "pre-wrap", wordBreak: "break-word" }}>{text}</div>
                  {open && e.detail !== undefined && e.detail !== e.text && (
                    <pre style={{ background: C.panel, color: C.muted, margin: "4px 0", padding: 6, whiteSpace: "pre-wrap", fontFamily: "inherit" }}>{e.detail}</pre>
                  )}
                </div>
                {e.repeat > 1 && (
                  <span style={{ background: C.panel, color: C.muted, borderRadius: 999, padding: "0 6px", height: "fit-content" }}>×{e.repeat}</span>
                )}
              </div>
            );
          })
        )}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 8, background: C.panel, borderTop: `1px solid ${C.border}`, padding: isMobile ? 10 : 6 }}>
        <span style={{ color: "#3fb950" }}>&gt;</span>
        <input
          className="console-input"
          value={line}
          placeholder='Type "help" for commands'
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(e) => setLine(e.target.value)}
          onKeyDown={onKey}
          style={{ flex: 1, background: "transparent", border: "none", color: C.text, fontFamily: "inherit", fontSize: isMobile ? 16 : fs }}
        />
        <button className="console-run" disabled={line.trim() === ""} onClick={run} style={{ ...btn, opacity: line.trim() === "" ? 0.4 : 1 }}>
          Run
        </button>
      </div>
    </div>
  );
}

export default DevConsole;
