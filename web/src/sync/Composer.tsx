// The composer under the open thread: text with a live preview of its markup, mention
// suggestions, the formatting toolbar, typing notices, attachments with their uploads, and sending.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import type { AppTheme } from "../shared/theme";
import { convertHeicToJpeg, extractUrls, formatFileSize, isImageAttachment, isVideoAttachment, participantsLabel, prefixSelectedLines, resolveMimeType, wrapSelection } from "./chatText";
import { renderMessageBody } from "./chatMarkup";
import { SyncCache } from "./syncCache";
import { ComposerLinkPreview } from "./LinkPreviewCard";
import * as api from "./syncApi";
import {
  ATTACHMENT_LIMIT, TYPING_EVERY_MS, insertMention, localAttachmentId, mentionQueryAt, mentionSuggestions, mentionedEmails,
  mentionsEveryone, oversizeBanner, uploadFailureText, type MentionQuery, type Message, type PickedMention,
} from "./threadLogic";
import { keyOf, type SyncState } from "./useSyncState";

export interface PendingAttachment {
  localId: string;
  fileName: string;
  mimeType: string;
  sizeBytes: number;
  previewUrl: string | null;
  progress: number;
  uploadedId: string | null;
  abort: (() => void) | null;
}

const BANNER_MS = 4_000;
// One clock for the whole tab.
let lastTypingAt = 0;

export function resetTypingClockForTests(): void {
  lastTypingAt = 0;
}

