// The dimmed backdrop and the sheet of the Calendar tab's Price Sheet and Service Examples.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import { useDragDown } from "./gestures";
import type { CalendarTheme } from "./calendarTheme";

export const SHEET_SHOW_DELAY_MS = 16;
export const SHEET_REMOVE_DELAY_MS = 300;

// Mounted at once and shown a frame later so the fade plays; hidden at once and removed after it.
export function useSheetPresence() {
  const [mounted, setMounted] = useState(false);
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const open = useCallback(() => {
    clear();
    setMounted(true);
    timer.current = setTimeout(() => setVisible(true), SHEET_SHOW_DELAY_MS);
  }, []);
  const close = useCallback(() => {
    clear();
    setVisible(false);
    timer.current = setTimeout(() => setMounted(false), SHEET_REMOVE_DELAY_MS);
  }, []);
  useEffect(() => clear, []);
  return { mounted, visible, open, close };
}

interface SheetProps {
  theme: CalendarTheme;
  isMobile: boolean;
  visible: boolean;
  title: string;
  onClose: () => void;
  desktop: { width: number; height?: string; maxHeight?: string };
  phone: { height?: string; maxHeight?: string };
  dragCloseAt: number;
  className: string;
  children: ReactNode;
}

export default function CalendarSheet(p: SheetProps) {
  const { theme, isMobile, visible } = p;
  const [slidingOut, setSlidingOut] = useState(false);
  const drag = useDragDown(p.dragCloseAt, () => {
    setSlidingOut(true);
    setTimeout(p.onClose, 280);
  }, isMobile);

  useEffect(() => {
    if (visible) setSlidingOut(false);
  }, [visible]);
  const dialog = useDialogFocus({ onClose: p.onClose });

  const sheetTransform = isMobile ? (slidingOut || !visible ? "translateY(100%)" : `translateY(${drag.dy}px)`) : visible ? "none" : "scale(0.98)";
  return (
    <div
      className={"calendar-modal-overlay " + p.className}
      data-modal-state={visible ? "open" : "closing"}
      onClick={(e) => {
        if (e.target === e.currentTarget) p.onClose();
      }}
      style={{
        position: "fixed", inset: 0, zIndex: 1000, background: theme.modalOverlay, display: "flex",
        alignItems: isMobile ? "flex-end" : "center", justifyContent: "center",
        opacity: visible ? 1 : 0, transition: "opacity 0.3s ease",
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={p.title}
        style={{
          background: theme.calModalBg, color: theme.calModalText, display: "flex", flexDirection: "column", overflow: "hidden",
          boxShadow: theme.shadowCard, boxSizing: "border-box", transform: sheetTransform,
          transition: drag.dragging ? "none" : "transform 0.3s ease",
          ...(isMobile
            ? { width: "100%", height: p.phone.height, maxHeight: p.phone.maxHeight, borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0` }
            : { width: p.desktop.width, maxWidth: "100vw", height: p.desktop.height, maxHeight: p.desktop.maxHeight, borderRadius: theme.radiusLg,
              border: `1px solid ${theme.borderColor}` }),
        }}
      >
        <div
          {...drag.handlers}
          style={{ background: theme.calModalHeaderBg, borderBottom: `1px solid ${theme.borderColor}`, flexShrink: 0, touchAction: isMobile ? "none" : undefined }}
        >
          {isMobile && (
            <div aria-hidden="true" style={{ width: 40, height: 5, borderRadius: 3, background: theme.tabInactive, opacity: 0.5, margin: "8px auto 0" }} />
          )}
          <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "12px 16px" }}>
            <h3 style={{ margin: 0, fontSize: "1.1rem" }}>{p.title}</h3>
            <button
              type="button"
              className="calendar-sheet-close"
              aria-label="Close"
              onClick={p.onClose}
              style={{ width: 30, height: 30, padding: 0, borderRadius: 999, fontSize: "1.1rem", lineHeight: 1, border: "none" }}
            >
              ×
            </button>
          </div>
        </div>
        {p.children}
      </div>
    </div>
  );
}
