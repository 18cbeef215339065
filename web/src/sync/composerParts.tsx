// Pieces both composers share: the formatting toolbar, the pending attachments with their
// uploads and banner, and the strip that shows them.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { AppTheme } from "../shared/theme";
import { convertHeicToJpeg, formatFileSize, insertLink, isImageAttachment, isVideoAttachment, prefixSelectedLines, resolveMimeType, wrapSelection } from "./chatText";
import InsertLinkDialog from "./InsertLinkDialog";
import * as api from "./syncApi";
import "./syncRows.css";
import { ATTACHMENT_LIMIT, localAttachmentId, oversizeBanner, uploadFailureText } from "./threadLogic";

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

export const TOOLBAR: { title: string; label: string; run: (f: HTMLTextAreaElement, t: string, set: (v: string) => void) => void }[] = [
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

const LINK_AFTER = "Strikethrough";

export function FormatToolbar({ theme, field, text, setText, disabled }: { theme: AppTheme; field: RefObject<HTMLTextAreaElement | null>; text: string; setText(v: string): void; disabled: boolean }) {
  // the composer's selection when "Link" was pressed: the dialog takes the focus from the field
  const [linkFor, setLinkFor] = useState<{ start: number; end: number } | null>(null);
  const button = { background: "none", border: "none", color: theme.text, cursor: "pointer", padding: "2px 6px", fontSize: 13 };
  function openLink() {
    const f = field.current;
    if (!f) return;
    const start = f.selectionStart ?? text.length;
    setLinkFor({ start, end: f.selectionEnd ?? start });
  }
  return (
    <div className="sync-toolbar" style={{ display: "flex", gap: 2, marginBottom: 4 }}>
      {TOOLBAR.flatMap((b) => [
        <button
          key={b.title}
          type="button"
          title={b.title}
          aria-label={b.title}
          disabled={disabled}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => field.current && b.run(field.current, text, setText)}
          style={button}
        >
          {/* a mark, not a word: drawn by the stylesheet, so the name is the title alone */}
          <span aria-hidden="true" className="sync-mark" data-mark={b.label} />
        </button>,
        ...(b.title === LINK_AFTER
          ? [
              <button key="Link" type="button" title="Link" aria-label="Link" disabled={disabled} onMouseDown={(e) => e.preventDefault()} onClick={openLink} style={button}>
                🔗
              </button>,
            ]
          : []),
      ])}
      {linkFor && (
        <InsertLinkDialog
          theme={theme}
          selectedText={text.slice(linkFor.start, linkFor.end)}
          onCancel={() => setLinkFor(null)}
          onInsert={(display, link) => {
            setLinkFor(null);
            if (field.current) insertLink(field.current, text, setText, linkFor, display, link);
          }}
        />
      )}
    </div>
  );
}

// A composer's pending attachments. `scope` changing (another thread) or the composer going
// away aborts the running uploads; with `discardOnClose` the finished ones are deleted on the
// service too, since nothing can send them any more.
export function usePendingAttachments(userEmail: string, scope: unknown, discardOnClose = false) {
  const [pending, setPending] = useState<PendingAttachment[]>([]);
  const [banner, setBanner] = useState("");
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pendingRef = useRef(pending);
  pendingRef.current = pending;
  const closing = useRef(discardOnClose);
  closing.current = discardOnClose;

  useEffect(() => () => clearTimeout(bannerTimer.current), []);
  useEffect(() => () => {
    for (const p of pendingRef.current) {
      p.abort?.();
      if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
      if (closing.current && p.uploadedId) discard(p.uploadedId);
    }
  }, [scope]);

  function discard(id: string) {
    api.discardAttachment(id, userEmail).catch((e) => console.error("Failed to discard uploaded attachment:", e));
  }

  function showBanner(t: string) {
    setBanner(t);
    clearTimeout(bannerTimer.current);
    bannerTimer.current = setTimeout(() => setBanner(""), BANNER_MS);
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
    if (p.uploadedId) discard(p.uploadedId);
  }

  // The sent ones leave the strip; their uploads stay on the service with the message.
  function dropSent(sent: readonly PendingAttachment[]) {
    for (const p of sent) if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
    setPending((cur) => cur.filter((p) => !sent.includes(p)));
  }

  const uploading = pending.some((p) => p.uploadedId === null);
  const uploaded = pending.filter((p) => p.uploadedId !== null).map((p) => p.uploadedId!) as string[];
  return { pending, banner, addFiles, remove, dropSent, uploading, uploaded };
}

