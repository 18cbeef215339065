// The full-window viewer of a message's attachments: one at a time, side by side, with keys,
// buttons and, on the phone, pinch zoom, sideways swipes and a drag down to close.
import { useEffect, useRef, useState, type CSSProperties, type TouchEvent } from "react";
import { createPortal } from "react-dom";
import { useDialogFocus } from "../shared/dialogFocus";
import { attachmentUrl, extensionLabel, formatFileSize, isImageAttachment, isVideoAttachment, type Attachment } from "./chatText";
import { downloadAttachment } from "./attachmentDownload";

export const MAX_ZOOM = 4;
export const VIEWER_SWIPE_PX = 80;
const DECIDE_PX = 10;
const TAP_PX = 8;

export function viewerDetail(a: Attachment, index: number, count: number): string {
  return [extensionLabel(a.fileName), Number.isFinite(a.sizeBytes) ? formatFileSize(a.sizeBytes) : "", count > 1 ? `${index + 1} of ${count}` : ""].filter(Boolean).join(" · ");
}

// A zoomed image may move at most half of what the zoom added in each direction.
export function clampPan(x: number, y: number, zoom: number, width: number, height: number): { x: number; y: number } {
  const mx = (width * (zoom - 1)) / 2;
  const my = (height * (zoom - 1)) / 2;
  return { x: Math.max(-mx, Math.min(mx, x)), y: Math.max(-my, Math.min(my, y)) };
}

// Sideways the track follows the finger, stiffly (0.35) past the first or last attachment.
export function sideOffset(dx: number, index: number, count: number): number {
  const pastEnd = (dx > 0 && index === 0) || (dx < 0 && index === count - 1);
  return pastEnd ? dx * 0.35 : dx;
}

// Downward the picture follows the finger, upward only at 0.3.
export function downOffset(dy: number): number {
  return dy < 0 ? dy * 0.3 : dy;
}

type Drag = { x: number; y: number; mode: "undecided" | "side" | "down" | "pan" | "pinch"; dist?: number; zoom0?: number; pan0?: { x: number; y: number }; moved: number };

export interface ViewerProps {
  attachments: readonly Attachment[];
  start: number;
  email: string;
  isMobile: boolean;
  onClose(): void;
}

