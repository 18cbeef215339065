// Plays the calendar's enter and exit animations once a changed card has been in view long enough.
// The Calendar tab draws; this decides what each card's phase is and when it moves on.
import {
  adoptSilently, calendarAnimationTimings as T, computeAnimationDiff, loadSeenSchedule, placeholderFor, saveSeenSchedule,
  sortByStartTime, type CalendarAnimationDiff, type DayMarks, type PlaceholderState, type SeenSchedule,
  type SeenShoot, type TimedEvent,
} from "./animationSchedule";

export const ENTER_FALLBACK_MS = T.cardInDelayMs + T.cardInMs + 600;
export const EXIT_FALLBACK_MS = T.cardOutMs + T.slotCollapseMs + 600;
export const REVEAL_INSET_PX = 12;
export const EDGE_ALLOWANCE_PX = 40;
export const SCROLL_DEBOUNCE_MS = 120;
export const VISIBILITY_THRESHOLDS = Array.from({ length: 21 }, (_, i) => i / 20);

export type LivePhase = null | "pending-enter" | "entering";
export type PhantomPhase = "waiting" | "exiting";
export type DayItem<E> =
  | { kind: "live"; ev: E; phase: LivePhase }
  | { kind: "phantom"; snapshot: SeenShoot; phase: PhantomPhase };

export interface EngineInputs<E> {
  events: readonly E[];
  displayedDates: readonly string[];
  enabled: boolean;
}

export interface EngineEnv {
  storage: Storage | null;
  today: () => Date;
  scrollRoot: () => HTMLElement | null;
  createObserver: (cb: IntersectionObserverCallback, options: IntersectionObserverInit) => Pick<IntersectionObserver, "observe" | "unobserve" | "disconnect">;
  win: Window;
  doc: Document;
}

type Timer = ReturnType<typeof setTimeout>;

// The variables the tab's root carries for the card and glow animations.
export function calendarAnimationCssVars(theme: Record<string, string>): Record<string, string> {
  return { "--cal-card-radius": theme.radiusMd, "--cal-glow-soft": theme.calGlow + "77", "--cal-card-in-delay": `${T.cardInDelayMs}ms` };
}
const EXIT_PREFIX = "exit-";

function defaultEnv(scrollRoot: () => HTMLElement | null): EngineEnv {
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return {
    storage,
    today: () => new Date(),
    scrollRoot,
    createObserver: (cb, options) => new IntersectionObserver(cb, options),
    win: window,
    doc: document,
  };
}

export class CalendarAnimationEngine<E extends TimedEvent> {
  private env: EngineEnv;
  private makeSnapshot: (ev: E) => SeenShoot;
  private schedule: SeenSchedule;
  private inputs: EngineInputs<E> = { events: [], displayedDates: [], enabled: false };
  private diff: CalendarAnimationDiff = { pendingEnterIds: new Set(), exitPhantoms: new Map(), daysToAdopt: [] };
  private entering = new Set<string>();
  private exiting = new Set<string>();
  private deferred = new Set<string>();
  private parked = new Set<string>();
  private visible = new Set<string>();
  private watched = new Set<string>();
  private nodes = new Map<string, Element>();
  private keysByNode = new Map<Element, string>();
  private refs = new Map<string, (el: Element | null) => void>();
  private dwell = new Map<string, Timer>();
  private fallbacks = new Map<string, Timer>();
  private marks = new Map<string, DayMarks>();
  private scrollTimer: Timer | null = null;
  private observer: Pick<IntersectionObserver, "observe" | "unobserve" | "disconnect"> | null = null;
  private observerRoot: HTMLElement | null = null;
  private focused: boolean;
  private detach: (() => void) | null = null;
  private listeners = new Set<() => void>();

  constructor(makeSnapshot: (ev: E) => SeenShoot, scrollRoot: () => HTMLElement | null, env?: Partial<EngineEnv>) {
    this.env = { ...defaultEnv(scrollRoot), ...env };
    this.makeSnapshot = makeSnapshot;
    this.schedule = loadSeenSchedule(this.env.storage, this.env.today());
    const d = this.env.doc;
    this.focused = d.visibilityState !== "hidden" && (typeof d.hasFocus !== "function" || d.hasFocus());
  }

  // Redraw requests: a phase changed.
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  seenSchedule(): SeenSchedule {
    return this.schedule;
  }

  currentDiff(): CalendarAnimationDiff {
    return this.diff;
  }

