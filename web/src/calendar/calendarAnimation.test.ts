// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  adoptSilently, computeAnimationDiff, loadSeenSchedule, placeholderFor, startMinutes, SEEN_SCHEDULE_KEY,
  type DayCounts, type DayMarks, type SeenSchedule, type SeenShoot,
} from "./animationSchedule";
import { CalendarAnimationEngine, ENTER_FALLBACK_MS, EXIT_FALLBACK_MS } from "./CalendarAnimationEngine";

interface Ev { id: string; date: string; time: string; summary: string }
const ev = (id: string, date: string, time: string, summary = "Shoot " + id): Ev => ({ id, date, time, summary });
const snap = (e: Ev): SeenShoot => ({ id: e.id, date: e.date, time: e.time, endTime: "", summary: e.summary, location: "", tags: [], notesState: "none" });

const MON = "2026-12-14";
const TUE = "2026-12-15";
const WED = "2026-12-16";

describe("start-time order", () => {
  it.each([
    ["9:00am", 540],
    ["12:00am", 0],
    ["12:30pm", 750],
    ["1:05 PM", 785],
    ["13:15", 795],
    ["noon", Infinity],
  ])("%s is %d minutes", (t, m) => {
    expect(startMinutes(t)).toBe(m);
  });
});

describe("diff", () => {
  const seen = (...evs: Ev[]): SeenSchedule => {
    const s: SeenSchedule = {};
    for (const e of evs) (s[e.date] ??= []).push(snap(e));
    return s;
  };
  const many = (n: number, date: string, prefix: string) => Array.from({ length: n }, (_, i) => ev(prefix + i, date, "10:00am"));

  it.each<[string, SeenSchedule, Ev[], string[], { enters: string[]; exits: string[]; adopt: string[] }]>([
    ["a never-seen day is adopted", {}, [ev("a", TUE, "9:00am")], [TUE], { enters: [], exits: [], adopt: [TUE] }],
    ["a day seen empty takes a new shoot as an enter", { [TUE]: [] }, [ev("a", TUE, "9:00am")], [TUE], { enters: ["a"], exits: [], adopt: [] }],
    ["a shoot moved from 9am to 11am enters and exits once", seen(ev("a", TUE, "9:00am")), [ev("a", TUE, "11:00am")], [TUE],
      { enters: ["a"], exits: ["a"], adopt: [] }],
    ["a shoot moved between displayed days", { ...seen(ev("a", TUE, "9:00am")), [WED]: [] }, [ev("a", WED, "9:00am")], [TUE, WED],
      { enters: ["a"], exits: ["a"], adopt: [] }],
    ["a deleted shoot only exits", seen(ev("a", TUE, "9:00am"), ev("b", TUE, "1:00pm")), [ev("b", TUE, "1:00pm")], [TUE],
      { enters: [], exits: ["a"], adopt: [] }],
    ["a title change is no change", seen(ev("a", TUE, "9:00am", "Old")), [ev("a", TUE, "9:00am", "New")], [TUE],
      { enters: [], exits: [], adopt: [] }],
    ["seven changes on a day adopt it while other days animate", { [TUE]: [], [WED]: [] }, [...many(7, TUE, "t"), ev("w", WED, "9:00am")], [TUE, WED],
      { enters: ["w"], exits: [], adopt: [TUE] }],
    ["six changes on a day still animate", { [TUE]: [] }, many(6, TUE, "t"), [TUE], { enters: many(6, TUE, "t").map((e) => e.id), exits: [], adopt: [] }],
    ["seventeen changes in a refresh adopt every displayed day", { [MON]: [], [TUE]: [], [WED]: [] },
      [...many(6, MON, "m"), ...many(6, TUE, "t"), ...many(5, WED, "w")], [MON, TUE, WED], { enters: [], exits: [], adopt: [MON, TUE, WED] }],
    ["sixteen changes in a refresh still animate", { [MON]: [], [TUE]: [], [WED]: [] },
      [...many(6, MON, "m"), ...many(6, TUE, "t"), ...many(4, WED, "w")], [MON, TUE, WED],
      { enters: [...many(6, MON, "m"), ...many(6, TUE, "t"), ...many(4, WED, "w")].map((e) => e.id), exits: [], adopt: [] }],
    ["a day outside the displayed days is left alone", seen(ev("a", MON, "9:00am")), [], [TUE], { enters: [], exits: [], adopt: [TUE] }],
    ["an entry at the live slot wins over an earlier stale one", { [MON]: [snap(ev("a", MON, "9:00am"))], [TUE]: [snap(ev("a", TUE, "9:00am"))] },
      [ev("a", TUE, "9:00am")], [TUE], { enters: [], exits: [], adopt: [] }],
  ])("%s", (_name, schedule, events, days, want) => {
    const d = computeAnimationDiff(schedule, events, days);
    expect([...d.pendingEnterIds].sort()).toEqual([...want.enters].sort());
    expect([...d.exitPhantoms.keys()]).toEqual(want.exits);
    expect(d.daysToAdopt).toEqual(want.adopt);
  });

  it("adopts days in start-time order and refreshes unmoved entries silently", () => {
    const schedule: SeenSchedule = { [TUE]: [snap(ev("a", TUE, "9:00am", "Old"))] };
    const events = [ev("a", TUE, "9:00am", "New"), ev("b", WED, "2:00pm"), ev("c", WED, "8:30am")];
    const d = computeAnimationDiff(schedule, events, [TUE, WED]);
    expect(adoptSilently(schedule, events, [TUE, WED], d, snap)).toBe(true);
    expect(schedule[TUE].map((s) => s.summary)).toEqual(["New"]);
    expect(schedule[WED].map((s) => s.id)).toEqual(["c", "b"]);
    expect(adoptSilently(schedule, events, [TUE, WED], computeAnimationDiff(schedule, events, [TUE, WED]), snap)).toBe(false);
  });
});