const TOOLBAR: { title: string; label: string; run: (f: HTMLTextAreaElement, t: string, set: (v: string) => void) => void }[] = [
  { title: "Bold", label: "B", run: (f, t, s) => wrapSelection(f, t, s, "*", "*", "bold text") },
  { title: "Italic", label: "I", run: (f, t, s) => wrapSelection(f, t, s, "_", "_", "italic text") },
  { title: "Underline", label: "U", run: (f, t, s) => wrapSelection(f, t, s, "++", "++", "underlined text") },
  { title: "Strikethrough", label: "S", run: (f, t, s) => wrapSelection(f, t, s, "~", "~", "strikethrough text") },
  { title: "Numbered list", label: "1.", run: (f, t, s) => prefixSelectedLines(f, t, s, (i) => `${i + 1}. `) },
  { title: "Bulleted list", label: "•", run: (f, t, s) => prefixSelectedLines(f, t, s, () => "- ") },
  { title: "Quote", label: "❝", run: (f, t, s) => prefixSelectedLines(f, t, s, () => "> ") },
  { title: "Inline code", label: "</>", run: (f, t, s) => wrapSelection(f, t, s, "`", "`", "code") },
  { title: "Code block", label: "{ }", run: (f, t, s) => wrapSelection(f, t, s, "```\n", "\n```", "code") },
];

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
  const [pending, setPending] = useState<PendingAttachment[]>([]);
  const [banner, setBanner] = useState("");
  const [sending, setSending] = useState(false);
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [highlight, setHighlight] = useState(0);
  const picks = useRef<PickedMention[]>([]);
  // the link whose preview the user dismissed
  const [dismissed, setDismissed] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const preview = useRef<HTMLDivElement>(null);
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pendingRef = useRef(pending);
  pendingRef.current = pending;

  const inChannel = thread?.kind === "channel";
  const suggestions = mention ? mentionSuggestions(mention.query, people, inChannel, userEmail) : [];
  const uploading = pending.some((p) => p.uploadedId === null);
  const uploaded = pending.filter((p) => p.uploadedId !== null).map((p) => p.uploadedId!) as string[];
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

  useEffect(() => () => clearTimeout(bannerTimer.current), []);
  // The strip belongs to the thread it was picked in.
  useEffect(() => () => {
    for (const p of pendingRef.current) {
      p.abort?.();
      if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
    }
  }, [thread]);

  function showBanner(t: string) {
    setBanner(t);
    clearTimeout(bannerTimer.current);
    bannerTimer.current = setTimeout(() => setBanner(""), BANNER_MS);
  }

  function onTextChange(value: string, caret: number) {
    setText(value);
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
    if (email) picks.current.push({ email, label });
    setMention(null);
    setTimeout(() => {
      field.current?.focus();
      field.current?.setSelectionRange(next.caret, next.caret);
    }, 0);
  }

  async function send() {
    if (!canSend || !thread) return;
    const t = thread;
    const body = text.trim();
    setSending(true);
    setText("");
    setMention(null);
    const outgoing: api.Outgoing = { body, attachmentIds: uploaded, removedUnfurlUrls: dismissed && extractUrls(body).includes(dismissed) ? [dismissed] : [] };
    if (t.kind === "channel") {
      outgoing.mentionedEmails = mentionedEmails(body, picks.current);
      outgoing.mentionsEveryone = mentionsEveryone(body);
    }
    picks.current = [];
    const sent = pending.filter((p) => p.uploadedId !== null);
    try {
      const answer = await api.sendMessage(t.kind, t.id, userEmail, outgoing);
      const m: Message = {
        id: answer.id, senderEmail: userEmail, body, createdAt: answer.createdAt, editedAt: null, deletedAt: null, reactions: [],
        attachments: answer.attachments ?? [], removedUnfurlUrls: answer.removedUnfurlUrls ?? [],
      };
      state.appendMessage(m);
      state.afterSend(t, body, answer);
      for (const p of sent) if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
      setPending((cur) => cur.filter((p) => !sent.includes(p)));
      setDismissed(null);
    } catch (e) {
      console.error("Failed to send Sync message:", e);
      setText(body);
    } finally {
      setSending(false);
      field.current?.focus();
    }
  }

  async function addFiles(list: FileList | File[]) {
    const files = await Promise.all(Array.from(list).map((f) => convertHeicToJpeg(f)));
    const tooLarge = files.filter((f) => f.size > ATTACHMENT_LIMIT);
    if (tooLarge.length) showBanner(oversizeBanner(tooLarge.map((f) => f.name)));
    for (const f of files.filter((x) => x.size <= ATTACHMENT_LIMIT)) upload(f);
  }

  function upload(f: File) {
    const mimeType = resolveMimeType(f.name, f.type);
    const entry: PendingAttachment = {
      localId: localAttachmentId(), fileName: f.name, mimeType, sizeBytes: f.size, progress: 0, uploadedId: null, abort: null,
      previewUrl: mimeType.startsWith("image/") || mimeType.startsWith("video/") ? URL.createObjectURL(f) : null,
    };
    const update = (changes: Partial<PendingAttachment>) =>
      setPending((cur) => cur.map((p) => (p.localId === entry.localId ? { ...p, ...changes } : p)));
    const req = api.uploadAttachment(f, f.name, mimeType, userEmail, (progress) => update({ progress }));
    entry.abort = req.abort;
    setPending((cur) => [...cur, entry]);
    void req.done.then(({ status, answer }) => {
      if (!pendingRef.current.some((p) => p.localId === entry.localId) && status === 0) return;
      const id = answer !== null && typeof answer === "object" ? (answer as { id?: unknown }).id : undefined;
      if (typeof status === "number" && status >= 200 && status < 300 && (typeof id === "string" || typeof id === "number")) {
        update({ uploadedId: String(id), progress: 100, abort: null });
      } else {
        if (entry.previewUrl) URL.revokeObjectURL(entry.previewUrl);
        setPending((cur) => cur.filter((p) => p.localId !== entry.localId));
        showBanner(uploadFailureText(status, answer));
      }
    });
  }

  function remove(p: PendingAttachment) {
    p.abort?.();
    if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
    setPending((cur) => cur.filter((x) => x.localId !== p.localId));
    if (p.uploadedId) api.discardAttachment(p.uploadedId, userEmail).catch((e) => console.error("Failed to discard uploaded attachment:", e));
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
      {banner && <div className="sync-composer-banner" role="alert" style={{ color: theme.statusDanger, fontSize: 13, marginBottom: 6 }}>{banner}</div>}
      {pending.length > 0 && (
        <div className="sync-pending-strip" style={{ display: "flex", gap: 6, flexWrap: "wrap", marginBottom: 6 }}>
          {pending.map((p) => (
            <div key={p.localId} className="sync-pending" data-progress={p.progress} style={{ position: "relative", display: "flex", alignItems: "center", gap: 6, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: 4 }}>
              {p.previewUrl && isImageAttachment(p) && <img src={p.previewUrl} alt="" style={{ width: 64, height: 64, objectFit: "cover" }} />}
              {p.previewUrl && isVideoAttachment(p) && <video src={p.previewUrl} muted style={{ width: 64, height: 64, objectFit: "cover" }} />}
              {!p.previewUrl && <span>📄 {p.fileName}</span>}
              <span className="sync-pending-progress" style={{ fontSize: 12 }}>{p.uploadedId ? formatFileSize(p.sizeBytes) : `${p.progress}%`}</span>
              <button type="button" title="Remove" aria-label="Remove" onClick={() => remove(p)}>×</button>
            </div>
          ))}
        </div>
      )}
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
      <div className="sync-toolbar" style={{ display: "flex", gap: 2, marginBottom: 4 }}>
        {TOOLBAR.map((b) => (
          <button
            key={b.title}
            type="button"
            title={b.title}
            aria-label={b.title}
            disabled={isOfflineMode}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => field.current && b.run(field.current, text, setText)}
            style={{ background: "none", border: "none", color: theme.text, cursor: "pointer", padding: "2px 6px", fontSize: 13 }}
          >
            {b.label}
          </button>
        ))}
      </div>
      <div style={{ display: "flex", alignItems: "flex-end", gap: 6 }}>
        <label title="Attach files" style={{ cursor: isOfflineMode ? "default" : "pointer", padding: "6px 4px" }}>
          📎
          <input
            type="file"
            multiple
            hidden
            aria-label="Attach files"
            disabled={isOfflineMode}
            onChange={(e) => {
              if (e.target.files) void addFiles(e.target.files);
              e.target.value = "";
            }}
          />
        </label>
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
