// A before/after pair with a divider the user drags across the picture.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import ViewerFrame from "./ViewerFrame";
import { dividerPercent, fitRect } from "./viewerGeometry";

interface Props {
  beforeSrc: string;
  afterSrc: string;
  title: string;
  isMobile: boolean;
  onClose: () => void;
}

export default function BeforeAfterViewer({ beforeSrc, afterSrc, title, isMobile, onClose }: Props) {
  const areaRef = useRef<HTMLDivElement>(null);
  const [area, setArea] = useState({ w: 0, h: 0 });
  const [pic, setPic] = useState({ w: 0, h: 0 });
  const [pos, setPos] = useState(50);
  const pressed = useRef(false);

  useEffect(() => {
    const measure = () => {
      const el = areaRef.current;
      if (el) setArea({ w: el.clientWidth, h: el.clientHeight });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  const rect = fitRect(area.w, area.h, pic.w, pic.h);
  const setFrom = (clientX: number) => {
    const el = areaRef.current;
    if (!el) return;
    const p = dividerPercent(clientX, el.getBoundingClientRect().left, rect);
    if (p !== null) setPos(p);
  };
  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    pressed.current = true;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      /* the pointer is already gone */
    }
    setFrom(e.clientX);
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (pressed.current) setFrom(e.clientX);
  };
  const onUp = () => {
    pressed.current = false;
  };

  const place = { position: "absolute" as const, left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  const picture = { ...place, objectFit: "contain" as const, pointerEvents: "none" as const };
  const label = {
    position: "absolute" as const, top: rect.top + 12, padding: "3px 10px", borderRadius: 999, background: "rgba(0, 0, 0, 0.55)",
    color: "#ffffff", fontSize: "0.75rem", fontWeight: "bold" as const, pointerEvents: "none" as const,
  };
  const x = rect.left + (rect.width * pos) / 100;
  return (
    <ViewerFrame
      title={title} isMobile={isMobile} hint="Drag or click to compare" onClose={onClose} areaRef={areaRef} className="before-after-viewer"
    >
      <div
        onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}
        style={{ position: "absolute", inset: 0, cursor: "ew-resize", touchAction: "none" }}
      >
        <img
          src={afterSrc} alt={`${title} — after`} draggable={false} onDragStart={(e) => e.preventDefault()}
          onLoad={(e) => setPic({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
          style={picture}
        />
        <img
          src={beforeSrc} alt={`${title} — before`} draggable={false} onDragStart={(e) => e.preventDefault()}
          style={{ ...picture, clipPath: `inset(0 ${100 - pos}% 0 0)` }}
        />
        <span style={{ ...label, left: rect.left + 12 }}>Before</span>
        <span style={{ ...label, left: rect.left + rect.width - 12, transform: "translateX(-100%)" }}>After</span>
        <div style={{ position: "absolute", left: x - 1, top: rect.top, width: 2, height: rect.height, background: "#ffffff", pointerEvents: "none" }} />
        <div
          aria-hidden="true"
          style={{
            position: "absolute", left: x - 20, top: rect.top + rect.height / 2 - 20, width: 40, height: 40, borderRadius: "50%",
            background: "#ffffff", color: "#222222", display: "flex", alignItems: "center", justifyContent: "center",
            boxShadow: "0 2px 8px rgba(0, 0, 0, 0.4)", pointerEvents: "none", fontSize: "1.1rem",
          }}
        >
          ↔
        </div>
      </div>
    </ViewerFrame>
  );
}