describe("stored schedule", () => {
  const today = new Date(2026, 11, 15);
  const store = (value: string | null) => {
    const data = new Map<string, string>();
    if (value !== null) data.set(SEEN_SCHEDULE_KEY, value);
    data.set("calendar_anim_baseline", "{}");
    return {
      data,
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      removeItem: (k: string) => void data.delete(k),
    } as unknown as Storage & { data: Map<string, string> };
  };

  it("drops days older than 45 days, non-lists and malformed entries, and removes the old key", () => {
    const good = snap(ev("a", "2026-10-31", "9:00am"));
    const s = store(JSON.stringify({
      "2026-10-30": [good], "2026-10-31": [good, { id: 1, date: "x", time: "y", summary: "z", tags: [] }, { id: "b", date: "x", time: "y", summary: "z" }],
      [TUE]: "nope", [WED]: [],
    }));
    const loaded = loadSeenSchedule(s, today);
    expect(loaded).toEqual({ "2026-10-31": [good], [WED]: [] });
    expect(s.data.has("calendar_anim_baseline")).toBe(false);
  });

  it.each([["not JSON", "{"], ["an array", "[]"], ["a number", "5"], ["nothing", null]])("reads %s as empty", (_n, raw) => {
    expect(loadSeenSchedule(store(raw), today)).toEqual({});
  });

  it("survives a storage that throws", () => {
    const bad = { getItem: () => { throw new Error("x"); }, removeItem: () => { throw new Error("x"); } } as unknown as Storage;
    expect(loadSeenSchedule(bad, today)).toEqual({});
  });
});

