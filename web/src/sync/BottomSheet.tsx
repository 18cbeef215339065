// The phone layout's sheet: slides up from the bottom; dragging its handle down more than 80 px
// closes it, less springs back; closing slides it out in 200 ms before it goes away.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { overlayHost } from "./reactionPicker";
import "./syncRows.css";

export const SHEET_CLOSE_PX = 80;
export const SHEET_OUT_MS = 200;

export interface BottomSheetProps {
  theme: AppTheme;
  onClose(): void;
  // the content gets `close`, which runs `after` at once and slides the sheet out
  children: (close: (after?: () => void) => void) => ReactNode;
  label?: string;
}

export default function BottomSheet({ theme, onClose, children, label = "Actions" }: BottomSheetProps) {
  const [closing, setClosing] = useState(false);
  const [drag, setDrag] = useState(0);
  const startY = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const done = useRef(onClose);
  done.current = onClose;
  useEffect(() => () => clearTimeout(timer.current), []);

  function close(after?: () => void) {
    after?.();
    if (closing) return;
    setClosing(true);
    timer.current = setTimeout(() => done.current(), SHEET_OUT_MS);
  }

  const dialog = useDialogFocus({ onClose: () => close() });

  const dragging = startY.current !== null;
  return createPortal(
    <div className={"sync-sheet-overlay" + (closing ? " closing" : "")} onClick={() => close()} style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.45)", zIndex: 60 }}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={"sync-sheet" + (closing ? " closing" : "")}
        onClick={(e) => e.stopPropagation()}
        style={{
          position: "absolute", left: 0, right: 0, bottom: 0, maxHeight: "80%", overflowY: "auto", background: theme.cardBg, color: theme.text,
          borderRadius: "16px 16px 0 0", boxShadow: theme.shadowCard, paddingBottom: "calc(12px + env(safe-area-inset-bottom, 0px))",
          transform: closing ? undefined : `translateY(${drag}px)`, transition: dragging || closing ? "none" : "transform 200ms ease-out",
          ["--sheet-from" as string]: `${drag}px`,
        }}
      >
        <div
          className="sync-sheet-handle"
          onTouchStart={(e) => {
            startY.current = e.touches[0].clientY;
            setDrag(0);
          }}
          onTouchMove={(e) => {
            if (startY.current !== null) setDrag(Math.max(0, e.touches[0].clientY - startY.current));
          }}
          onTouchEnd={() => {
            startY.current = null;
            if (drag > SHEET_CLOSE_PX) close();
            else setDrag(0);
          }}
          style={{ padding: "10px 0 6px", display: "flex", justifyContent: "center", touchAction: "none" }}
        >
          <span style={{ width: 40, height: 5, borderRadius: 3, background: theme.borderColor }} />
        </div>
        {children(close)}
      </div>
    </div>,
    overlayHost(),
  );
}

export function SheetButton({ theme, label, onClick, danger }: { theme: AppTheme; label: string; onClick(): void; danger?: boolean }) {
  return (
    <button type="button" className="sync-sheet-button" onClick={onClick} style={{ color: danger ? theme.statusDanger : theme.text, borderTop: `1px solid ${theme.borderColor}` }}>
      {label}
    </button>
  );
}