export function AttachmentStrip({ theme, banner, pending, onRemove }: { theme: AppTheme; banner: string; pending: readonly PendingAttachment[]; onRemove(p: PendingAttachment): void }) {
  return (
    <>
      {banner && <div className="sync-composer-banner" role="alert" style={{ color: theme.statusDanger, fontSize: 13, marginBottom: 6 }}>{banner}</div>}
      {pending.length > 0 && (
        <div className="sync-pending-strip" style={{ display: "flex", gap: 6, flexWrap: "wrap", marginBottom: 6 }}>
          {pending.map((p) => (
            <div key={p.localId} className="sync-pending" data-progress={p.progress} style={{ position: "relative", display: "flex", alignItems: "center", gap: 6, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: 4 }}>
              {p.previewUrl && isImageAttachment(p) && <img src={p.previewUrl} alt="" style={{ width: 64, height: 64, objectFit: "cover" }} />}
              {p.previewUrl && isVideoAttachment(p) && <video src={p.previewUrl} muted style={{ width: 64, height: 64, objectFit: "cover" }} />}
              {!p.previewUrl && <span>📄 {p.fileName}</span>}
              <span className="sync-pending-progress" style={{ fontSize: 12 }}>{p.uploadedId ? formatFileSize(p.sizeBytes) : `${p.progress}%`}</span>
              <button type="button" title="Remove" aria-label="Remove" className="sync-icon-button" onClick={() => onRemove(p)}>×</button>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

// A real button that opens the hidden file chooser, so Tab reaches it and Enter or Space press it.
export function AttachButton({ disabled, onFiles }: { disabled: boolean; onFiles(files: FileList): void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button" className="sync-attach" title="Attach files" aria-label="Attach files" disabled={disabled} onClick={() => input.current?.click()}
        style={{ cursor: disabled ? "default" : "pointer", padding: "6px 4px", background: "none", border: "none", font: "inherit" }}
      >
        <span aria-hidden="true">📎</span>
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        tabIndex={-1}
        aria-hidden="true"
        disabled={disabled}
        onChange={(e) => {
          if (e.target.files) onFiles(e.target.files);
          e.target.value = "";
        }}
      />
    </>
  );
}

// Under a composer: the message on its way ("Sending…") or the one that got no answer in time,
// its text kept in view, with Retry.
export function SendState({ theme, prefix, sending, notSent, unsentText = "", busy, onRetry }: {
  theme: AppTheme; prefix: string; sending: string | null; notSent: boolean; unsentText?: string; busy: boolean; onRetry(): void;
}) {
  return (
    <>
      {sending !== null && (
        <div className={prefix + "-sending"} role="status" style={{ display: "flex", gap: 8, alignItems: "baseline", fontSize: 13, margin: "0 0 6px", minWidth: 0 }}>
          <span className={prefix + "-sending-text"} style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", opacity: 0.7 }}>{sending}</span>
          <span style={{ fontSize: 12, opacity: 0.7 }}>Sending…</span>
        </div>
      )}
      {notSent && (
        <div className={prefix + "-not-sent"} role="alert" style={{ display: "flex", gap: 8, alignItems: "center", fontSize: 12, color: theme.statusDanger, margin: "0 0 6px", minWidth: 0 }}>
          {unsentText !== "" && (
            <span className={prefix + "-unsent-text"} style={{ flex: "0 1 auto", minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", color: theme.text, opacity: 0.8 }}>{unsentText}</span>
          )}
          <span style={{ flexShrink: 0 }}>Not sent — check your connection.</span>
          <button type="button" className={"sync-button " + prefix + "-retry-send"} disabled={busy} onClick={onRetry} style={{ flexShrink: 0 }}>Retry</button>
        </div>
      )}
    </>
  );
}