describe("placeholder", () => {
  const none: DayMarks = { visible: false, entering: false, held: false };
  const had: DayMarks = { visible: true, entering: false, held: false };
  const c = (settled: number, entering: number, pending: number, phantoms: number): DayCounts => ({ settled, entering, pending, phantoms });
  it.each<[string, DayCounts, boolean, DayMarks | undefined, string, boolean]>([
    ["disabled with cards", c(1, 0, 0, 0), false, undefined, "hidden", false],
    ["disabled and empty", c(0, 0, 2, 0), false, undefined, "shown", false],
    ["settled cards", c(2, 0, 0, 0), true, none, "hidden", false],
    ["a phantom", c(0, 0, 0, 1), true, none, "hidden", false],
    ["first card entering an empty day", c(0, 1, 0, 0), true, none, "leaving", false],
    ["entering after cards were visible", c(0, 1, 0, 0), true, had, "hidden", false],
    ["entering after a held draw", c(0, 1, 0, 0), true, { ...none, held: true }, "hidden", false],
    ["all pending after visible cards", c(0, 0, 2, 0), true, had, "hidden", true],
    ["all pending while held", c(0, 0, 2, 0), true, { ...none, held: true }, "hidden", true],
    ["all pending on an empty day", c(0, 0, 1, 0), true, none, "hidden", true],
    ["last card gone", c(0, 0, 0, 0), true, had, "entering", false],
    ["still growing in", c(0, 0, 0, 0), true, { ...none, entering: true }, "entering", false],
    ["empty and quiet", c(0, 0, 0, 0), true, undefined, "shown", false],
  ])("%s", (_n, counts, enabled, prev, state, held) => {
    const r = placeholderFor(counts, enabled, prev);
    expect(r.state).toBe(state);
    expect(r.marks.held).toBe(held);
    expect(r.marks.entering).toBe(state === "entering");
  });
});

class FakeObserver {
  static last: FakeObserver | null = null;
  observed = new Set<Element>();
  constructor(public cb: IntersectionObserverCallback, public options: IntersectionObserverInit) {
    FakeObserver.last = this;
  }
  observe(el: Element) { this.observed.add(el); }
  unobserve(el: Element) { this.observed.delete(el); }
  disconnect() { this.observed.clear(); }
  report(el: Element, inView: boolean, top = 100, bottom = 200) {
    if (!this.observed.has(el)) return;
    this.cb([{ target: el, isIntersecting: inView, boundingClientRect: { top, bottom }, rootBounds: { top: 0, bottom: 600 } } as unknown as IntersectionObserverEntry],
      this as unknown as IntersectionObserver);
  }
}

