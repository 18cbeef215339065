// The open thread's messages: day and "New" dividers, joined runs, reactions and the message
// actions (react, copy, edit, delete).
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode, type CSSProperties, type KeyboardEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { AppTheme } from "../shared/theme";
import { formatClockTime, formatListTime, initialsOf, personName, type Person } from "./chatText";
import { renderMessageBody } from "./chatMarkup";
import { MessageAttachments } from "./attachmentView";
import { MessageLinkPreviews } from "./LinkPreviewCard";
import * as api from "./syncApi";
import { refusalText } from "./syncApi";
import { ConfirmDialog } from "./SyncDialog";
import { canModify, messageRows, type Message, type Row } from "./threadLogic";
import type { SyncState } from "./useSyncState";

const QUICK_REACTIONS = ["👍", "❤️", "😂", "🎉", "👀", "✅"];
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
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<Message | null>(null);
  const [pickerFor, setPickerFor] = useState<number | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ height: number; top: number } | null>(null);
  const lastCount = useRef(0);
  const nearBottom = useRef(true);
  const inChannel = thread?.kind === "channel";
  const rows = messageRows(messages, newMarker);
  const lastTotal = useRef(0);
  // Only the rows near the view are drawn: a thread can hold thousands of messages.
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => list.current,
    estimateSize: (i) => (rows[i]?.kind === "message" ? ((rows[i] as { joined: boolean }).joined ? 24 : 58) : 28),
    getItemKey: (i) => rows[i]?.key ?? i,
    overscan: 10,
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
      // late layout: again on the next frame and a little later
      if (first) {
        requestAnimationFrame(() => (el.scrollTop = el.scrollHeight));
        setTimeout(() => (el.scrollTop = el.scrollHeight), 280);
      }
    }
    lastCount.current = messages.length;
  }, [messages, virtualizer, jumpAt, state.highlight]);

  useLayoutEffect(() => {
    lastCount.current = 0;
    nearBottom.current = true;
  }, [thread]);

  function onScroll() {
    const el = list.current;
    if (!el) return;
    nearBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_BOTTOM_PX;
    if (el.scrollTop < OLDER_AT_PX && state.hasMore && !state.loadingOlder) {
      anchor.current = { height: virtualizer.getTotalSize(), top: el.scrollTop };
      void state.loadOlder().then((grew) => {
        if (!grew) anchor.current = null;
      });
    }
  }

  function sender(email: string): { name: string; initials: string } {
    if (email === userEmail) return { name: personName({ email, firstName: userName.first, lastName: userName.last }), initials: initialsOf(userName.first, userName.last, email) };
    const p: Person | undefined = people.find((x) => x.email === email);
    return p ? { name: personName(p), initials: initialsOf(p.firstName, p.lastName, p.email) } : { name: email, initials: initialsOf("", "", email) };
  }

  async function reactTo(m: Message, emoji: string) {
    if (!thread) return;
    setPickerFor(null);
    try {
      const answer = await api.react(thread.kind, m.id, userEmail, emoji);
      state.patch(m.id, { reactions: answer.reactions });
    } catch (e) {
      console.error("Failed to react to message:", refusalText(e));
    }
  }

  async function saveEdit() {
    if (!editing || !thread) return;
    const body = editing.text.trim();
    if (body === "") return;
    const id = editing.id;
    try {
      const answer = await api.editMessage(thread.kind, id, userEmail, body);
      state.patch(id, { body, editedAt: answer.editedAt });
    } catch (e) {
      console.error("Failed to edit message:", e);
    } finally {
      setEditing(null);
    }
  }

  async function doDelete(m: Message) {
    setConfirmDelete(null);
    if (!thread) return;
    try {
      const answer = await api.deleteMessage(thread.kind, m.id, userEmail);
      state.patch(m.id, { body: "", deletedAt: answer.deletedAt });
    } catch (e) {
      console.error("Failed to delete message:", e);
    }
  }

  function copyText(m: Message) {
    navigator.clipboard.writeText(m.body).catch((e) => console.error("Failed to copy message text:", e));
  }

  function editKeys(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (e.key === "Escape") setEditing(null);
    else if (!isMobile && e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void saveEdit();
    }
  }

  const small: CSSProperties = { fontSize: 12, opacity: 0.7 };

  function renderRow(row: Row) {
    if (row.kind === "day")
      return <div className="sync-day-divider" style={{ ...small, textAlign: "center", padding: "12px 0 4px", fontWeight: 600 }}>{row.label}</div>;
    if (row.kind === "new")
      return <div className="sync-new-divider" style={{ color: NEW_DIVIDER, borderTop: `1px solid ${NEW_DIVIDER}`, fontSize: 12, textAlign: "right", margin: "6px 0" }}>New</div>;
    const m = row.message;
    const who = sender(m.senderEmail);
    const mine = canModify(m, userEmail, inChannel, isAdmin);
    const deleted = !!m.deletedAt;
    return (
      <div className="sync-message" data-id={m.id} data-joined={row.joined} style={{ display: "flex", gap: 8, padding: row.joined ? "1px 0 1px 44px" : "6px 0 1px" }}>
        {!row.joined && (
          <div className="sync-avatar" style={{ width: 36, height: 36, borderRadius: "50%", background: theme.accent, color: "#fff", display: "flex", alignItems: "center", justifyContent: "center", fontSize: 13, flexShrink: 0 }}>
            {who.initials}
          </div>
        )}
        <div style={{ flex: 1, minWidth: 0 }}>
          {!row.joined && (
            <div>
              <strong className="sync-sender">{who.name}</strong> <span style={small}>{formatClockTime(m.createdAt)}</span>
            </div>
          )}
          {deleted ? (
            <div className="sync-deleted" style={{ fontStyle: "italic", opacity: 0.6 }}>This message was deleted</div>
          ) : editing?.id === m.id ? (
            <div className="sync-edit">
              <textarea aria-label="Edit message" value={editing.text} onChange={(e) => setEditing({ id: m.id, text: e.target.value })} onKeyDown={editKeys} style={{ width: "100%", font: "inherit" }} />
              <button type="button" onClick={() => void saveEdit()}>Save</button> <button type="button" onClick={() => setEditing(null)}>Cancel</button>
            </div>
          ) : (
            <div className="sync-body" style={{ wordBreak: "break-word" }}>
              {renderMessageBody(m.body, knownNames)}
              {m.editedAt ? <span style={small}> (edited)</span> : null}
            </div>
          )}
          {!deleted && thread && <MessageLinkPreviews message={m} kind={thread.kind} userEmail={userEmail} canRemove={mine} theme={theme} onPatch={state.patch} />}
          {!deleted && <MessageAttachments attachments={m.attachments ?? []} email={userEmail} isMobile={isMobile} />}
          {!deleted && (m.reactions?.length ?? 0) > 0 && (
            <div className="sync-reactions" style={{ display: "flex", gap: 4, marginTop: 2 }}>
              {m.reactions!.map((r) => (
                <button
                  key={r.emoji}
                  type="button"
                  className="sync-reaction"
                  aria-pressed={r.emails.includes(userEmail)}
                  title={r.emails.map((e) => sender(e).name).join(", ")}
                  onClick={() => void reactTo(m, r.emoji)}
                  style={{ border: `1px solid ${r.emails.includes(userEmail) ? theme.accent : theme.borderColor}`, borderRadius: 10, background: "none", color: theme.text, padding: "0 6px", cursor: "pointer" }}
                >
                  {r.emoji} {r.emails.length}
                </button>
              ))}
            </div>
          )}
          {(m.replyCount ?? 0) > 0 && (
            <button type="button" className="sync-reply-summary" onClick={() => void openReplies(m)} style={{ ...small, opacity: 1, color: theme.accent, background: "none", border: "none", padding: 0, cursor: "pointer" }}>
              {m.replyCount} {m.replyCount === 1 ? "reply" : "replies"}
              {m.lastReplyAt ? ` · Last reply ${formatListTime(m.lastReplyAt)}` : ""}
            </button>
          )}
          {!deleted && editing?.id !== m.id && (
            <div className="sync-actions" style={{ display: "flex", gap: 4, fontSize: 12 }}>
              <button type="button" title="React" onClick={() => setPickerFor(pickerFor === m.id ? null : m.id)}>☺</button>
              <button type="button" title="Reply in thread" onClick={() => void openReplies(m)}>↩</button>
              {m.body && <button type="button" title="Copy text" onClick={() => copyText(m)}>Copy text</button>}
              {mine && <button type="button" title="Edit" onClick={() => setEditing({ id: m.id, text: m.body })}>Edit</button>}
              {mine && <button type="button" title="Delete" onClick={() => setConfirmDelete(m)}>Delete</button>}
            </div>
          )}
          {pickerFor === m.id && (
            <div className="sync-reaction-picker" style={{ display: "flex", gap: 4 }}>
              {QUICK_REACTIONS.map((e) => (
                <button key={e} type="button" onClick={() => void reactTo(m, e)}>{e}</button>
              ))}
            </div>
          )}
        </div>
      </div>
    );
  }

  // A drawn row is reused while its message and everything it shows are unchanged, so scrolling
  // only draws the rows that come into view.
  const namesKey = knownNames.join("\n");
  const drawCtx = useMemo(
    () => ({ theme, userEmail, namesKey, people, inChannel, isAdmin, isMobile, first: userName.first, last: userName.last, thread }),
    [theme, userEmail, namesKey, people, inChannel, isAdmin, isMobile, userName.first, userName.last, thread],
  );
  const drawn = useRef(new WeakMap<Message, { joined: boolean; ctx: object; picker: boolean; el: ReactNode }>());
  function drawRow(row: Row): ReactNode {
    if (row.kind !== "message" || editing?.id === row.message.id) return renderRow(row);
    const picker = pickerFor === row.message.id;
    const hit = drawn.current.get(row.message);
    if (hit && hit.joined === row.joined && hit.ctx === drawCtx && hit.picker === picker) return hit.el;
    const el = renderRow(row);
    drawn.current.set(row.message, { joined: row.joined, ctx: drawCtx, picker, el });
    return el;
  }

  return (
    <div ref={list} className="sync-message-list" onScroll={onScroll} style={{ flex: 1, overflowY: "auto", padding: "8px 12px" }}>
      {!state.hasMore && !state.loading && messages.length > 0 && <div className="sync-beginning" style={{ ...small, textAlign: "center", margin: 8 }}>Beginning of conversation</div>}
      {state.loadingOlder && <div className="sync-older-spinner" style={{ ...small, textAlign: "center" }}>…</div>}
      {state.loading && <div className="sync-spinner" style={{ textAlign: "center", margin: 16 }}>Loading…</div>}
      {state.loadFailed && <div className="sync-load-error" style={{ textAlign: "center", margin: 16 }}>Couldn't load this conversation — check your connection.</div>}
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((v) => (
          <div key={v.key} data-index={v.index} ref={virtualizer.measureElement} className={isHighlighted(rows[v.index], state.highlightId) ? "sync-highlight" : undefined} style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)`, ...highlightStyle(theme, isHighlighted(rows[v.index], state.highlightId)) }}>
            {drawRow(rows[v.index])}
          </div>
        ))}
      </div>
      {confirmDelete && (
        <ConfirmDialog
          theme={theme}
          title="Delete Message"
          text="Delete this message? This can't be undone."
          confirmLabel="Delete"
          onCancel={() => setConfirmDelete(null)}
          onConfirm={() => void doDelete(confirmDelete)}
        />
      )}
    </div>
  );
}