  // Called on every draw; recomputes only when an input changed.
  update(next: EngineInputs<E>): void {
    const prev = this.inputs;
    const daysChanged = prev.displayedDates.join() !== next.displayedDates.join();
    const changed = daysChanged || prev.events !== next.events || (next.enabled && !prev.enabled);
    this.inputs = next;
    if (daysChanged) {
      const shown = new Set(next.displayedDates);
      for (const d of [...this.marks.keys()]) if (!shown.has(d)) this.marks.delete(d);
    }
    if (changed && next.enabled) this.recompute();
  }

  attach(): void {
    if (this.detach) return;
    const { win, doc } = this.env;
    const onFocus = () => this.regainFocus();
    const onBlur = () => {
      this.focused = false;
    };
    const onVisibility = () => {
      if (doc.visibilityState !== "hidden") return onFocus();
      onBlur();
      // a hidden page draws no frames, so what is playing would end only when it shows again
      this.finishPlaying();
    };
    const root = this.env.scrollRoot();
    const onScroll = () => {
      if (this.scrollTimer) clearTimeout(this.scrollTimer);
      this.scrollTimer = setTimeout(() => {
        this.scrollTimer = null;
        this.checkEdges();
      }, SCROLL_DEBOUNCE_MS);
    };
    win.addEventListener("focus", onFocus);
    win.addEventListener("blur", onBlur);
    doc.addEventListener("visibilitychange", onVisibility);
    root?.addEventListener("scroll", onScroll, { passive: true });
    this.detach = () => {
      win.removeEventListener("focus", onFocus);
      win.removeEventListener("blur", onBlur);
      doc.removeEventListener("visibilitychange", onVisibility);
      root?.removeEventListener("scroll", onScroll);
    };
    // Cards register before their scroll area does: an observer made then watched the viewport.
    if (this.observer && this.observerRoot !== root) {
      this.observer.disconnect();
      this.observer = null;
      this.watched.clear();
    }
    this.rewatch();
  }

  dispose(): void {
    this.detach?.();
    this.detach = null;
    this.observer?.disconnect();
    this.observer = null;
    this.watched.clear();
    for (const t of this.dwell.values()) clearTimeout(t);
    for (const t of this.fallbacks.values()) clearTimeout(t);
    if (this.scrollTimer) clearTimeout(this.scrollTimer);
    this.scrollTimer = null;
    this.dwell.clear();
    this.fallbacks.clear();
    this.deferred.clear();
    this.parked.clear();
    this.visible.clear();
  }

  decorateDay(date: string, liveEventsOfDay: readonly E[]): { items: DayItem<E>[]; placeholder: PlaceholderState } {
    const items: DayItem<E>[] = liveEventsOfDay.map((ev) => ({ kind: "live", ev, phase: this.livePhase(ev.id) }));
    for (const [id, snapshot] of this.diff.exitPhantoms) {
      if (snapshot.date === date) items.push({ kind: "phantom", snapshot, phase: this.exiting.has(id) ? "exiting" : "waiting" });
    }
    const sorted = sortByStartTime(items, (it) => (it.kind === "live" ? it.ev.time : it.snapshot.time));
    const counts = { settled: 0, entering: 0, pending: 0, phantoms: 0 };
    for (const it of sorted) {
      if (it.kind === "phantom") counts.phantoms++;
      else if (it.phase === "entering") counts.entering++;
      else if (it.phase === "pending-enter") counts.pending++;
      else counts.settled++;
    }
    const { state, marks } = placeholderFor(counts, this.inputs.enabled, this.marks.get(date));
    this.marks.set(date, marks);
    return { items: sorted, placeholder: state };
  }

  registerNode(key: string): (el: Element | null) => void {
    let ref = this.refs.get(key);
    if (!ref) {
      ref = (el) => (el ? this.nodeMounted(key, el) : this.nodeRemoved(key));
      this.refs.set(key, ref);
    }
    return ref;
  }

  onEnterCardAnimationEnd(id: string): (e: { animationName: string }) => void {
    return (e) => {
      if (e.animationName === "calCardIn") this.completeEnter(id, "animationend");
    };
  }

  onExitWrapperAnimationEnd(id: string): (e: { animationName: string }) => void {
    return (e) => {
      if (e.animationName === "calSlotCollapse") this.completeExit(id, "animationend");
    };
  }

  // ---- diff and schedule

