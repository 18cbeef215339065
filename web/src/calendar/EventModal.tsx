// The frame the event window and the notes editor open in: a centred dialog, or on a phone a
// sheet from the bottom whose handle drags it closed.
import type { CSSProperties, ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { CalendarTheme } from "./calendarTheme";
import { useDragDown } from "./gestures";
import type { useEventWindow } from "./useEventWindow";

export const DRAG_CLOSE_PX = 80;

// What the frame needs of the event window's state.
export type ModalWindow = Pick<ReturnType<typeof useEventWindow>, "state" | "dragFrom" | "overlayRef" | "onOverlayAnimationEnd" | "close">;

export default function EventModal(p: {
  kind: "window" | "editor"; win: ModalWindow; title: string | undefined; theme: CalendarTheme; isMobile: boolean; onEscape(): void; busy?: boolean; children: ReactNode;
}) {
  const { kind, win, theme, isMobile } = p;
  const dialog = useDialogFocus({ onClose: p.onEscape, busy: p.busy });
  const closingNow = win.state === "closing";
  const sheet: CSSProperties = isMobile
    ? { width: "100%", maxHeight: "92vh", borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0`, animation: closingNow ? "cal-sheet-out 300ms ease forwards" : "cal-sheet-in 300ms cubic-bezier(0.32, 0.72, 0, 1) both", ["--sheet-from" as string]: `${win.dragFrom}px` }
    : { width: 640, maxWidth: "calc(100vw - 32px)", maxHeight: "88vh", borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}` };
  return (
    <div
      ref={kind === "window" ? win.overlayRef : undefined}
      className={"calendar-modal-overlay " + (kind === "window" ? "event-window" : "notes-editor")}
      data-modal-state={kind === "window" ? win.state : undefined}
      onAnimationEnd={kind === "window" ? win.onOverlayAnimationEnd : undefined}
      onClick={(e) => {
        if (e.target === e.currentTarget && kind === "window") win.close();
      }}
      style={{
        position: "fixed", inset: 0, zIndex: 1000, background: theme.modalOverlay, display: "flex", alignItems: isMobile ? "flex-end" : "center", justifyContent: "center",
        animation: closingNow && kind === "window" ? "cal-overlay-out 300ms ease forwards" : "cal-overlay-in 300ms ease both",
        pointerEvents: closingNow && kind === "window" ? "none" : undefined,
      }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label={kind === "window" ? p.title : "Edit Notes"}
        style={{ background: theme.calModalBg, color: theme.calModalText, display: "flex", flexDirection: "column", overflow: "hidden", boxShadow: theme.shadowCard, boxSizing: "border-box", ...sheet }}>
        {kind === "window" && isMobile && <SheetGrip theme={theme} onDragClose={(dy) => win.close(dy)} />}
        {p.children}
      </div>
    </div>
  );
}

// The phone sheet's handle: dragged down far enough it closes the window, else springs back.
function SheetGrip({ theme, onDragClose }: { theme: CalendarTheme; onDragClose(dy: number): void }) {
  const drag = useDragDown(DRAG_CLOSE_PX, onDragClose);
  return (
    <div {...drag.handlers} style={{ padding: "8px 0 4px", touchAction: "none", transform: `translateY(${drag.dy}px)` }}>
      <div aria-hidden="true" style={{ width: 40, height: 5, borderRadius: 3, background: theme.tabInactive, opacity: 0.5, margin: "0 auto" }} />
    </div>
  );
}
