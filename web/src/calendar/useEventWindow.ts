// The selected event's window: opening, the fade in, the one close and its ways to finish,
// and the check that an open window can actually be used.
import { useCallback, useEffect, useRef, useState } from "react";
import { animationEndUnlikely } from "../shared/animationWait";
import { readLocal, writeLocal } from "../shared/localStore";
import { IS_EDITING_KEY, readSelectedEvent, removeLocal, SELECTED_EVENT_KEY } from "./tabStorage";

export type ModalState = "entering" | "open" | "closing";
// The 300 ms fade and a margin: a view that draws no frames never reports the fade's end.
export const OPEN_FALLBACK_MS = 400;
export const CLOSE_FALLBACK_MS = 400;
export const ANOMALY_CHECK_MS = 400;

export function useEventWindow<E extends { id?: unknown }>(report: (ev: Record<string, unknown> | null) => void) {
  const [selected, setSelected] = useState<E | null>(() => readSelectedEvent() as E | null);
  const [state, setState] = useState<ModalState>("entering");
  const [dragFrom, setDragFrom] = useState(0);
  const overlayRef = useRef<HTMLDivElement | null>(null);
  const counts = useRef({ opens: 0, closes: 0, opened: 0 });
  const closing = useRef(false);
  // set while the fade in runs, so its end, its bound and a hidden page count one opening
  const entering = useRef(selected !== null);
  const reportRef = useRef(report);
  reportRef.current = report;

  const open = useCallback((ev: E) => {
    closing.current = false;
    entering.current = true;
    counts.current.opens++;
    console.log("[cal-modal] open", ev.id);
    writeLocal(SELECTED_EVENT_KEY, JSON.stringify(ev));
    setSelected(ev);
    setState("entering");
    setDragFrom(0);
    reportRef.current(ev as unknown as Record<string, unknown>);
  }, []);

  const finish = useCallback((via: "animationend" | "fallback" | "wake") => {
    if (!closing.current) return;
    closing.current = false;
    console.log("[cal-modal] close finished via", via);
    setSelected(null);
    setState("entering");
  }, []);

  const opened = useCallback(() => {
    if (!entering.current || closing.current) return;
    entering.current = false;
    counts.current.opened++;
    setState("open");
  }, []);

  const close = useCallback((dragOffset = 0) => {
    if (closing.current) return;
    closing.current = true;
    entering.current = false;
    counts.current.closes++;
    removeLocal(SELECTED_EVENT_KEY);
    reportRef.current(null);
    console.log("[cal-modal] close intent persisted");
    setDragFrom(dragOffset);
    setState("closing");
  }, []);

  // The fade in or out ends by its own end, by a time bound, or at once where no end will come.
  useEffect(() => {
    if (!selected || state === "open") return;
    if (state === "entering") entering.current = true;
    const done = state === "closing" ? () => finish("fallback") : opened;
    if (animationEndUnlikely(overlayRef.current)) {
      done();
      return;
    }
    const t = setTimeout(done, state === "closing" ? CLOSE_FALLBACK_MS : OPEN_FALLBACK_MS);
    return () => clearTimeout(t);
  }, [state, selected, finish, opened]);

  // A window that was asleep may never see its fade end; a hidden one draws none.
  useEffect(() => {
    const wake = () => {
      if (document.visibilityState === "visible") finish("wake");
      else {
        finish("fallback");
        opened();
      }
    };
    const focus = () => finish("wake");
    document.addEventListener("visibilitychange", wake);
    window.addEventListener("focus", focus);
    return () => {
      document.removeEventListener("visibilitychange", wake);
      window.removeEventListener("focus", focus);
    };
  }, [finish, opened]);

  const onOverlayAnimationEnd = useCallback((e: { target: EventTarget; currentTarget: EventTarget }) => {
    if (e.target !== e.currentTarget) return;
    if (closing.current) finish("animationend");
    else opened();
  }, [finish, opened]);

  // The check of a window that counts as open.
  useEffect(() => {
    if (state !== "open" || !selected) return;
    const id = selected.id;
    const t = setTimeout(() => {
      const el = overlayRef.current;
      if (!el || closing.current) return;
      const style = getComputedStyle(el);
      const found: string[] = [];
      if (Number(style.opacity) < 0.9) found.push("opacity " + style.opacity);
      if (style.pointerEvents === "none") found.push("pointer-events none");
      if (style.visibility === "hidden") found.push("hidden");
      if (style.display === "none") found.push("not displayed");
      const r = el.getBoundingClientRect();
      const at = typeof document.elementFromPoint === "function" ? document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) : el;
      if (at && !el.contains(at) && !at.closest(".calendar-modal-overlay")) found.push("covered by " + at.tagName.toLowerCase());
      if (found.length === 0) return;
      const c = counts.current;
      console.error(
        "[cal-modal] ANOMALY — window is open but unusable: " + found.join(", ") + " | state=" + (el.getAttribute("data-modal-state") ?? "") +
          " seq=" + [c.opens, c.closes, c.opened].join("/") + " | event=" + String(id) + " | stored=" + (readLocal(SELECTED_EVENT_KEY) ? "SET" : "empty") +
          " | editing=" + String(readLocal(IS_EDITING_KEY)),
      );
    }, ANOMALY_CHECK_MS);
    return () => clearTimeout(t);
  }, [state, selected]);

  return { selected, setSelected, state, dragFrom, overlayRef, open, close, onOverlayAnimationEnd, isClosing: () => closing.current };
}