  private recompute(): void {
    const { events, displayedDates } = this.inputs;
    const diff = computeAnimationDiff(this.schedule, events, displayedDates);
    if (diff.pendingEnterIds.size || diff.exitPhantoms.size || diff.daysToAdopt.length) {
      this.trace("diff", { enters: [...diff.pendingEnterIds], phantoms: [...diff.exitPhantoms.keys()], adopted: diff.daysToAdopt });
    }
    this.diff = diff;
    if (this.inputs.enabled && adoptSilently(this.schedule, events, displayedDates, diff, this.makeSnapshot)) this.save();
    this.rewatch();
  }

  private save(): void {
    saveSeenSchedule(this.env.storage, this.schedule);
  }

  private livePhase(id: string): LivePhase {
    if (this.entering.has(id)) return "entering";
    return this.diff.pendingEnterIds.has(id) ? "pending-enter" : null;
  }

  private revealable(key: string): boolean {
    if (key.startsWith(EXIT_PREFIX)) {
      const id = key.slice(EXIT_PREFIX.length);
      return this.diff.exitPhantoms.has(id) && !this.exiting.has(id);
    }
    return this.diff.pendingEnterIds.has(key) && !this.entering.has(key);
  }

  // ---- watching

  private obs() {
    if (!this.observer) {
      this.observerRoot = this.env.scrollRoot();
      this.observer = this.env.createObserver((entries) => this.report(entries), {
        root: this.observerRoot,
        threshold: VISIBILITY_THRESHOLDS,
      });
    }
    return this.observer;
  }

  private watch(key: string): void {
    const el = this.nodes.get(key);
    if (!el || this.watched.has(key)) return;
    this.watched.add(key);
    this.obs().observe(el);
  }

  private unwatch(key: string): void {
    const el = this.nodes.get(key);
    if (el && this.watched.has(key)) this.observer?.unobserve(el);
    this.watched.delete(key);
  }

  private rewatch(): void {
    for (const key of this.nodes.keys()) {
      if (this.revealable(key)) this.watch(key);
      else if (this.watched.has(key)) {
        this.unwatch(key);
        this.hide(key);
      }
    }
  }

  private nodeMounted(key: string, el: Element): void {
    const old = this.nodes.get(key);
    if (old === el) return;
    if (old) this.nodeRemoved(key);
    this.nodes.set(key, el);
    this.keysByNode.set(el, key);
    if (this.revealable(key)) this.watch(key);
  }

  private nodeRemoved(key: string): void {
    this.unwatch(key);
    const el = this.nodes.get(key);
    if (el) this.keysByNode.delete(el);
    this.nodes.delete(key);
    this.hide(key);
    this.parked.delete(key);
  }

  private fullyInside(rect: { top: number; bottom: number }, root: HTMLElement | null, rootRect?: { top: number; bottom: number } | null): boolean {
    if (!root) return true;
    const area = rootRect ?? root.getBoundingClientRect();
    const atTop = root.scrollTop <= EDGE_ALLOWANCE_PX;
    const atEnd = root.scrollTop + root.clientHeight >= root.scrollHeight - EDGE_ALLOWANCE_PX;
    return (rect.top >= area.top + REVEAL_INSET_PX || atTop) && (rect.bottom <= area.bottom - REVEAL_INSET_PX || atEnd);
  }

  private report(entries: IntersectionObserverEntry[]): void {
    const root = this.env.scrollRoot();
    for (const e of entries) {
      const key = this.keysByNode.get(e.target);
      if (key === undefined || !this.watched.has(key)) continue;
      if (e.isIntersecting && this.fullyInside(e.boundingClientRect, root, e.rootBounds)) this.show(key);
      else this.hide(key);
    }
  }

  private checkEdges(): void {
    const root = this.env.scrollRoot();
    if (!root) return;
    const atTop = root.scrollTop <= EDGE_ALLOWANCE_PX;
    const atEnd = root.scrollTop + root.clientHeight >= root.scrollHeight - EDGE_ALLOWANCE_PX;
    if (!atTop && !atEnd) return;
    const area = root.getBoundingClientRect();
    for (const [key, el] of this.nodes) {
      if (!this.revealable(key)) continue;
      const r = el.getBoundingClientRect();
      const intersects = r.bottom > area.top && r.top < area.bottom;
      if (intersects && this.fullyInside(r, root, area)) this.show(key);
    }
  }

  private show(key: string): void {
    if (this.visible.has(key)) return;
    this.visible.add(key);
    if (!this.dwell.has(key)) {
      this.dwell.set(key, setTimeout(() => {
        this.dwell.delete(key);
        this.reveal(key);
      }, T.revealDwellMs));
    }
  }

