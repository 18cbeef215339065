// One example picture, zoomable by wheel, double-click, pinch and double-tap; a swipe down closes it.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import ViewerFrame from "./ViewerFrame";
import {
  clampPan, clampScale, DOUBLE_TAP_MS, DOUBLE_TAP_SCALE, swipeBackdropOpacity, swipeOffset, swipeOutcome, wheelScale,
} from "./viewerGeometry";

interface Props {
  src: string;
  title: string;
  isMobile: boolean;
  onClose: () => void;
}

type Gesture =
  | { kind: "pinch"; dist: number; scale: number }
  | { kind: "pan"; x0: number; y0: number; ox: number; oy: number; dx: number; dy: number }
  | { kind: "swipe"; x0: number; y0: number; dx: number; dy: number };

export default function ZoomableImageViewer({ src, title, isMobile, onClose }: Props) {
  const areaRef = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [gesturing, setGesturing] = useState(false);
  const [dragY, setDragY] = useState(0);
  const [springing, setSpringing] = useState(false);
  const [mouseDrag, setMouseDrag] = useState(false);
  const state = useRef({ scale: 1, offset: { x: 0, y: 0 } });
  state.current = { scale, offset };
  const gesture = useRef<Gesture | null>(null);
  const lastTap = useRef(0);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    setScale(1);
    setOffset({ x: 0, y: 0 });
  }, [src]);

  const areaSize = () => {
    const el = areaRef.current;
    return el && el.clientWidth > 0 ? { w: el.clientWidth, h: el.clientHeight } : { w: window.innerWidth, h: window.innerHeight };
  };
  const apply = (s: number, x: number, y: number) => {
    const { w, h } = areaSize();
    setScale(s);
    setOffset(clampPan(x, y, s, w, h));
  };
  const toggleZoom = () => {
    if (state.current.scale > 1) apply(1, 0, 0);
    else apply(DOUBLE_TAP_SCALE, 0, 0);
  };
  const toggleRef = useRef(toggleZoom);
  toggleRef.current = toggleZoom;
  const applyRef = useRef(apply);
  applyRef.current = apply;

  // Native listeners: the page must not scroll under the wheel or a touch.
  useEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const { scale: s, offset: o } = state.current;
      applyRef.current(wheelScale(s, e.deltaY), o.x, o.y);
    };
    const dist = (t: TouchList) => Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY);
    const onStart = (e: TouchEvent) => {
      e.preventDefault();
      const { scale: s, offset: o } = state.current;
      setGesturing(true);
      if (e.touches.length >= 2) {
        gesture.current = { kind: "pinch", dist: dist(e.touches), scale: s };
        setDragY(0);
        return;
      }
      const t = e.touches[0];
      gesture.current = s > 1
        ? { kind: "pan", x0: t.clientX, y0: t.clientY, ox: o.x, oy: o.y, dx: 0, dy: 0 }
        : { kind: "swipe", x0: t.clientX, y0: t.clientY, dx: 0, dy: 0 };
    };
    const onMove = (e: TouchEvent) => {
      e.preventDefault();
      const g = gesture.current;
      if (!g) return;
      if (g.kind === "pinch") {
        if (e.touches.length < 2) return;
        const s = clampScale((g.scale * dist(e.touches)) / g.dist);
        const o = state.current.offset;
        applyRef.current(s, o.x, o.y);
        return;
      }
      const t = e.touches[0];
      g.dx = t.clientX - g.x0;
      g.dy = t.clientY - g.y0;
      if (g.kind === "pan") applyRef.current(state.current.scale, g.ox + g.dx, g.oy + g.dy);
      else setDragY(g.dy);
    };
    const onEnd = (e: TouchEvent) => {
      const g = gesture.current;
      if (!g) return;
      if (g.kind === "pinch") {
        if (e.touches.length === 0) {
          gesture.current = null;
          setGesturing(false);
          if (state.current.scale <= 1) applyRef.current(1, 0, 0);
        }
        return;
      }
      gesture.current = null;
      setGesturing(false);
      const outcome = swipeOutcome(g.dx, g.kind === "swipe" ? g.dy : 0);
      if (g.kind === "swipe" && outcome === "close") {
        closeRef.current();
        return;
      }
      if (Math.hypot(g.dx, g.dy) < 8) {
        const now = Date.now();
        if (now - lastTap.current <= DOUBLE_TAP_MS) {
          lastTap.current = 0;
          toggleRef.current();
        } else lastTap.current = now;
      }
      if (g.kind === "swipe") {
        setSpringing(true);
        setDragY(0);
        setTimeout(() => setSpringing(false), 250);
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    el.addEventListener("touchstart", onStart, { passive: false });
    el.addEventListener("touchmove", onMove, { passive: false });
    el.addEventListener("touchend", onEnd);
    el.addEventListener("touchcancel", onEnd);
    return () => {
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("touchstart", onStart);
      el.removeEventListener("touchmove", onMove);
      el.removeEventListener("touchend", onEnd);
      el.removeEventListener("touchcancel", onEnd);
    };
  }, []);

  const onMouseDown = (e: ReactMouseEvent) => {
    if (state.current.scale <= 1 || e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const y0 = e.clientY;
    const o = state.current.offset;
    setMouseDrag(true);
    const move = (m: MouseEvent) => applyRef.current(state.current.scale, o.x + m.clientX - x0, o.y + m.clientY - y0);
    const up = () => {
      setMouseDrag(false);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const swiping = gesture.current?.kind === "swipe" || springing || dragY !== 0;
  return (
    <ViewerFrame
      title={title} isMobile={isMobile} hint="Scroll to zoom · drag to pan · double-click to reset" onClose={onClose}
      backdropOpacity={swipeBackdropOpacity(dragY)} areaRef={areaRef} className="zoomable-image-viewer"
    >
      <div
        onMouseDown={onMouseDown}
        onDoubleClick={toggleZoom}
        style={{
          position: "absolute", inset: 0, cursor: scale > 1 ? (mouseDrag ? "grabbing" : "grab") : "default",
          transform: `translateY(${swipeOffset(dragY)}px)`, transition: swiping && !springing ? "none" : "transform 0.25s ease",
          touchAction: "none",
        }}
      >
        <img
          src={src}
          alt={title}
          draggable={false}
          onDragStart={(e) => e.preventDefault()}
          style={{
            position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain", pointerEvents: "none",
            transform: `translate(${offset.x}px, ${offset.y}px) scale(${scale})`,
            transition: gesturing || mouseDrag ? "none" : "transform 0.15s ease",
          }}
        />
      </div>
    </ViewerFrame>
  );
}
