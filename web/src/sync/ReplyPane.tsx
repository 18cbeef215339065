// The reply pane: a message's thread beside the conversation when there is room for both, else over
// the whole conversation with its own back control; with the root, its replies in the list's row
// form, and the reply composer.
import { useEffect, useRef, useState } from "react";
import type { AppTheme } from "../shared/theme";
import type { SyncState } from "./useSyncState";
import { DeleteMessageDialog, MessageRow, useMessageActions } from "./MessageRow";
import RowBoundary from "../shared/RowBoundary";
import { highlightStyle } from "./MessageList";
import { AttachButton, AttachmentStrip, FormatToolbar, SendState, usePendingAttachments } from "./composerParts";
import { ComposerLinkPreview } from "./LinkPreviewCard";
import { extractUrls } from "./chatText";
import "./syncRows.css";

export const PANEL_SLIDE_MS = 280;

export interface ReplyPaneProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  userName: { first: string; last: string };
  isMobile: boolean;
  isOfflineMode: boolean;
  onFocusChange(focused: boolean): void;
}

// The pane's width beside the conversation.
export const REPLY_PANE_WIDTH = 340;

export default function ReplyPane(props: ReplyPaneProps & { cover: boolean }) {
  const { theme, state, userEmail, isMobile, cover } = props;
  const actions = useMessageActions(state, userEmail, props.userName);
  const [closing, setClosing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const root = state.replyRoot;
  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => setClosing(false), [root?.id]);
  if (!root) return null;
  const count = root.replyCount ?? state.replies.length;

  function close() {
    if (!isMobile) return state.closeReplies();
    setClosing(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(state.closeReplies, PANEL_SLIDE_MS);
  }

  const row = (m: typeof root, large = false) => (
    <RowBoundary key={m.id} what="message">
      <MessageRow
        message={m}
        joined={false}
        theme={theme}
        userEmail={userEmail}
        knownNames={state.knownNames}
        isMobile={isMobile}
        actions={actions}
        mode="pane"
        large={large}
        highlight={m.id === state.highlightId ? highlightStyle(theme, true) : null}
      />
    </RowBoundary>
  );
  return (
    <aside
      className={"sync-reply-pane" + (isMobile ? (closing ? " sync-panel-exit" : " sync-panel-enter") : "")}
      aria-label="Thread"
      data-layout={cover ? "cover" : "side"}
      style={{
        ...(cover ? { position: "absolute", inset: 0, zIndex: 5 } : { position: "relative", width: REPLY_PANE_WIDTH, flexShrink: 0, borderLeft: `1px solid ${theme.borderColor}` }),
        display: "flex", flexDirection: "column", minHeight: 0, background: theme.bg, color: theme.text,
      }}
    >
      <header style={{ display: "flex", alignItems: "center", gap: 4, padding: "8px 8px 8px 12px", borderBottom: `1px solid ${theme.borderColor}` }}>
        {cover && (
          <button type="button" className="sync-icon-button sync-reply-back" aria-label={isMobile ? "Back" : "Back to conversation"} title={isMobile ? "Back" : "Back to conversation"} onClick={close}>
            ←
          </button>
        )}
        <strong style={{ flex: 1, fontSize: 15 }}>Thread</strong>
        {!isMobile && <button type="button" className="sync-icon-button" title="Close thread" aria-label="Close thread" onClick={close}>×</button>}
      </header>
      <div className="sync-reply-scroll" style={{ flex: 1, overflowY: "auto", padding: "8px 4px" }}>
        <div className="sync-reply-root">{row(root, true)}</div>
        <div className="sync-reply-count" style={{ fontSize: 12, opacity: 0.7, borderBottom: `1px solid ${theme.borderColor}`, padding: "6px 8px", margin: "4px 0" }}>
          {count} {count === 1 ? "reply" : "replies"}
        </div>
        <div className="sync-replies">{state.replies.map((m) => row(m))}</div>
      </div>
      <ReplyComposer key={root.id} {...props} />
      <DeleteMessageDialog theme={theme} actions={actions} />
    </aside>
  );
}

// The thread's composer: the main one's toolbar, attachments and link preview, without mentions,
// the live markup preview or typing notices. It lives as long as the pane shows one root; going away deletes what it
// uploaded but never sent.
// Replies that got no answer in time, by their thread's root: the pane goes with its root, the text stays.
const unsentReplies = new Map<unknown, string>();

function ReplyComposer({ theme, state, userEmail, isMobile, isOfflineMode, onFocusChange }: ReplyPaneProps) {
  const rootId = state.replyRoot?.id ?? null;
  const [text, setText] = useState(() => (rootId !== null ? unsentReplies.get(rootId) ?? "" : ""));
  const [sending, setSending] = useState(false);
  // the reply on its way, and the text of the last one when it got no answer in time
  const [outgoing, setOutgoing] = useState<string | null>(null);
  const [unsentText, setUnsentText] = useState(() => (rootId !== null ? unsentReplies.get(rootId) ?? "" : ""));
  const notSent = unsentText !== "";
  const setNotSent = (body: string) => {
    setUnsentText(body);
    if (rootId === null) return;
    if (body === "") unsentReplies.delete(rootId);
    else unsentReplies.set(rootId, body);
  };
  // the link whose preview the user dismissed
  const [dismissed, setDismissed] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const { pending, banner, addFiles, remove, dropSent, uploading, uploaded } = usePendingAttachments(userEmail, null, true);
  const canSend = !sending && !uploading && !isOfflineMode && (text.trim() !== "" || uploaded.length > 0);
  const firstLink = extractUrls(text, 1)[0] ?? null;

  async function send() {
    if (!canSend) return;
    const body = text;
    const sent = pending.filter((p) => p.uploadedId !== null);
    setSending(true);
    setText("");
    setUnsentText("");
    setOutgoing(body.trim());
    const removed = dismissed && extractUrls(body).includes(dismissed) ? [dismissed] : [];
    const ok = await state.sendReply(body, uploaded, removed);
    if (ok) {
      dropSent(sent);
      setDismissed(null);
    } else setText((cur) => (cur.trim() === "" ? body : cur));
    setOutgoing(null);
    // kept beyond this pane, so that the text waits in its thread for the user's return
    setNotSent(ok ? "" : body);
    setSending(false);
    field.current?.focus();
  }

  return (
    <div className="sync-reply-composer" style={{ borderTop: `1px solid ${theme.borderColor}`, padding: 8 }}>
      <AttachmentStrip theme={theme} banner={banner} pending={pending} onRemove={remove} />
      <SendState theme={theme} prefix="sync-reply" sending={outgoing} notSent={notSent} unsentText={unsentText.trim()} busy={!canSend} onRetry={() => void send()} />
      <FormatToolbar theme={theme} field={field} text={text} setText={setText} disabled={isOfflineMode} />
      <div style={{ display: "flex", alignItems: "flex-end", gap: 6 }}>
        <AttachButton disabled={isOfflineMode} onFiles={(files) => void addFiles(files)} />
        <textarea
          ref={field}
          className="sync-reply-field"
          rows={1}
          value={text}
          placeholder="Reply..."
          disabled={isOfflineMode}
          onChange={(e) => {
            setText(e.target.value);
            if (e.target.value.trim() === "") setNotSent("");
          }}
          onFocus={() => onFocusChange(true)}
          onBlur={() => onFocusChange(false)}
          onKeyDown={(e) => {
            if (!isMobile && e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
          onInput={(e) => {
            const el = e.currentTarget;
            el.style.height = "auto";
            el.style.height = Math.min(el.scrollHeight, 140) + "px";
          }}
          style={{ flex: 1, minWidth: 0, font: "inherit", fontSize: 14, lineHeight: "20px", resize: "none", maxHeight: 140, background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: 8, padding: "8px 10px" }}
        />
        <button type="button" className="sync-reply-send" disabled={!canSend} onClick={() => void send()} style={{ padding: "8px 14px", borderRadius: 8, border: "none", background: theme.accent, color: "#fff", opacity: canSend ? 1 : 0.5 }}>
          Send
        </button>
      </div>
      {firstLink && firstLink !== dismissed && <ComposerLinkPreview url={firstLink} theme={theme} onRemove={() => setDismissed(firstLink)} />}
    </div>
  );
}