  private hide(key: string): void {
    this.visible.delete(key);
    const t = this.dwell.get(key);
    if (t) clearTimeout(t);
    this.dwell.delete(key);
  }

  private regainFocus(): void {
    this.focused = true;
    for (const key of [...this.parked]) {
      this.parked.delete(key);
      if (!this.nodes.has(key)) continue;
      this.trace("unpark-reveal", key);
      this.unwatch(key);
      this.hide(key);
      if (this.revealable(key)) this.watch(key);
    }
  }

  // ---- phases

  private reveal(key: string): void {
    if (!this.focused) {
      this.parked.add(key);
      this.trace("park-reveal (app not focused/visible)", key);
      return;
    }
    if (key.startsWith(EXIT_PREFIX)) {
      const id = key.slice(EXIT_PREFIX.length);
      if (this.diff.exitPhantoms.has(id) && !this.exiting.has(id)) this.startExit(id);
      return;
    }
    const id = key;
    if (!this.diff.pendingEnterIds.has(id) || this.entering.has(id)) return;
    if (this.exiting.has(id)) {
      this.deferred.add(id);
      this.trace("defer-enter (exit already playing)", id);
    } else if (this.diff.exitPhantoms.has(id) && this.visible.has(EXIT_PREFIX + id)) {
      this.deferred.add(id);
      this.trace("defer-enter (pairing with visible exit)", id);
      this.startExit(id);
    } else this.startEnter(id);
  }

  private start(key: string, set: Set<string>, id: string, fallbackMs: number, done: () => void): void {
    this.hide(key);
    this.unwatch(key);
    set.add(id);
    const old = this.fallbacks.get(key);
    if (old) clearTimeout(old);
    this.fallbacks.set(key, setTimeout(done, fallbackMs));
    this.changed();
  }

  private startEnter(id: string): void {
    this.trace("activate-enter", id);
    this.start(id, this.entering, id, ENTER_FALLBACK_MS, () => this.completeEnter(id, "fallback"));
  }

  private startExit(id: string): void {
    this.trace("activate-exit", id);
    this.start(EXIT_PREFIX + id, this.exiting, id, EXIT_FALLBACK_MS, () => this.completeExit(id, "fallback"));
  }

  private finishPlaying(): void {
    for (const id of [...this.exiting]) this.completeExit(id, "fallback");
    for (const id of [...this.entering]) this.completeEnter(id, "fallback");
  }

  private clearFallback(key: string): void {
    const t = this.fallbacks.get(key);
    if (t) clearTimeout(t);
    this.fallbacks.delete(key);
  }

  private completeEnter(id: string, via: "animationend" | "fallback"): void {
    if (!this.entering.has(id)) return;
    this.clearFallback(id);
    this.trace("complete-enter", id, "via", via);
    const ev = this.inputs.events.find((e) => e.id === id);
    if (ev) {
      const phantom = this.diff.exitPhantoms.get(id);
      for (const day of Object.keys(this.schedule)) {
        this.schedule[day] = this.schedule[day].filter(
          (s) => s.id !== id || (phantom !== undefined && day === phantom.date && s.time === phantom.time),
        );
      }
      const list = this.schedule[ev.date] ?? [];
      this.schedule[ev.date] = sortByStartTime([...list, this.makeSnapshot(ev)], (s) => s.time);
    }
    this.entering.delete(id);
    this.save();
    this.recompute();
    this.changed();
  }

  private completeExit(id: string, via: "animationend" | "fallback"): void {
    if (!this.exiting.has(id)) return;
    this.clearFallback(EXIT_PREFIX + id);
    this.trace("complete-exit", id, "via", via);
    const phantom = this.diff.exitPhantoms.get(id);
    if (phantom && this.schedule[phantom.date]) {
      this.schedule[phantom.date] = this.schedule[phantom.date].filter((s) => !(s.id === id && s.time === phantom.time));
    }
    this.exiting.delete(id);
    this.save();
    this.recompute();
    if (this.deferred.delete(id) && this.diff.pendingEnterIds.has(id) && !this.entering.has(id)) {
      if (this.focused) this.startEnter(id);
      else {
        this.parked.add(id);
        this.trace("park-reveal (deferred enter, app not focused)", id);
      }
    }
    this.changed();
  }

  private changed(): void {
    for (const fn of this.listeners) fn();
  }

  private trace(event: string, ...details: unknown[]): void {
    let on = false;
    try {
      on = this.env.storage?.getItem("cal_anim_debug") === "1";
    } catch {
      on = false;
    }
    if (on) console.info("[cal-anim]", event, ...details);
  }
}
