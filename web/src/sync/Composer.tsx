// The composer under the open thread: text with a live preview of its markup, mention
// suggestions, the formatting toolbar, typing notices, attachments with their uploads, and sending.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { readLocalObject, removeLocal, writeLocal } from "../shared/localStore";
import type { AppTheme } from "../shared/theme";
import { extractUrls, participantsLabel } from "./chatText";
import { renderMessageBody } from "./chatMarkup";
import { SyncCache } from "./syncCache";
import { ComposerLinkPreview } from "./LinkPreviewCard";
import * as api from "./syncApi";
import {
  TYPING_EVERY_MS, insertMention, mentionQueryAt, mentionSuggestions, mentionedEmails, mentionsEveryone, type MentionQuery, type Message,
  type PickedMention,
} from "./threadLogic";
import { AttachButton, AttachmentStrip, FormatToolbar, SendState, usePendingAttachments } from "./composerParts";
import { keyOf, type SyncState } from "./useSyncState";

// One clock for the whole tab.
let lastTypingAt = 0;

export function resetTypingClockForTests(): void {
  lastTypingAt = 0;
}

// A send without an answer (or refused): what went out, for Retry, and the newest message number known
// when it first went out, above which a stored copy of it would be numbered.
interface Unsent {
  key: string;
  body: string;
  outgoing: api.Outgoing;
  afterId: number;
  attachments: ReturnType<typeof usePendingAttachments>["pending"];
}

// The user's own message with the unsent text, numbered after its first attempt: the send itself,
// stored although its answer never came.
const sameSend = (m: Message, u: Unsent, userEmail: string) =>
  m.id > u.afterId && m.senderEmail === userEmail && m.body === u.body && !m.deletedAt && m.replyToId == null;

// The text typed and not sent, kept in local storage as a notes draft is, so that a quit keeps it:
// the next start puts it back into the same user's same thread.
export const DRAFT_KEY = "sync_composer_draft";

function keepDraft(user: string, thread: string, body: string) {
  if (body.trim() === "" || !thread) removeLocal(DRAFT_KEY);
  else writeLocal(DRAFT_KEY, JSON.stringify({ user, thread, body }));
}

function storedDraft(user: string, thread: string): string | null {
  const d = readLocalObject(DRAFT_KEY);
  return d && d.user === user && d.thread === thread && typeof d.body === "string" ? d.body : null;
}

export interface ComposerProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  isMobile: boolean;
  isOfflineMode: boolean;
  onFocusChange(focused: boolean): void;
}