describe("engine", () => {
  let storage: Storage;
  let root: HTMLElement | null;
  let logs: unknown[][];

  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    storage = localStorage;
    root = null;
    logs = [];
    vi.spyOn(console, "info").mockImplementation((...a: unknown[]) => void logs.push(a));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function engineWith(schedule: SeenSchedule, events: Ev[], days = [TUE]) {
    storage.setItem(SEEN_SCHEDULE_KEY, JSON.stringify(schedule));
    const e = new CalendarAnimationEngine<Ev>(snap, () => root, {
      storage, today: () => new Date(2026, 11, 15), createObserver: (cb, o) => new FakeObserver(cb, o) as unknown as IntersectionObserver,
    });
    e.attach();
    window.dispatchEvent(new Event("focus"));
    e.update({ events, displayedDates: days, enabled: true });
    return e;
  }
  const mountNode = (e: CalendarAnimationEngine<Ev>, key: string) => {
    const el = document.createElement("div");
    e.registerNode(key)(el);
    return el;
  };
  const phases = (e: CalendarAnimationEngine<Ev>, day: string, live: Ev[]) =>
    e.decorateDay(day, live).items.map((i) => (i.kind === "live" ? i.ev.id + ":" + i.phase : "exit-" + i.snapshot.id + ":" + i.phase));
  const observe = (el: Element) => FakeObserver.last!.report(el, true);
  const stored = () => JSON.parse(storage.getItem(SEEN_SCHEDULE_KEY) ?? "{}") as SeenSchedule;

  it("adopts every displayed day on a first run and animates nothing", () => {
    storage.removeItem(SEEN_SCHEDULE_KEY);
    const e = new CalendarAnimationEngine<Ev>(snap, () => null, { storage, createObserver: (cb, o) => new FakeObserver(cb, o) as unknown as IntersectionObserver });
    const a = ev("a", TUE, "9:00am");
    e.update({ events: [a], displayedDates: [MON, TUE], enabled: true });
    expect(phases(e, TUE, [a])).toEqual(["a:null"]);
    expect(stored()).toEqual({ [MON]: [], [TUE]: [snap(a)] });
  });

  it.each([
    [300, false],
    [449, false],
    [450, true],
  ])("a card in view for %d ms plays: %s", (ms, plays) => {
    const a = ev("a", TUE, "9:00am");
    const e = engineWith({ [TUE]: [] }, [a]);
    const el = mountNode(e, "a");
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    FakeObserver.last!.report(el, true);
    vi.advanceTimersByTime(ms);
    FakeObserver.last!.report(el, false);
    vi.advanceTimersByTime(1000);
    expect(phases(e, TUE, [a])).toEqual([plays ? "a:entering" : "a:pending-enter"]);
  });

  it("does not count a card cut by the scroll area's inset as visible", () => {
    const a = ev("a", TUE, "9:00am");
    root = Object.assign(document.createElement("div"));
    Object.defineProperties(root, { scrollTop: { value: 300 }, clientHeight: { value: 600 }, scrollHeight: { value: 2000 } });
    const e = engineWith({ [TUE]: [] }, [a]);
    const el = mountNode(e, "a");
    FakeObserver.last!.report(el, true, 5, 200); // top within 12 px of the area's top
    vi.advanceTimersByTime(500);
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    FakeObserver.last!.report(el, true, 12, 588);
    vi.advanceTimersByTime(450);
    expect(phases(e, TUE, [a])).toEqual(["a:entering"]);
  });

  it("completes an entry on calCardIn only, or by the fallback, and stores the snapshot", () => {
    const a = ev("a", TUE, "9:00am");
    const e = engineWith({ [TUE]: [] }, [a]);
    observe(mountNode(e, "a"));
    vi.advanceTimersByTime(450);
    e.onEnterCardAnimationEnd("a")({ animationName: "calGlowPulse" });
    expect(phases(e, TUE, [a])).toEqual(["a:entering"]);
    e.onEnterCardAnimationEnd("a")({ animationName: "calCardIn" });
    expect(phases(e, TUE, [a])).toEqual(["a:null"]);
    expect(stored()[TUE]).toEqual([snap(a)]);

    const b = ev("b", TUE, "1:00pm");
    e.update({ events: [a, b], displayedDates: [TUE], enabled: true });
    observe(mountNode(e, "b"));
    vi.advanceTimersByTime(450 + ENTER_FALLBACK_MS - 1);
    expect(phases(e, TUE, [a, b])).toEqual(["a:null", "b:entering"]);
    vi.advanceTimersByTime(1);
    expect(phases(e, TUE, [a, b])).toEqual(["a:null", "b:null"]);
    expect(stored()[TUE].map((s) => s.id)).toEqual(["a", "b"]);
  });

  it("plays a moved shoot's exit first when both are in view, then its entry", () => {
    storage.setItem("cal_anim_debug", "1");
    const old = ev("a", TUE, "9:00am");
    const moved = ev("a", TUE, "11:00am");
    const e = engineWith({ [TUE]: [snap(old)] }, [moved]);
    expect(phases(e, TUE, [moved])).toEqual(["exit-a:waiting", "a:pending-enter"]);
    const phantom = mountNode(e, "exit-a");
    const card = mountNode(e, "a");
    FakeObserver.last!.report(phantom, true);
    vi.advanceTimersByTime(100);
    FakeObserver.last!.report(card, true);
    vi.advanceTimersByTime(350); // the phantom's dwell ends first
    expect(phases(e, TUE, [moved])).toEqual(["exit-a:exiting", "a:pending-enter"]);
    e.onExitWrapperAnimationEnd("a")({ animationName: "calSlotCollapse" });
    expect(phases(e, TUE, [moved])).toEqual(["a:pending-enter"]);
    vi.advanceTimersByTime(450); // its own dwell: the exit is over, so it enters
    expect(phases(e, TUE, [moved])).toEqual(["a:entering"]);
    vi.advanceTimersByTime(ENTER_FALLBACK_MS);
    expect(stored()[TUE]).toEqual([snap(moved)]);
    const events = logs.map((l) => l[1]);
    expect(logs.every((l) => l[0] === "[cal-anim]")).toBe(true);
    expect(events).toEqual(["diff", "activate-exit", "complete-exit", "diff", "activate-enter", "complete-enter"]);
  });

  it("defers the entry of a moved shoot whose phantom is in view, and starts it when the exit ends", () => {
    const old = ev("a", TUE, "9:00am");
    const moved = ev("a", TUE, "11:00am");
    const e = engineWith({ [TUE]: [snap(old)] }, [moved]);
    const card = mountNode(e, "a");
    const phantom = mountNode(e, "exit-a");
    FakeObserver.last!.report(card, true);
    vi.advanceTimersByTime(100);
    FakeObserver.last!.report(phantom, true);
    vi.advanceTimersByTime(350); // the card's dwell ends while the phantom is visible
    expect(phases(e, TUE, [moved])).toEqual(["exit-a:exiting", "a:pending-enter"]);
    vi.advanceTimersByTime(EXIT_FALLBACK_MS);
    expect(phases(e, TUE, [moved])).toEqual(["a:entering"]);
  });

  it("parks reveals while the window is in the background and replays them after focus", () => {
    const a = ev("a", TUE, "9:00am");
    const e = engineWith({ [TUE]: [] }, [a]);
    const el = mountNode(e, "a");
    window.dispatchEvent(new Event("blur"));
    FakeObserver.last!.report(el, true);
    vi.advanceTimersByTime(2000);
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    window.dispatchEvent(new Event("focus"));
    expect(FakeObserver.last!.observed.has(el)).toBe(true);
    FakeObserver.last!.report(el, true);
    vi.advanceTimersByTime(449);
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    vi.advanceTimersByTime(1);
    expect(phases(e, TUE, [a])).toEqual(["a:entering"]);
  });

  // A hidden page draws no frames: what plays there would end only when the page shows again.
  it.each<[string, SeenSchedule, Ev[], string, string[]]>([
    ["an entry", { [TUE]: [] }, [ev("a", TUE, "9:00am")], "a", ["a:entering"]],
    ["an exit", { [TUE]: [snap(ev("a", TUE, "9:00am"))] }, [], "exit-a", ["exit-a:exiting"]],
  ])("completes %s at once when the page is hidden, without its animation's end", (_name, schedule, live, key, playing) => {
    const e = engineWith(schedule, live);
    observe(mountNode(e, key));
    vi.advanceTimersByTime(450);
    expect(phases(e, TUE, live)).toEqual(playing);
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(phases(e, TUE, live)).toEqual(live.map((x) => x.id + ":null"));
    expect(e.decorateDay(TUE, live).placeholder).toBe(live.length ? "hidden" : "entering");
    expect(stored()[TUE]).toEqual(live.map(snap));
  });

  it("never shows the placeholder beside a first card, and grows it back in when the day's last card leaves", () => {
    const a = ev("a", TUE, "9:00am");
    const e = engineWith({ [TUE]: [] }, [a]);
    expect(e.decorateDay(TUE, [a]).placeholder).toBe("hidden");
    observe(mountNode(e, "a"));
    vi.advanceTimersByTime(450);
    expect(e.decorateDay(TUE, [a]).placeholder).toBe("hidden");
    vi.advanceTimersByTime(ENTER_FALLBACK_MS);
    expect(e.decorateDay(TUE, [a]).placeholder).toBe("hidden");

    e.update({ events: [], displayedDates: [TUE], enabled: true });
    expect(e.decorateDay(TUE, []).placeholder).toBe("hidden"); // the phantom still shows
    observe(mountNode(e, "exit-a"));
    vi.advanceTimersByTime(450 + EXIT_FALLBACK_MS);
    expect(e.decorateDay(TUE, []).placeholder).toBe("entering");
    expect(stored()[TUE]).toEqual([]);
  });

  it("forgets a card whose element goes away and stops everything on dispose", () => {
    const a = ev("a", TUE, "9:00am");
    const e = engineWith({ [TUE]: [] }, [a]);
    const el = mountNode(e, "a");
    FakeObserver.last!.report(el, true);
    e.registerNode("a")(null);
    vi.advanceTimersByTime(1000);
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    const again = mountNode(e, "a");
    FakeObserver.last!.report(again, true);
    e.dispose();
    vi.advanceTimersByTime(1000);
    expect(phases(e, TUE, [a])).toEqual(["a:pending-enter"]);
    expect(logs).toEqual([]); // no debug flag, no trace
  });
});
