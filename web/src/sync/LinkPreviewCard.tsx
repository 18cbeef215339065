// Link preview cards: up to three under a message (removable by whoever may change the message),
// and the compact one under a composer for the first link of its text.
import { useState, type CSSProperties } from "react";
import type { AppTheme } from "../shared/theme";
import { extractUrls } from "./chatText";
import { CHAT_LAID_OUT_AT_ONCE, isLongText, TextInPieces, textStart } from "../shared/longText";
import { openLink } from "./chatMarkup";
import * as api from "./syncApi";
import { COMPOSER_PREVIEW_DELAY_MS, MESSAGE_PREVIEW_DELAY_MS, siteNameOf, useLinkPreview } from "./linkPreviews";
import type { Message } from "./threadLogic";

const IMAGE_PX = 88;

const oneLine: CSSProperties = { whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" };

function LinkIcon({ color }: { color: string }) {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke={color} strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7" />
      <path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7" />
    </svg>
  );
}

function RemoveButton({ theme, onClick }: { theme: AppTheme; onClick(): void }) {
  return (
    <button
      type="button"
      className="sync-link-remove"
      title="Remove preview"
      aria-label="Remove preview"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      style={{ alignSelf: "flex-start", flexShrink: 0, width: 22, height: 22, margin: 4, padding: 0, border: "none", borderRadius: 11, background: "transparent", color: theme.tabInactive, cursor: "pointer", fontSize: 16, lineHeight: "22px" }}
    >
      ×
    </button>
  );
}

function MessageLinkCard({ url, theme, onRemove }: { url: string; theme: AppTheme; onRemove: (() => void) | null }) {
  const entry = useLinkPreview(url, MESSAGE_PREVIEW_DELAY_MS);
  const [imageFailed, setImageFailed] = useState(false);
  if (!entry || entry === "empty") return null;
  const site = siteNameOf(entry, url);
  return (
    <div
      className="sync-link-card"
      data-url={url}
      role="link"
      tabIndex={0}
      onClick={() => openLink(url)}
      onKeyDown={(e) => {
        if (e.key === "Enter") openLink(url);
      }}
      style={{
        display: "flex", maxWidth: 420, marginTop: 6, overflow: "hidden", cursor: "pointer", background: theme.cardBg, color: theme.text,
        border: `1px solid ${theme.borderColor}`, borderLeft: `3px solid ${theme.accent}`, borderRadius: theme.radiusSm,
      }}
    >
      {entry.imageUrl && !imageFailed && (
        <img src={entry.imageUrl} alt="" onError={() => setImageFailed(true)} style={{ width: IMAGE_PX, height: IMAGE_PX, objectFit: "cover", flexShrink: 0 }} />
      )}
      <div style={{ flex: 1, minWidth: 0, padding: "8px 10px" }}>
        {site && <div className="sync-link-site" style={{ ...oneLine, fontVariant: "small-caps", fontSize: 12, color: theme.tabInactive }}>{site}</div>}
        {entry.title && <div className="sync-link-title" style={{ ...oneLine, fontWeight: 600, fontSize: 14 }}><TextInPieces text={entry.title} /></div>}
        {entry.description && (
          <div
            className="sync-link-description"
            style={{ fontSize: 13, opacity: 0.85, overflow: "hidden", display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical" }}
          >
            {entry.description}
          </div>
        )}
      </div>
      {onRemove && <RemoveButton theme={theme} onClick={onRemove} />}
    </div>
  );
}

export interface MessageLinkPreviewsProps {
  message: Message;
  kind: api.ThreadKind;
  userEmail: string;
  canRemove: boolean;
  theme: AppTheme;
  onPatch(id: number, changes: Partial<Message>): void;
}

// A long message's links are looked for in its shown start, up to its last break: a link the cut
// runs through is not the link the message holds.
function linkText(body: string): string {
  if (!isLongText(body, CHAT_LAID_OUT_AT_ONCE)) return body;
  const start = textStart(body, CHAT_LAID_OUT_AT_ONCE);
  const end = start.search(/[\s<>"'][^\s<>"']*$/);
  return end < 0 ? "" : start.slice(0, end);
}

// The message's first three links, less those whose preview was removed.
export function MessageLinkPreviews({ message, kind, userEmail, canRemove, theme, onPatch }: MessageLinkPreviewsProps) {
  const removed = message.removedUnfurlUrls ?? [];
  const urls = extractUrls(linkText(message.body ?? "")).filter((u) => !removed.includes(u));
  if (urls.length === 0) return null;

  async function remove(url: string) {
    const before = message.removedUnfurlUrls ?? [];
    if (before.includes(url)) return;
    onPatch(message.id, { removedUnfurlUrls: [...before, url] });
    try {
      const answer = await api.removeUnfurl(kind, message.id, userEmail, url);
      if (Array.isArray(answer?.removedUnfurlUrls)) onPatch(message.id, { removedUnfurlUrls: answer.removedUnfurlUrls as string[] });
    } catch (e) {
      console.error("Failed to remove link preview:", e);
      onPatch(message.id, { removedUnfurlUrls: before });
    }
  }

  return (
    <div className="sync-link-previews">
      {urls.map((u) => (
        <MessageLinkCard key={u} url={u} theme={theme} onRemove={canRemove ? () => void remove(u) : null} />
      ))}
    </div>
  );
}

// The composer's card for its first link; "Remove preview" dismisses that link for the composer.
export function ComposerLinkPreview({ url, theme, onRemove }: { url: string; theme: AppTheme; onRemove(): void }) {
  const entry = useLinkPreview(url, COMPOSER_PREVIEW_DELAY_MS);
  if (!entry || entry === "empty") return null;
  const site = siteNameOf(entry, url);
  const detail = [site, entry.description].filter(Boolean).join(" | ");
  return (
    <div
      className="sync-composer-link-card"
      data-url={url}
      style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 6, padding: "4px 4px 4px 10px", background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, fontSize: 13, color: theme.text }}
    >
      <LinkIcon color={theme.accent} />
      <div style={{ flex: 1, minWidth: 0 }}>
        <div className="sync-link-title" style={{ ...oneLine, fontWeight: 600 }}>{entry.title || site}</div>
        {detail && <div style={{ ...oneLine, fontSize: 12, color: theme.tabInactive }}>{detail}</div>}
      </div>
      <RemoveButton theme={theme} onClick={onRemove} />
    </div>
  );
}
