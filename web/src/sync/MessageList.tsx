// The open thread's messages: day and "New" dividers, joined runs, reactions and the message
// actions (react, copy, edit, delete).
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type CSSProperties } from "react";
import { measureElement, useVirtualizer } from "@tanstack/react-virtual";
import type { AppTheme } from "../shared/theme";
import { DeleteMessageDialog, MessageRow, useMessageActions } from "./MessageRow";
import RowBoundary from "../shared/RowBoundary";
import { messageRows, type Message, type Row } from "./threadLogic";
import type { SyncState } from "./useSyncState";
import { RowSizeGuess, rowKind } from "./rowSizes";

const NEW_DIVIDER = "#e01e5a";
const NEAR_BOTTOM_PX = 80;
const OLDER_AT_PX = 120;

const isHighlighted = (row: Row | undefined, id: number | null) => id !== null && row?.kind === "message" && row.message.id === id;

// The jumped-to message stands out for a moment, then fades back.
export function highlightStyle(theme: AppTheme, on: boolean): CSSProperties {
  return { background: on ? `${theme.highlight}33` : "transparent", borderRadius: 6, transition: "background-color 600ms ease-out" };
}

export interface MessageListProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  userName: { first: string; last: string };
  isMobile: boolean;
}

export default function MessageList({ theme, state, userEmail, userName, isMobile }: MessageListProps) {
  const { thread, messages, newMarker, knownNames, people, isAdmin, openReplies } = state;
  const actions = useMessageActions(state, userEmail, userName);
  const { editing } = actions;
  const list = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ height: number; top: number } | null>(null);
  const lastCount = useRef(0);
  const nearBottom = useRef(true);
  // where the last scroll left the view: a move up that leaves more below it is the user's
  const lastView = useRef({ top: 0, below: 0 });
  const inChannel = thread?.kind === "channel";
  // Scrolling draws the list on every frame: the rows are built again only when the messages,
  // the "New" mark or the day ("Today", "Yesterday") change.
  const today = new Date().toDateString();
  const rows = useMemo(() => messageRows(messages, newMarker), [messages, newMarker, today]);
  const lastTotal = useRef(0);
  const [sizes] = useState(() => new RowSizeGuess());
  // a new key function makes the virtualizer place every row again
  const getItemKey = useCallback((i: number) => rows[i]?.key ?? i, [rows]);
  // Only the rows near the view are drawn: a thread can hold thousands of messages.
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => list.current,
    estimateSize: (i) => sizes.guess(rowKind(rows[i])),
    measureElement: (el, entry, v) => {
      const size = measureElement(el, entry, v);
      sizes.learn(rowKind(rows[v.indexFromElement(el)]), size);
      return size;
    },
    getItemKey,
    overscan: 5,
    onChange: (v) => {
      // rows that grow (an image finished loading) keep a view at the bottom there
      const total = v.getTotalSize();
      if (total !== lastTotal.current && nearBottom.current && !anchor.current && list.current) list.current.scrollTop = list.current.scrollHeight;
      lastTotal.current = total;
    },
  });

  // A jump to a message (a search hit) puts it in the middle of the view, once per jump.
  const centred = useRef(0);
  const jumpAt = state.highlight && centred.current !== state.highlight.seq ? rows.findIndex((r) => r.kind === "message" && r.message.id === state.highlight!.id) : -1;

  // New rows: keep the view where it was after an older page, else follow the bottom.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    if (jumpAt >= 0 && state.highlight) {
      centred.current = state.highlight.seq;
      // rows growing while they are measured must not pull the view to the bottom
      nearBottom.current = false;
      const centre = () => virtualizer.scrollToIndex(jumpAt, { align: "center" });
      centre();
      // late layout, as for the bottom
      requestAnimationFrame(centre);
      setTimeout(centre, 280);
    } else if (anchor.current) {
      el.scrollTop = virtualizer.getTotalSize() - anchor.current.height + anchor.current.top;
      anchor.current = null;
    } else if (messages.length !== lastCount.current && (nearBottom.current || lastCount.current === 0)) {
      const first = lastCount.current === 0;
      el.scrollTop = el.scrollHeight;
      // late layout: again on the next frame and a little later, unless the user has left the bottom
      if (first) {
        const again = () => {
          if (nearBottom.current) el.scrollTop = el.scrollHeight;
        };
        requestAnimationFrame(again);
        setTimeout(again, 280);
      }
    }
    lastCount.current = messages.length;
  }, [messages, virtualizer, jumpAt, state.highlight]);

  useLayoutEffect(() => {
    lastCount.current = 0;
    nearBottom.current = true;
    lastView.current = { top: 0, below: 0 };
  }, [thread]);

  function onScroll() {
    const el = list.current;
    if (!el) return;
    const below = el.scrollHeight - el.scrollTop - el.clientHeight;
    // A key, wheel or drag up leaves the bottom from its first step on, so that neither the late
    // jumps nor a row measured on the way pull the view back. Content shrinking under the view
    // moves it up too, but leaves no more below it.
    const leaving = el.scrollTop < lastView.current.top - 0.5 && below > lastView.current.below + 0.5;
    lastView.current = { top: el.scrollTop, below };
    nearBottom.current = below < NEAR_BOTTOM_PX && !leaving;
    if (el.scrollTop < OLDER_AT_PX && state.hasMore && !state.loadingOlder) {
      anchor.current = { height: virtualizer.getTotalSize(), top: el.scrollTop };
      void state.loadOlder().then((grew) => {
        if (!grew) anchor.current = null;
      });
    }
  }

  const small: CSSProperties = { fontSize: 12, opacity: 0.7 };

  function renderRow(row: Row) {
    if (row.kind === "day")
      return <div className="sync-day-divider" style={{ ...small, textAlign: "center", padding: "12px 0 4px", fontWeight: 600 }}>{row.label}</div>;
    if (row.kind === "new")
      return <div className="sync-new-divider" style={{ color: NEW_DIVIDER, borderTop: `1px solid ${NEW_DIVIDER}`, fontSize: 12, textAlign: "right", margin: "6px 0" }}>New</div>;
    return (
      <RowBoundary what="message">
        <MessageRow message={row.message} joined={row.joined} theme={theme} userEmail={userEmail} knownNames={knownNames} isMobile={isMobile} actions={actions} mode="list" onReplies={openReplies} />
      </RowBoundary>
    );
  }

  // A drawn row is reused while its message and everything it shows are unchanged, so scrolling
  // only draws the rows that come into view.
  const namesKey = knownNames.join("\n");
  const drawCtx = useMemo(
    () => ({ theme, userEmail, namesKey, people, inChannel, isAdmin, isMobile, first: userName.first, last: userName.last, thread }),
    [theme, userEmail, namesKey, people, inChannel, isAdmin, isMobile, userName.first, userName.last, thread],
  );
  const drawn = useRef(new WeakMap<Message, { joined: boolean; ctx: object; el: ReactNode }>());
  function drawRow(row: Row): ReactNode {
    if (row.kind !== "message" || editing?.id === row.message.id) return renderRow(row);
    const hit = drawn.current.get(row.message);
    if (hit && hit.joined === row.joined && hit.ctx === drawCtx) return hit.el;
    const el = renderRow(row);
    drawn.current.set(row.message, { joined: row.joined, ctx: drawCtx, el });
    return el;
  }

  return (
    // Focusable so the arrow and page keys scroll it without a mouse.
    <div ref={list} className="sync-message-list" tabIndex={0} role="region" aria-label="Messages" onScroll={onScroll} style={{ flex: 1, overflowY: "auto", padding: "8px 12px" }}>
      {!state.hasMore && !state.loading && messages.length > 0 && <div className="sync-beginning" style={{ ...small, textAlign: "center", margin: 8 }}>Beginning of conversation</div>}
      {state.loadingOlder && <div className="sync-older-spinner" style={{ ...small, textAlign: "center" }}>…</div>}
      {state.loading && <div className="sync-spinner" style={{ textAlign: "center", margin: 16 }}>Loading…</div>}
      {state.loadFailed && <div className="sync-load-error" style={{ textAlign: "center", margin: 16 }}>Couldn't load this conversation — check your connection.</div>}
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {/* contained: a row coming into view is laid out on its own, not with the rows around it */}
        {virtualizer.getVirtualItems().map((v) => (
          <div key={v.key} data-index={v.index} ref={virtualizer.measureElement} className={isHighlighted(rows[v.index], state.highlightId) ? "sync-highlight" : undefined} style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)`, contain: "layout style", ...highlightStyle(theme, isHighlighted(rows[v.index], state.highlightId)) }}>
            {drawRow(rows[v.index])}
          </div>
        ))}
      </div>
      <DeleteMessageDialog theme={theme} actions={actions} />
    </div>
  );
}
