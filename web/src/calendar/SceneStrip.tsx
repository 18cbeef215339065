// The preview's scenes as a strip of tabs that scrolls with the wheel or a drag; a drag is not a click.
import { useRef, type CSSProperties, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from "react";
import { PREVIEW_SCENES, type PreviewScene } from "./CalendarPreview";

const DRAG_START_PX = 4;

export default function SceneStrip(props: { scene: PreviewScene; onScene(s: PreviewScene): void; b: (active: boolean) => CSSProperties }) {
  const ref = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; left: number; moved: boolean; id: number } | null>(null);
  const justDragged = useRef(false);
  const onWheel = (e: ReactWheelEvent) => {
    if (ref.current && Math.abs(e.deltaY) > Math.abs(e.deltaX)) ref.current.scrollLeft += e.deltaY;
  };
  const onDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || !ref.current) return;
    drag.current = { x: e.clientX, left: ref.current.scrollLeft, moved: false, id: e.pointerId };
  };
  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || !ref.current) return;
    const dx = e.clientX - d.x;
    if (!d.moved && Math.abs(dx) >= DRAG_START_PX) {
      d.moved = true;
      ref.current.setPointerCapture?.(d.id);
    }
    if (d.moved) ref.current.scrollLeft = d.left - dx;
  };
  const onUp = () => {
    justDragged.current = drag.current?.moved === true;
    drag.current = null;
  };
  return (
    <div
      ref={ref} className="designer-scenes" role="tablist" onWheel={onWheel} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}
      style={{ display: "flex", gap: 6, overflowX: "auto", scrollbarWidth: "none", paddingBottom: 2, flexShrink: 0 }}
    >
      {PREVIEW_SCENES.map(([key, label]) => (
        <button
          key={key} type="button" role="tab" aria-selected={props.scene === key} data-scene={key} style={props.b(props.scene === key)}
          onClick={() => {
            if (justDragged.current) {
              justDragged.current = false;
              return;
            }
            props.onScene(key);
          }}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
