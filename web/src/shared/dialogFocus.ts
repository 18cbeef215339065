// The focus rules every dialog follows: the focus moves in when it opens, Tab and Shift+Tab stay
// inside, Escape closes (unless it is busy), and the focus goes back to whatever had it before.
import { useEffect, useRef, useState, type RefObject } from "react";

export interface DialogFocusOptions {
  // Escape calls it; no Escape close without it.
  onClose?: () => void;
  // While true, Escape does nothing (a send or a copy is under way).
  busy?: boolean;
  // Escape is caught before every other key handler of the page and not passed on.
  escapeFirst?: boolean;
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
const stack: Entry[] = [];
// Each dialog's element, open or closed, and where its focus goes back to.
const backOf = new WeakMap<HTMLElement, HTMLElement | null>();
// The opener a dialog closing in this very commit gave the focus back to.
let handoff: HTMLElement | null = null;

const usable = (el: HTMLElement | null): el is HTMLElement => !!el && el.isConnected && el !== document.body;

// Where the focus goes back to: an opener that sat inside a dialog closed since (a side menu that
// closed as it opened this one) hands over to that dialog's own opener.
function resolveBack(el: HTMLElement | null): HTMLElement | null {
  for (let hops = 0; el && hops < 8; hops++) {
    let holder: HTMLElement | null = null;
    for (let a: HTMLElement | null = el; a && !holder; a = a.parentElement)
      if (backOf.has(a) && !stack.some((s) => s.node() === a)) holder = a;
    if (!holder) return usable(el) && shown(el) ? el : null;
    el = backOf.get(holder) ?? null;
  }
  return null;
}

// Escape for the newest dialog, in the phase that dialog asked for: `first` is the window's
// capture phase, otherwise its bubble phase, after the controls inside had their turn.
function escape(e: KeyboardEvent, first: boolean) {
  const top = stack[stack.length - 1];
  if (!top || !top.node() || e.defaultPrevented || e.key !== "Escape") return;
  const { onClose, busy, escapeFirst } = top.opts.current;
  if (!!escapeFirst !== first) return;
  if (first) e.stopImmediatePropagation();
  if (!onClose || busy) return;
  e.preventDefault();
  e.stopPropagation();
  onClose();
}

const onEscapeFirst = (e: KeyboardEvent) => escape(e, true);

function onKeyDown(e: KeyboardEvent) {
  const top = stack[stack.length - 1];
  const node = top?.node();
  if (!top || !node || e.defaultPrevented) return;
  if (e.key === "Escape") {
    escape(e, false);
    return;
  }
  // GTK names Shift+Tab "ISO_Left_Tab", which the engine may pass on without the key's name.
  const tab = e.key === "Tab" || e.code === "Tab" || e.keyCode === 9;
  if (!tab || e.altKey || e.ctrlKey || e.metaKey) return;
  const stops = tabbables(node);
  const active = document.activeElement as HTMLElement | null;
  if (stops.length === 0) {
    e.preventDefault();
    node.focus();
    return;
  }
  const at = active && node.contains(active) ? stops.findIndex((s) => s === active || s.contains(active)) : -1;
  // A date or time field walks its own parts with Tab.
  if (at > 0 && at < stops.length - 1 && active instanceof HTMLInputElement && /^(date|time|datetime-local|month|week)$/.test(active.type)) return;
  // The dialog moves the focus itself: the browser's own order may skip what it lists (links,
  // where the engine does not Tab to them) and walk out of the dialog.
  e.preventDefault();
  const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
  stops[next].focus();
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

// Put the ref on the dialog's own element (the one with role="dialog"). `open` is for a component
// that stays mounted while its dialog is closed; without it the dialog is open while mounted.
export function useDialogFocus<T extends HTMLElement = HTMLDivElement>(options: DialogFocusOptions & { open?: boolean } = {}): RefObject<T | null> {
  const isOpen = options.open ?? true;
  const ref = useRef<T | null>(null);
  const opts = useRef<DialogFocusOptions>(options);
  useEffect(() => {
    opts.current = options;
  });
  // The opener is read while rendering the opening, before a child's autoFocus can take it away.
  const [seen, setSeen] = useState<{ open: boolean; opener: HTMLElement | null }>(() => ({ open: false, opener: null }));
  let opener = seen.opener;
  if (seen.open !== isOpen) {
    opener = isOpen && typeof document !== "undefined" ? (document.activeElement as HTMLElement | null) : null;
    setSeen({ open: isOpen, opener });
  }
  useEffect(() => {
    const node = ref.current;
    if (!isOpen || !node) return;
    // A dialog that replaces another (the event window and its notes editor) gives the focus back
    // where the first one would have.
    const back = usable(opener) ? opener : usable(handoff) ? handoff : null;
    backOf.set(node, back);
    const entry: Entry = { node: () => ref.current, opts };
    stack.push(entry);
    if (stack.length === 1) {
      window.addEventListener("keydown", onKeyDown);
      window.addEventListener("keydown", onEscapeFirst, true);
    }
    focusInto(node);
    return () => {
      const at = stack.indexOf(entry);
      if (at >= 0) stack.splice(at, 1);
      if (stack.length === 0) {
        window.removeEventListener("keydown", onKeyDown);
        window.removeEventListener("keydown", onEscapeFirst, true);
      }
      const now = document.activeElement;
      const lost = !now || now === document.body || !now.isConnected || node.contains(now);
      if (!lost) return;
      const to = resolveBack(back);
      if (to) {
        to.focus({ preventScroll: true });
        handoff = to;
        queueMicrotask(() => (handoff = null));
      } else if (stack.length > 0) {
        const below = stack[stack.length - 1].node();
        if (below) focusInto(below);
      }
    };
  }, [isOpen, opener]);
  return ref;
}

// The focus keeper: a focused control that goes away (removed, disabled, hidden) leaves the focus
// on the page's body, where Tab starts over and a screen reader loses its place. The focus then
// goes to the control's named stand-in, else into the newest open dialog, else to the heading or
// first control of the region it was in (a pane of a screen of two, marked `data-focus-region`),
// else to the screen's. The control it lands on is scrolled into view.
const standIns = new WeakMap<HTMLElement, () => HTMLElement | null>();

// `el`, when it goes away while focused, hands the focus to what `to` answers then.
export function handFocusOnLoss(el: HTMLElement, to: () => HTMLElement | null) {
  standIns.set(el, to);
}

const focusable = (el: HTMLElement) => usable(el) && shown(el) && !(el as HTMLButtonElement).disabled;

// The screen's heading (made focusable by script only), else its first control.
export function focusScreen(screen: HTMLElement | null): boolean {
  if (!screen) return false;
  const heading = Array.from(screen.querySelectorAll<HTMLElement>("h1, h2, h3, [data-screen-heading]")).find(shown);
  const target = heading ?? tabbables(screen)[0];
  if (!target) return false;
  if (target === heading && !target.hasAttribute("tabindex")) target.tabIndex = -1;
  target.focus({ preventScroll: true });
  // a screen opened in the scrolled place of the one before
  target.scrollIntoView?.({ block: "nearest" });
  return document.activeElement === target;
}

// The region a control lies in, if its screen marks any.
const regionOf = (el: Element) => el.closest<HTMLElement>("[data-focus-region]");

// Installed once by the frame; `screen` answers the element the current screen is drawn in.
export function keepFocus(screen: () => HTMLElement | null): () => void {
  let last: HTMLElement | null = null;
  // the region of `last`, noted while it was still in the page
  let region: HTMLElement | null = null;
  // `last` was disabled, hidden or made inert while it held the focus: the page took it away, the
  // user did not leave it, even when it is back by the time the keeper looks
  let takenAway = false;
  let queued: ReturnType<typeof setTimeout> | undefined;
  let waits = 0;
  const check = () => {
    queued = undefined;
    const now = document.activeElement;
    const lost = last;
    if (!lost || (now && now !== document.body)) return;
    // A dialog just taken off the page gives the focus back itself, in an effect that may run
    // after this check: it goes first.
    if (stack.some((s) => !s.node()) && waits++ < 60) {
      queued = setTimeout(check, 16);
      return;
    }
    waits = 0;
    const taken = takenAway;
    takenAway = false;
    if (focusable(lost)) {
      // The user left it (a click on empty space): nothing was lost. A control the page took
      // away for a moment (a Refresh while it lists) has it back.
      last = null;
      if (taken) {
        lost.focus({ preventScroll: true });
        lost.scrollIntoView?.({ block: "nearest" });
      }
      return;
    }
    last = null;
    const standIn = standIns.get(lost)?.();
    if (standIn && focusable(standIn)) {
      standIn.focus({ preventScroll: true });
      return standIn.scrollIntoView?.({ block: "nearest" });
    }
    const top = stack[stack.length - 1]?.node();
    if (top) return focusInto(top);
    const inside = region;
    region = null;
    if (inside?.isConnected && shown(inside) && focusScreen(inside)) return;
    focusScreen(screen());
  };
  const later = () => {
    if (queued === undefined) queued = setTimeout(check, 0);
  };
  const onFocusIn = (e: FocusEvent) => {
    if (e.target instanceof HTMLElement && e.target !== document.body) {
      last = e.target;
      region = regionOf(e.target);
      takenAway = false;
    }
  };
  document.addEventListener("focusin", onFocusIn);
  document.addEventListener("focusout", later);
  const watch = typeof MutationObserver === "undefined" ? null : new MutationObserver((records) => {
    const held = last;
    // still focused when it is back, it was never lost
    if (held && records.some((r) => r.type === "attributes" && r.target.contains(held)))
      takenAway = !focusable(held) || (takenAway && document.activeElement !== held);
    if (last && (document.activeElement === document.body || !document.activeElement)) later();
  });
  watch?.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden", "inert"] });
  return () => {
    clearTimeout(queued);
    document.removeEventListener("focusin", onFocusIn);
    document.removeEventListener("focusout", later);
    watch?.disconnect();
  };
}