export default function AttachmentViewer({ attachments, start, email, isMobile, onClose }: ViewerProps) {
  const [index, setIndex] = useState(start);
  const [failed, setFailed] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<Drag | null>(null);
  const videos = useRef(new Map<number, HTMLVideoElement>());
  const count = attachments.length;
  const a = attachments[index];
  const go = (i: number) => setIndex(Math.max(0, Math.min(count - 1, i)));

  useEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "ArrowLeft") setIndex((i) => Math.max(0, i - 1));
      else if (e.key === "ArrowRight") setIndex((i) => Math.min(count - 1, i + 1));
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", keys, true);
    return () => window.removeEventListener("keydown", keys, true);
  }, [count, onClose]);

  // Only the current video plays; a new attachment starts unzoomed.
  useEffect(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
    for (const [i, v] of videos.current) {
      if (i === index) v.play?.()?.catch(() => {});
      else v.pause?.();
    }
  }, [index]);
  // Its own keys close it and page through; the hook keeps the focus in and gives it back.
  const dialog = useDialogFocus();

  if (!a) return null;

  function download(x: Attachment) {
    if (busy) return;
    setBusy(true);
    void downloadAttachment(x, email, isMobile).finally(() => setBusy(false));
  }

  // ---- touch (phone) ----
  const spread = (e: TouchEvent) => Math.hypot(e.touches[0].clientX - e.touches[1].clientX, e.touches[0].clientY - e.touches[1].clientY);
  function touchStart(e: TouchEvent) {
    if (!isMobile) return;
    if (e.touches.length === 2 && isImageAttachment(a) && !failed.has(a.id)) {
      drag.current = { x: 0, y: 0, mode: "pinch", dist: spread(e), zoom0: zoom, moved: TAP_PX };
      return;
    }
    if (e.touches.length !== 1) return;
    const t = e.touches[0];
    drag.current = { x: t.clientX, y: t.clientY, mode: zoom > 1 ? "pan" : "undecided", pan0: pan, moved: 0 };
    setDragging(true);
  }
  function touchMove(e: TouchEvent) {
    const d = drag.current;
    if (!d) return;
    if (d.mode === "pinch") {
      if (e.touches.length < 2) return;
      const z = Math.max(1, Math.min(MAX_ZOOM, (d.zoom0 ?? 1) * (spread(e) / (d.dist || 1))));
      setZoom(z);
      setPan((p) => clampPan(p.x, p.y, z, window.innerWidth, window.innerHeight));
      return;
    }
    const t = e.touches[0];
    const dx = t.clientX - d.x;
    const dy = t.clientY - d.y;
    d.moved = Math.max(d.moved, Math.hypot(dx, dy));
    if (d.mode === "pan") {
      setPan(clampPan((d.pan0?.x ?? 0) + dx, (d.pan0?.y ?? 0) + dy, zoom, window.innerWidth, window.innerHeight));
      return;
    }
    if (d.mode === "undecided") {
      if (Math.hypot(dx, dy) < DECIDE_PX) return;
      d.mode = Math.abs(dx) > Math.abs(dy) ? "side" : "down";
    }
    setOffset(d.mode === "side" ? { x: sideOffset(dx, index, count), y: 0 } : { x: 0, y: downOffset(dy) });
  }
  function touchEnd() {
    const d = drag.current;
    drag.current = null;
    setDragging(false);
    if (!d) return;
    if (d.mode === "pan" && d.moved < TAP_PX) {
      setZoom(1);
      setPan({ x: 0, y: 0 });
    } else if (d.mode === "side") {
      if (offset.x <= -VIEWER_SWIPE_PX) go(index + 1);
      else if (offset.x >= VIEWER_SWIPE_PX) go(index - 1);
    } else if (d.mode === "down" && offset.y >= VIEWER_SWIPE_PX) {
      onClose();
      return;
    }
    setOffset({ x: 0, y: 0 });
  }

  const fade = offset.y > 0 ? Math.max(0.3, 1 - offset.y / 400) : 1;
  const button: CSSProperties = { padding: "6px 12px", borderRadius: 8, border: "1px solid rgba(255,255,255,0.3)", background: "rgba(255,255,255,0.12)", color: "#fff", font: "inherit", fontSize: 13, cursor: "pointer" };
  const nav: CSSProperties = { ...button, position: "absolute", top: "50%", transform: "translateY(-50%)", width: 44, height: 44, padding: 0, borderRadius: "50%", fontSize: 20, background: "rgba(0,0,0,0.55)", zIndex: 2 };

  function card(x: Attachment) {
    return (
      <div className="sync-viewer-card" onClick={(e) => e.stopPropagation()} style={{ background: "#2d2d30", color: "#e0e0e0", borderRadius: 12, padding: 24, textAlign: "center", maxWidth: 320 }}>
        <div aria-hidden="true" style={{ fontSize: 40 }}>📄</div>
        <div style={{ fontWeight: 600, wordBreak: "break-word", margin: "8px 0 2px" }}>{x.fileName}</div>
        <div style={{ fontSize: 12, opacity: 0.7 }}>{viewerDetail(x, 0, 1)}</div>
        <p style={{ margin: "12px 0" }}>This file can't be previewed here.</p>
        <button type="button" className="sync-viewer-card-download" onClick={() => download(x)} disabled={busy} style={{ ...button, background: "#007bff", border: "none" }}>
          Download
        </button>
      </div>
    );
  }

  return createPortal(
    <div ref={dialog} role="dialog" aria-modal="true" aria-label="Attachment viewer" className="sync-viewer" style={{ position: "fixed", inset: 0, zIndex: 80, display: "flex", flexDirection: "column", color: "#fff" }}>
      <div className="sync-viewer-cover" style={{ position: "absolute", inset: 0, background: "#000", opacity: 0.92 * fade }} />
      <header className="sync-viewer-header" style={{ position: "relative", display: "flex", alignItems: "center", gap: 8, padding: "10px 14px", zIndex: 3, opacity: fade }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div className="sync-viewer-name" style={{ fontWeight: 600, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{a.fileName}</div>
          <div className="sync-viewer-detail" style={{ fontSize: 12, opacity: 0.75 }}>{viewerDetail(a, index, count)}</div>
        </div>
        <button type="button" onClick={() => download(a)} disabled={busy} style={button}>{busy ? "…" : "Download"}</button>
        <button type="button" onClick={onClose} style={button}>Close</button>
      </header>
      <div
        className="sync-viewer-stage"
        onTouchStart={touchStart}
        onTouchMove={touchMove}
        onTouchEnd={touchEnd}
        onTouchCancel={touchEnd}
        style={{ position: "relative", flex: 1, overflow: "hidden", touchAction: "none" }}
      >
        {count > 1 && index > 0 && <button type="button" aria-label="Previous" title="Previous" onClick={() => go(index - 1)} style={{ ...nav, left: 12 }}>‹</button>}
        {count > 1 && index < count - 1 && <button type="button" aria-label="Next" title="Next" onClick={() => go(index + 1)} style={{ ...nav, right: 12 }}>›</button>}
        <div
          className="sync-viewer-track"
          style={{
            display: "flex", height: "100%", transform: `translate(calc(${-index * 100}% + ${offset.x}px), ${offset.y}px)`,
            transition: dragging ? "none" : "transform 280ms cubic-bezier(0.32, 0.72, 0, 1)",
          }}
        >
          {attachments.map((x, i) => (
            <div key={x.id} className="sync-viewer-slide" data-current={i === index} onClick={(e) => e.target === e.currentTarget && onClose()} style={{ flex: "0 0 100%", display: "flex", alignItems: "center", justifyContent: "center", padding: 16, boxSizing: "border-box", minWidth: 0 }}>
              {isImageAttachment(x) && !failed.has(x.id) ? (
                <img
                  src={attachmentUrl(x.id, email)}
                  alt={x.fileName}
                  draggable={false}
                  onError={() => setFailed((f) => new Set(f).add(x.id))}
                  onClick={(e) => e.stopPropagation()}
                  style={{ maxWidth: "100%", maxHeight: "100%", objectFit: "contain", transform: i === index ? `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` : undefined, transition: dragging ? "none" : "transform 200ms" }}
                />
              ) : isVideoAttachment(x) ? (
                <video
                  ref={(v) => {
                    if (v) videos.current.set(i, v);
                    else videos.current.delete(i);
                  }}
                  src={attachmentUrl(x.id, email)}
                  controls
                  playsInline
                  autoPlay={i === index}
                  preload={i === index ? "auto" : "none"}
                  onClick={(e) => e.stopPropagation()}
                  style={{ maxWidth: "100%", maxHeight: "100%" }}
                />
              ) : (
                card(x)
              )}
            </div>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}
