// The full-window preview of the local folder's photos and videos.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { errorText, invoke, localFileUrl, videoStreamUrl } from "../shared/bridge";
import { useDialogFocus } from "../shared/dialogFocus";
import { classifyMediaFile } from "../shared/mediaKinds";
import type { FileEntry } from "./entries";
import PaneIcon from "./paneIcons";
import { SLIDE_MS, lockAxis, swipeResult, type Axis } from "./previewGestures";

export interface PreviewSibling {
  file: FileEntry;
  path: string;
}

export interface PreviewViewerProps {
  siblings: PreviewSibling[];
  initialIndex: number;
  isSmallScreen?: boolean;
  videoServerPort?: number | null;
  onClose(): void;
}

interface Shown {
  loading: boolean;
  src: string | null;
  error: string | null;
}

interface Drag {
  x0: number;
  y0: number;
  axis: Axis | null;
  dx: number;
  dy: number;
}

const clampIndex = (i: number, n: number) => Math.min(Math.max(0, Math.trunc(i) || 0), Math.max(0, n - 1));

export default function PreviewViewer({ siblings, initialIndex, isSmallScreen, videoServerPort, onClose }: PreviewViewerProps) {
  const count = siblings.length;
  const [index, setIndex] = useState(() => clampIndex(initialIndex, count));
  const [shown, setShown] = useState<Shown>({ loading: true, src: null, error: null });
  const [offset, setOffset] = useState({ x: 0, y: 0, animate: false });
  const drag = useRef<Drag | null>(null);
  const slideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = siblings[clampIndex(index, count)];
  const isVideo = current ? classifyMediaFile(current.file.name) === "video" : false;

  useEffect(() => () => {
    if (slideTimer.current) clearTimeout(slideTimer.current);
  }, []);

  // Each entry starts blank; an answer for an entry no longer shown is dropped.
  useEffect(() => {
    if (!current) return;
    let stale = false;
    setShown({ loading: true, src: null, error: null });
    if (isVideo) {
      const src = videoServerPort != null ? videoStreamUrl(videoServerPort, current.path) : localFileUrl(current.path);
      setShown({ loading: false, src, error: null });
    } else {
      invoke<string>("get_image_preview", { path: current.path, highRes: true }).then(
        (src) => !stale && setShown({ loading: false, src: String(src), error: null }),
        (e) => !stale && setShown({ loading: false, src: null, error: errorText(e) }),
      );
    }
    return () => {
      stale = true;
    };
  }, [current?.path, isVideo, videoServerPort]);

  const hasPrev = index > 0;
  const hasNext = index < count - 1;
  const go = (to: number) => {
    if (to >= 0 && to < count) setIndex(to);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "ArrowLeft") go(index - 1);
      else if (e.key === "ArrowRight") go(index + 1);
      else if (e.key === "Escape") onClose();
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  // Its own keys close it and page through; the hook keeps the focus in and gives it back.
  const dialog = useDialogFocus();

  if (!current) return null;

  const slide = (x: number, y: number, then?: () => void) => {
    setOffset({ x, y, animate: true });
    if (slideTimer.current) clearTimeout(slideTimer.current);
    slideTimer.current = setTimeout(() => {
      slideTimer.current = null;
      if (then) then();
    }, SLIDE_MS);
  };

  const onPointerDown = (e: PointerEvent) => {
    if (!isSmallScreen || slideTimer.current) return;
    drag.current = { x0: e.clientX, y0: e.clientY, axis: null, dx: 0, dy: 0 };
  };
  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    d.dx = e.clientX - d.x0;
    d.dy = e.clientY - d.y0;
    d.axis = d.axis ?? lockAxis(d.dx, d.dy);
    if (d.axis === "x") setOffset({ x: d.dx, y: 0, animate: false });
    else if (d.axis === "y") setOffset({ x: 0, y: Math.max(0, d.dy), animate: false });
  };
  const onPointerEnd = () => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    const width = window.innerWidth || 400;
    const height = window.innerHeight || 800;
    switch (swipeResult(d.axis, d.dx, d.dy, hasPrev, hasNext)) {
      case "next":
        return slide(-width, 0, () => {
          setIndex((i) => i + 1);
          setOffset({ x: 0, y: 0, animate: false });
        });
      case "prev":
        return slide(width, 0, () => {
          setIndex((i) => i - 1);
          setOffset({ x: 0, y: 0, animate: false });
        });
      case "close":
        return slide(0, height, onClose);
      default:
        return slide(0, 0, () => setOffset({ x: 0, y: 0, animate: false }));
    }
  };

  const navButton = (side: "left" | "right") => (
    <button
      type="button"
      className="preview-nav-btn upload-preview-nav"
      aria-label={side === "left" ? "Previous" : "Next"}
      title={side === "left" ? "Previous" : "Next"}
      style={side === "left" ? { left: 12 } : { right: 12 }}
      onClick={(e) => {
        e.stopPropagation();
        go(side === "left" ? index - 1 : index + 1);
      }}
    >
      <PaneIcon name={side} size={22} />
    </button>
  );

  return (
    <div ref={dialog} className="upload-preview" role="dialog" aria-modal="true" aria-label={current.file.name} style={{ opacity: 1 - Math.min(0.5, offset.y / 400) }}>
      <div className="upload-preview-header">
        <span className="upload-preview-name" title={current.file.name}>
          {current.file.name}
        </span>
        {count > 1 && <span className="upload-preview-position">{`${index + 1} of ${count}`}</span>}
        <button type="button" className="preview-close-btn upload-preview-close" aria-label="Close" title="Close" onClick={onClose}>
          {isSmallScreen ? "Close" : <PaneIcon name="close" size={18} />}
        </button>
      </div>
      <div
        className="upload-preview-stage"
        data-testid="preview-stage"
        onClick={(e) => {
          if (!isSmallScreen && e.target === e.currentTarget) onClose();
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        style={{
          transform: `translate(${offset.x}px, ${offset.y}px)`,
          transition: offset.animate ? `transform ${SLIDE_MS}ms cubic-bezier(.32,.72,0,1)` : "none",
        }}
      >
        {shown.loading && (
          <div className="upload-preview-status">
            <div>Loading preview...</div>
          </div>
        )}
        {!shown.loading && shown.error !== null && (
          <div className="upload-preview-status">
            <div style={{ fontWeight: 600, marginBottom: 6 }}>Preview unavailable</div>
            <div style={{ fontSize: "0.85rem", opacity: 0.8 }}>{shown.error}</div>
          </div>
        )}
        {!shown.loading && shown.src !== null &&
          (isVideo ? (
            <video key={shown.src} className="upload-preview-media" src={shown.src} controls autoPlay playsInline />
          ) : (
            <img className="upload-preview-media" src={shown.src} alt={current.file.name} draggable={false} />
          ))}
        {hasPrev && navButton("left")}
        {hasNext && navButton("right")}
      </div>
    </div>
  );
}
