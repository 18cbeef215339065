// The focus rules every dialog follows: the focus moves in when it opens, Tab and Shift+Tab stay
// inside, Escape closes (unless it is busy), and the focus goes back to whatever had it before.
import { useEffect, useRef, useState, type RefObject } from "react";

export interface DialogFocusOptions {
  // Escape calls it; no Escape close without it.
  onClose?: () => void;
  // While true, Escape does nothing (a send or a copy is under way).
  busy?: boolean;
}

const TABBABLE = [
  "a[href]", "area[href]", "button:not([disabled])", "input:not([disabled]):not([type=hidden])", "select:not([disabled])",
  "textarea:not([disabled])", "iframe", "audio[controls]", "video[controls]", "summary", "[contenteditable=\"\"]",
  "[contenteditable=\"true\"]", "[tabindex]",
].join(",");

function shown(el: HTMLElement): boolean {
  if (el.closest("[hidden],[inert]")) return false;
  const check = (el as HTMLElement & { checkVisibility?: (o?: object) => boolean }).checkVisibility;
  return typeof check === "function" ? check.call(el, { visibilityProperty: true }) : true;
}

// The controls Tab stops on inside `root`, in document order.
export function tabbables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter((el) => el.tabIndex >= 0 && shown(el));
}

interface Entry { node: () => HTMLElement | null; opts: RefObject<DialogFocusOptions> }

// Open dialogs, the newest last: only the newest one answers the keys.
const open: Entry[] = [];

function onKeyDown(e: KeyboardEvent) {
  const top = open[open.length - 1];
  const node = top?.node();
  if (!top || !node || e.defaultPrevented) return;
  if (e.key === "Escape") {
    const { onClose, busy } = top.opts.current;
    if (!onClose || busy) return;
    e.preventDefault();
    e.stopPropagation();
    onClose();
    return;
  }
  if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return;
  const stops = tabbables(node);
  const active = document.activeElement as HTMLElement | null;
  if (stops.length === 0) {
    e.preventDefault();
    node.focus();
    return;
  }
  const first = stops[0], last = stops[stops.length - 1];
  const inside = !!active && node.contains(active);
  if (!inside || (e.shiftKey && (active === first || active === node)) || (!e.shiftKey && active === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

// The control a dialog starts on: one marked data-autofocus, else the first one Tab reaches,
// else the dialog itself.
export function focusInto(node: HTMLElement) {
  if (node.contains(document.activeElement)) return;
  const marked = node.querySelector<HTMLElement>("[data-autofocus]");
  const target = marked && shown(marked) ? marked : tabbables(node)[0];
  if (target) target.focus();
  else {
    if (!node.hasAttribute("tabindex")) node.tabIndex = -1;
    node.focus();
  }
}

// Call from a component that is mounted only while its dialog is open; put the ref on the
// dialog's own element (the one with role="dialog").
export function useDialogFocus<T extends HTMLElement = HTMLDivElement>(options: DialogFocusOptions = {}): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  const opts = useRef<DialogFocusOptions>(options);
  useEffect(() => {
    opts.current = options;
  });
  // Read while rendering, before a child's autoFocus can take the focus away from the opener.
  const [opener] = useState(() => (typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null)));
  useEffect(() => {
    const entry: Entry = { node: () => ref.current, opts };
    open.push(entry);
    if (open.length === 1) document.addEventListener("keydown", onKeyDown);
    if (ref.current) focusInto(ref.current);
    return () => {
      const at = open.indexOf(entry);
      if (at >= 0) open.splice(at, 1);
      if (open.length === 0) document.removeEventListener("keydown", onKeyDown);
      const now = document.activeElement;
      const lost = !now || now === document.body || !now.isConnected || (ref.current?.contains(now) ?? false);
      if (lost && opener && opener.isConnected && opener !== document.body) opener.focus({ preventScroll: true });
      else if (lost && open.length > 0) {
        const below = open[open.length - 1].node();
        if (below) focusInto(below);
      }
    };
  }, [opener]);
  return ref;
}
