// One message as the list and the reply pane draw it, with its actions: react, reply in thread,
// copy, edit and delete. The list shows the actions in a bar on hover (a long press on mobile),
// the reply pane shows them always.
import { useCallback, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import type { AppTheme } from "../shared/theme";
import { copyText } from "../shared/clipboard";
import { formatClockTime, formatListTime, initialsOf, personName, shownName, type Person } from "./chatText";
import { renderMessageBody } from "./chatMarkup";
import { CHAT_LAID_OUT_AT_ONCE, isLongText, longTextNote, PlainTextBlocks, textStart, useDrawnLength } from "../shared/longText";
import { MessageAttachments } from "./attachmentView";
import * as api from "./syncApi";
import { refusalText } from "./syncApi";
import { ConfirmDialog } from "./SyncDialog";
import { MessageLinkPreviews } from "./LinkPreviewCard";
import { canModify, type Message } from "./threadLogic";
import type { SyncState } from "./useSyncState";
import { PICKER_HEIGHT, Popover, ReactionPicker } from "./reactionPicker";
import BottomSheet, { SheetButton } from "./BottomSheet";
import { useLongPress } from "./mobileGestures";
import "./syncRows.css";

// A long message draws its markup a piece a frame (the markup of what is drawn so far, complete
// once the whole is); a very long one draws its start so, the whole of it only as plain text.
function MessageBody({ body, knownNames }: { body: string; knownNames: readonly string[] }) {
  const [whole, setWhole] = useState(false);
  const start = textStart(body, CHAT_LAID_OUT_AT_ONCE);
  const drawn = useDrawnLength(start);
  const shown = drawn >= start.length ? start : start.slice(0, drawn);
  if (!isLongText(body, CHAT_LAID_OUT_AT_ONCE)) return <>{renderMessageBody(shown, knownNames)}</>;
  if (whole) return <PlainTextBlocks text={body} className="sync-full-text" style={{ maxHeight: "60vh", overflowY: "auto" }} />;
  return (
    <>
      {renderMessageBody(shown, knownNames)}
      <div style={{ fontSize: "0.8em", opacity: 0.75 }}>
        {longTextNote(body, CHAT_LAID_OUT_AT_ONCE) + " "}
        <button type="button" className="sync-show-all" onClick={() => setWhole(true)}
          style={{ background: "none", border: "none", color: "inherit", textDecoration: "underline", cursor: "pointer", padding: 0, font: "inherit" }}>
          Show all
        </button>
      </div>
    </>
  );
}

export interface Sender {
  name: string;
  initials: string;
}

// The actions of the open thread's messages, shared by the list and the reply pane.
export function useMessageActions(state: SyncState, userEmail: string, userName: { first: string; last: string }) {
  const { thread, people, isAdmin } = state;
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<Message | null>(null);
  const inChannel = thread?.kind === "channel";

  const sender = useCallback(
    (email: string): Sender => {
      if (email === userEmail) return { name: personName({ email, firstName: userName.first, lastName: userName.last }), initials: initialsOf(userName.first, userName.last, email) };
      const p: Person | undefined = people.find((x) => x.email === email);
      return p ? { name: personName(p), initials: initialsOf(p.firstName, p.lastName, p.email) } : { name: shownName(email), initials: initialsOf("", "", email) };
    },
    [people, userEmail, userName.first, userName.last],
  );

  async function react(m: Message, emoji: string) {
    if (!thread) return;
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

  function copy(m: Message) {
    void copyText(m.body).then((ok) => {
      if (!ok) console.error("Failed to copy message text:", "the clipboard refused the text");
    });
  }

  return {
    kind: thread?.kind ?? null, patch: state.patch,
    editing, setEditing, confirmDelete, setConfirmDelete, sender, react, saveEdit, doDelete, copy,
    mayModify: (m: Message) => canModify(m, userEmail, inChannel, isAdmin),
  };
}

export type MessageActions = ReturnType<typeof useMessageActions>;

export function DeleteMessageDialog({ theme, actions }: { theme: AppTheme; actions: MessageActions }) {
  const m = actions.confirmDelete;
  if (!m) return null;
  return (
    <ConfirmDialog
      theme={theme}
      title="Delete Message"
      text="Delete this message? This can't be undone."
      confirmLabel="Delete"
      onCancel={() => actions.setConfirmDelete(null)}
      onConfirm={() => void actions.doDelete(m)}
    />
  );
}

export interface MessageRowProps {
  message: Message;
  joined: boolean;
  theme: AppTheme;
  userEmail: string;
  knownNames: readonly string[];
  isMobile: boolean;
  actions: MessageActions;
  // "list": the hover bar (long press on mobile); "pane": buttons always shown, no "Reply in thread"
  mode: "list" | "pane";
  large?: boolean;
  // the look of a jumped-to message, while it is one
  highlight?: CSSProperties | null;
  onReplies?(m: Message): void;
}

type Menu = { kind: "picker" | "more"; anchor: HTMLElement } | null;

export function MessageRow({ message: m, joined, theme, userEmail, knownNames, isMobile, actions, mode, large, highlight, onReplies }: MessageRowProps) {
  const [menu, setMenu] = useState<Menu>(null);
  const [sheet, setSheet] = useState<"all" | "more" | "react" | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const who = actions.sender(m.senderEmail);
  const mine = actions.mayModify(m);
  const deleted = !!m.deletedAt;
  const editing = actions.editing?.id === m.id ? actions.editing : null;
  const longPress = useLongPress(() => setSheet("all"), isMobile && mode === "list" && !deleted && !editing);
  const small: CSSProperties = { fontSize: 12, opacity: 0.7 };
  const textSize = large ? 15 : 14;

  function editKeys(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (e.key === "Escape") actions.setEditing(null);
    else if (!isMobile && e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void actions.saveEdit();
    }
  }

  const pick = (emoji: string) => {
    setMenu(null);
    setSheet(null);
    void actions.react(m, emoji);
  };
  const toggle = (kind: "picker" | "more", anchor: HTMLElement) => setMenu(menu?.kind === kind ? null : { kind, anchor });
  const actionButtons = !deleted && !editing;
  const barButton = (title: string, label: string, onClick: (el: HTMLElement) => void, open = false) => (
    <button type="button" title={title} aria-label={title} className={"sync-bar-button" + (open ? " open" : "")} onClick={(e) => onClick(e.currentTarget)}>
      {label}
    </button>
  );

  return (
    <div
      className={(mode === "pane" ? "sync-reply sync-pane-message" : "sync-message") + (menu ? " menu-open" : "") + (highlight ? " sync-highlight" : "")}
      data-id={m.id}
      data-joined={joined}
      {...longPress}
      style={{ position: "relative", display: "flex", gap: 8, padding: joined ? "1px 8px 1px 52px" : "6px 8px 1px", fontSize: textSize, ...highlight }}
    >
      {!joined && (
        <div className="sync-avatar" style={{ width: large ? 40 : 36, height: large ? 40 : 36, borderRadius: "50%", background: theme.accent, color: "#fff", display: "flex", alignItems: "center", justifyContent: "center", fontSize: 13, flexShrink: 0 }}>
          {who.initials}
        </div>
      )}
      <div style={{ flex: 1, minWidth: 0 }}>
        {!joined && (
          <div>
            <strong className="sync-sender">{who.name}</strong> <span style={small}>{m.timeUnknown ? "" : formatClockTime(m.createdAt)}</span>
          </div>
        )}
        {deleted ? (
          <div className="sync-deleted" style={{ fontStyle: "italic", opacity: 0.6 }}>This message was deleted</div>
        ) : editing ? (
          <div className="sync-edit">
            <textarea
              aria-label="Edit message"
              value={editing.text}
              onChange={(e) => actions.setEditing({ id: m.id, text: e.target.value })}
              onKeyDown={editKeys}
              style={{ width: "100%", boxSizing: "border-box", font: "inherit", background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: 6, padding: 6 }}
            />
            <div style={{ display: "flex", gap: 6, marginTop: 4 }}>
              <button type="button" className="sync-button sync-button-primary" onClick={() => void actions.saveEdit()}>Save</button>
              <button type="button" className="sync-button" onClick={() => actions.setEditing(null)}>Cancel</button>
            </div>
          </div>
        ) : (
          <div className="sync-body" style={{ wordBreak: "break-word" }}>
            <MessageBody body={m.body} knownNames={knownNames} />
            {m.editedAt ? <span style={small}> (edited)</span> : null}
          </div>
        )}
        {!deleted && actions.kind && <MessageLinkPreviews message={m} kind={actions.kind} userEmail={userEmail} canRemove={mine} theme={theme} onPatch={actions.patch} />}
        {!deleted && <MessageAttachments attachments={m.attachments ?? []} email={userEmail} isMobile={isMobile} />}
        {!deleted && (m.reactions?.length ?? 0) > 0 && (
          <div className="sync-reactions" style={{ display: "flex", flexWrap: "wrap", gap: 4, marginTop: 2 }}>
            {m.reactions!.map((r) => (
              <button
                key={r.emoji}
                type="button"
                className="sync-reaction"
                aria-pressed={r.emails.includes(userEmail)}
                title={r.emails.map((e) => actions.sender(e).name).join(", ")}
                onClick={() => void actions.react(m, r.emoji)}
                style={{ border: `1px solid ${r.emails.includes(userEmail) ? theme.accent : theme.borderColor}`, borderRadius: 10, background: r.emails.includes(userEmail) ? "rgba(0,123,255,0.15)" : "none", color: theme.text, padding: "0 6px", cursor: "pointer" }}
              >
                {r.emoji} {r.emails.length}
              </button>
            ))}
          </div>
        )}
        {mode === "list" && (m.replyCount ?? 0) > 0 && (
          <button type="button" className="sync-reply-summary" onClick={() => onReplies?.(m)} style={{ ...small, opacity: 1, color: theme.accent, background: "none", border: "none", padding: 0, cursor: "pointer" }}>
            {m.replyCount} {m.replyCount === 1 ? "reply" : "replies"}
            {m.lastReplyAt ? ` · Last reply ${formatListTime(m.lastReplyAt)}` : ""}
          </button>
        )}
        {mode === "pane" && actionButtons && (
          <div className="sync-pane-actions" style={{ display: "flex", gap: 2, marginTop: 2 }}>
            {barButton("React", "☺", (el) => (isMobile ? setSheet("react") : toggle("picker", el)), menu?.kind === "picker")}
            {barButton("More", "⋯", (el) => (isMobile ? setSheet("more") : toggle("more", el)), menu?.kind === "more")}
          </div>
        )}
      </div>
      {mode === "list" && !isMobile && actionButtons && (
        <div className="sync-actions sync-hover-bar" style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard }}>
          {barButton("React", "☺", (el) => toggle("picker", el), menu?.kind === "picker")}
          {barButton("Reply in thread", "↩", () => onReplies?.(m))}
          {barButton("More", "⋯", (el) => toggle("more", el), menu?.kind === "more")}
        </div>
      )}
      {menu?.kind === "picker" && (
        <Popover anchor={menu.anchor} theme={theme} onClose={closeMenu} className="sync-picker-popover" growsTo={PICKER_HEIGHT}>
          <ReactionPicker theme={theme} onPick={pick} />
        </Popover>
      )}
      {menu?.kind === "more" && (
        <Popover anchor={menu.anchor} theme={theme} onClose={closeMenu} className="sync-more-menu">
          <div role="menu" style={{ display: "flex", flexDirection: "column", minWidth: 140 }}>
            {m.body && <MenuItem icon="⧉" label="Copy text" onClick={() => (setMenu(null), actions.copy(m))} />}
            {mine && <MenuItem icon="✎" label="Edit" onClick={() => (setMenu(null), actions.setEditing({ id: m.id, text: m.body }))} />}
            {mine && <MenuItem icon="🗑" label="Delete" danger={theme.statusDanger} onClick={() => (setMenu(null), actions.setConfirmDelete(m))} />}
          </div>
        </Popover>
      )}
      {sheet && (
        <BottomSheet theme={theme} onClose={() => setSheet(null)}>
          {(close) => (
            <>
              {(sheet === "all" || sheet === "react") && (
                <div style={{ padding: "4px 8px 8px" }}>
                  <ReactionPicker theme={theme} onPick={(e) => close(() => void actions.react(m, e))} />
                </div>
              )}
              {sheet === "all" && <SheetButton theme={theme} label="Reply in thread" onClick={() => close(() => onReplies?.(m))} />}
              {sheet !== "react" && m.body && <SheetButton theme={theme} label="Copy text" onClick={() => close(() => actions.copy(m))} />}
              {sheet !== "react" && mine && <SheetButton theme={theme} label="Edit message" onClick={() => close(() => actions.setEditing({ id: m.id, text: m.body }))} />}
              {sheet !== "react" && mine && <SheetButton theme={theme} label="Delete message" danger onClick={() => close(() => actions.setConfirmDelete(m))} />}
            </>
          )}
        </BottomSheet>
      )}
    </div>
  );
}

function MenuItem({ icon, label, onClick, danger }: { icon: string; label: string; onClick(): void; danger?: string }) {
  return (
    <button type="button" role="menuitem" title={label} className="sync-menu-item" onClick={onClick} style={danger ? { color: danger } : undefined}>
      <span aria-hidden="true" style={{ width: 18, display: "inline-block", textAlign: "center" }}>{icon}</span> {label}
    </button>
  );
}

