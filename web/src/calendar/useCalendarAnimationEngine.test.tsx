// @vitest-environment jsdom
import { afterEach, expect, it, vi } from "vitest";
import { act, useRef } from "react";
import { mount } from "../test/render";
import { SEEN_SCHEDULE_KEY, type SeenShoot } from "./animationSchedule";
import { useCalendarAnimationEngine } from "./useCalendarAnimationEngine";

interface Ev { id: string; date: string; time: string }
const snap = (e: Ev): SeenShoot => ({ ...e, endTime: "", summary: "", location: "", tags: [], notesState: "none" });

const observers: { root: Element | null | Document | undefined; observed: Element[]; cb: IntersectionObserverCallback }[] = [];
class StubObserver {
  rec: (typeof observers)[number];
  constructor(cb: IntersectionObserverCallback, o: IntersectionObserverInit) {
    this.rec = { root: o.root, observed: [], cb };
    observers.push(this.rec);
  }
  observe(el: Element) { this.rec.observed.push(el); }
  unobserve(el: Element) { this.rec.observed = this.rec.observed.filter((x) => x !== el); }
  disconnect() { this.rec.observed = []; }
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  observers.length = 0;
});

function Day({ events }: { events: Ev[] }) {
  const scrollRootRef = useRef<HTMLDivElement>(null);
  const engine = useCalendarAnimationEngine({ events, displayedDates: ["2026-12-15"], scrollRootRef, enabled: true, makeSnapshot: snap });
  const { items } = engine.decorateDay("2026-12-15", events);
  return (
    <div ref={scrollRootRef} className="scroll-root">
      {items.map((it) => it.kind === "live" && (
        <div key={it.ev.id} ref={engine.registerNode(it.ev.id)} className="card" data-phase={String(it.phase)} />
      ))}
    </div>
  );
}

it("watches pending cards inside the scroll area and redraws when one starts", async () => {
  // The stored day must be one the schedule still keeps: a day on its own clock, not the real one.
  vi.useFakeTimers({ now: new Date(2026, 11, 15, 7, 0) });
  vi.stubGlobal("IntersectionObserver", StubObserver);
  localStorage.setItem(SEEN_SCHEDULE_KEY, JSON.stringify({ "2026-12-15": [] }));
  window.dispatchEvent(new Event("focus"));
  const m = await mount(<Day events={[{ id: "a", date: "2026-12-15", time: "9:00am" }]} />);
  window.dispatchEvent(new Event("focus"));
  const card = m.container.querySelector(".card")!;
  expect(card.getAttribute("data-phase")).toBe("pending-enter");
  const live = observers.filter((o) => o.observed.length > 0);
  expect(live).toHaveLength(1);
  expect(live[0].root).toBe(m.container.querySelector(".scroll-root"));
  await act(async () => {
    live[0].cb([{ target: card, isIntersecting: true, boundingClientRect: { top: 0, bottom: 0 }, rootBounds: { top: 0, bottom: 0 } } as unknown as IntersectionObserverEntry],
      {} as IntersectionObserver);
    vi.advanceTimersByTime(450);
  });
  expect(card.getAttribute("data-phase")).toBe("entering");
  m.unmount();
});