export default function Composer({ theme, state, userEmail, isMobile, isOfflineMode, onFocusChange }: ComposerProps) {
  const { thread, people, knownNames } = state;
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  // the send in flight, shown at once as sending
  const [outgoing, setOutgoing] = useState<Unsent | null>(null);
  // the last send got no answer or a refusal: its text is back in the field, with Retry
  const [unsent, setUnsent] = useState<Unsent | null>(null);
  // settles a send in flight once the list shows it (the live echo of a send whose answer is late)
  const seen = useRef<((m: Message) => void) | null>(null);
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [highlight, setHighlight] = useState(0);
  const picks = useRef<PickedMention[]>([]);
  // the link whose preview the user dismissed
  const [dismissed, setDismissed] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const preview = useRef<HTMLDivElement>(null);
  const { pending, banner, addFiles, remove, dropSent, uploading, uploaded } = usePendingAttachments(userEmail, thread);

  const inChannel = thread?.kind === "channel";
  const suggestions = mention ? mentionSuggestions(mention.query, people, inChannel, userEmail) : [];
  const here = thread ? keyOf(thread) : "";
  // the open thread when a send settles, which may be another than the one it went to
  const hereNow = useRef(here);
  hereNow.current = here;
  const notSent = unsent !== null && unsent.key === here;
  const canSend = !!thread && !sending && !uploading && !isOfflineMode && (text.trim() !== "" || uploaded.length > 0);
  const firstLink = extractUrls(text, 1)[0] ?? null;
  const channelName = inChannel ? state.channels.find((c) => c.id === thread!.id)?.name ?? "" : "";
  const placeholder = isOfflineMode
    ? "You're offline"
    : inChannel
      ? "Message #" + channelName
      : thread
        ? "Message " + participantsLabel(people)
        : "Message...";

  function onTextChange(value: string, caret: number) {
    setText(value);
    keepDraft(userEmail, here, value);
    if (value.trim() === "") setUnsent(null);
    if (value.trim() !== "" && thread && Date.now() - lastTypingAt >= TYPING_EVERY_MS) {
      lastTypingAt = Date.now();
      SyncCache.sendTyping?.(keyOf(thread));
    }
    const q = mentionQueryAt(value, caret);
    setMention(q);
    setHighlight(0);
  }

  function pick(label: string, email: string | null) {
    if (!mention || !field.current) return;
    const caret = field.current.selectionStart ?? text.length;
    const next = insertMention(text, mention, caret, label);
    setText(next.text);
    keepDraft(userEmail, here, next.text);
    if (email) picks.current.push({ email, label });
    setMention(null);
    setTimeout(() => {
      field.current?.focus();
      field.current?.setSelectionRange(next.caret, next.caret);
    }, 0);
  }

  // Back in the thread of a send that got no answer, or of the draft a quit left: its text returns
  // to an empty field.
  useEffect(() => {
    const kept = unsent && unsent.key === here ? unsent.body : storedDraft(userEmail, here);
    if (kept !== null) setText((cur) => (cur.trim() === "" ? kept : cur));
    // only on arriving in a thread; the failure itself puts the text back when it happens there
  }, [here]);

  // The list already shows the unsent message (its live echo): it was sent.
  useEffect(() => {
    const u = outgoing ?? unsent;
    const echo = u && u.key === here ? state.messages.find((m) => sameSend(m, u, userEmail)) : undefined;
    if (!echo) return;
    if (outgoing) seen.current?.(echo);
    else sent(u!, true);
  });

  function sent(u: Unsent, retried: boolean) {
    if (retried && hereNow.current === u.key) setText((cur) => (cur.trim() === u.body ? "" : cur));
    if (retried && storedDraft(userEmail, u.key)?.trim() === u.body) removeLocal(DRAFT_KEY);
    dropSent(u.attachments);
    setDismissed(null);
    setUnsent(null);
  }

  // Sends `u`, at once shown as sending; no answer within the bound leaves it not sent. A retry
  // first reads the thread back: a copy stored from an attempt whose answer was lost is the send.
  async function deliver(u: Unsent, retry: boolean) {
    if (!thread) return;
    const t = thread;
    setSending(true);
    setOutgoing(u);
    setUnsent(null);
    const echo = new Promise<Message>((resolve) => (seen.current = resolve));
    try {
      const stored = retry ? await api.bounded(api.SEND_BOUND_MS, (signal) => api.findSent(t.kind, t.id, userEmail, u.body, u.afterId, signal)) : null;
      const answer = stored ?? (await Promise.race([echo, api.bounded(api.SEND_BOUND_MS, (signal) => api.sendMessage(t.kind, t.id, userEmail, u.outgoing, signal))]));
      // into the list only while its thread is still the open one
      if (hereNow.current === u.key)
        state.appendMessage({
          id: answer.id, senderEmail: userEmail, body: u.body, createdAt: answer.createdAt, editedAt: null, deletedAt: null, reactions: [],
          attachments: answer.attachments ?? [], removedUnfurlUrls: answer.removedUnfurlUrls ?? [],
        });
      state.afterSend(t, u.body, answer);
      sent(u, retry);
    } catch (e) {
      console.error("Failed to send Sync message:", e);
      // the text goes back into the thread's field when it is still open and empty, marked as not
      // sent, for the user to send again
      if (hereNow.current === u.key) setText((cur) => (cur.trim() === "" ? u.body : cur));
      // and survives a quit as a draft, unless the user has typed another since
      if (readLocalObject(DRAFT_KEY) === null) keepDraft(userEmail, u.key, u.body);
      setUnsent(u);
    } finally {
      seen.current = null;
      setOutgoing(null);
      setSending(false);
      field.current?.focus();
    }
  }

  async function send() {
    if (!canSend || !thread) return;
    const body = text.trim();
    setText("");
    removeLocal(DRAFT_KEY);
    setMention(null);
    const o: api.Outgoing = { body, attachmentIds: uploaded, removedUnfurlUrls: dismissed && extractUrls(body).includes(dismissed) ? [dismissed] : [] };
    if (thread.kind === "channel") {
      o.mentionedEmails = mentionedEmails(body, picks.current);
      o.mentionsEveryone = mentionsEveryone(body);
    }
    picks.current = [];
    // the same text again after a send without an answer is that send's retry
    if (notSent && unsent.body === body) return deliver({ ...unsent, outgoing: o, attachments: pending.filter((p) => p.uploadedId !== null) }, true);
    const listed = thread.kind === "dm" ? state.conversations.find((c) => c.id === thread.id) : state.channels.find((c) => c.id === thread.id);
    const afterId = Math.max(0, listed?.lastMessageId ?? 0, ...state.messages.map((m) => m.id));
    await deliver({ key: here, body, outgoing: o, afterId, attachments: pending.filter((p) => p.uploadedId !== null) }, false);
  }

  function onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (mention && suggestions.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const d = e.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + d + suggestions.length) % suggestions.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        const s = suggestions[Math.min(highlight, suggestions.length - 1)];
        pick(s.label, s.email);
        return;
      }
    }
    if (mention && e.key === "Escape") {
      e.preventDefault();
      setMention(null);
      return;
    }
    if (!isMobile && e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  }

  const fieldStyle: CSSProperties = {
    font: "inherit", fontSize: 14, lineHeight: "20px", padding: "8px 10px", margin: 0, border: "none", whiteSpace: "pre-wrap",
    wordBreak: "break-word", boxSizing: "border-box", width: "100%",
  };

  return (
    <div className="sync-composer" style={{ borderTop: `1px solid ${theme.borderColor}`, padding: 8, background: theme.bg }}>
      <AttachmentStrip theme={theme} banner={banner} pending={pending} onRemove={remove} />
      <SendState theme={theme} prefix="sync" sending={outgoing && outgoing.key === here ? outgoing.body : null} notSent={notSent} unsentText={notSent ? unsent.body : ""} busy={sending} onRetry={() => void deliver(unsent!, true)} />
      {mention && suggestions.length > 0 && (
        <ul className="sync-mentions" role="listbox" style={{ listStyle: "none", margin: "0 0 6px", padding: 4, border: `1px solid ${theme.borderColor}`, borderRadius: 6, background: theme.cardBg }}>
          {suggestions.map((s, i) => (
            <li
              key={s.label + (s.email ?? "")}
              role="option"
              aria-selected={i === highlight}
              onMouseEnter={() => setHighlight(i)}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(s.label, s.email);
              }}
              style={{ padding: "4px 8px", borderRadius: 4, cursor: "pointer", background: i === highlight ? theme.cardHover : undefined }}
            >
              @{s.label}
              {s.hint && <span style={{ opacity: 0.7, marginLeft: 8, fontSize: 12 }}>{s.hint}</span>}
            </li>
          ))}
        </ul>
      )}
      <FormatToolbar theme={theme} field={field} text={text} setText={setText} disabled={isOfflineMode} />
      <div style={{ display: "flex", alignItems: "flex-end", gap: 6 }}>
        <AttachButton disabled={isOfflineMode} onFiles={(files) => void addFiles(files)} />
        <div style={{ position: "relative", flex: 1, maxHeight: 140, border: `1px solid ${theme.inputBorder}`, borderRadius: 8, background: theme.inputBg, overflow: "hidden" }}>
          <div ref={preview} aria-hidden="true" className="sync-composer-preview" style={{ ...fieldStyle, position: "absolute", inset: 0, color: theme.text, pointerEvents: "none", overflow: "hidden" }}>
            {renderMessageBody(text, knownNames, true)}
          </div>
          <textarea
            ref={field}
            className="sync-composer-field"
            rows={1}
            value={text}
            placeholder={placeholder}
            disabled={isOfflineMode}
            onChange={(e) => onTextChange(e.target.value, e.target.selectionStart ?? e.target.value.length)}
            onKeyDown={onKeyDown}
            onFocus={() => onFocusChange(true)}
            onBlur={() => onFocusChange(false)}
            onScroll={(e) => {
              if (preview.current) preview.current.scrollTop = e.currentTarget.scrollTop;
            }}
            onInput={(e) => {
              const el = e.currentTarget;
              el.style.height = "auto";
              el.style.height = Math.min(el.scrollHeight, 140) + "px";
            }}
            style={{ ...fieldStyle, position: "relative", resize: "none", background: "transparent", color: "transparent", caretColor: theme.text, maxHeight: 140, overflowY: "auto", display: "block" }}
          />
        </div>
        <button type="button" className="sync-send" disabled={!canSend} onClick={() => void send()} style={{ padding: "8px 14px", borderRadius: 8, border: "none", background: theme.accent, color: "#fff", opacity: canSend ? 1 : 0.5 }}>
          Send
        </button>
      </div>
      {firstLink && firstLink !== dismissed && <ComposerLinkPreview url={firstLink} theme={theme} onRemove={() => setDismissed(firstLink)} />}
    </div>
  );
}
