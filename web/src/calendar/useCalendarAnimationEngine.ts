// The animation engine for one mounted Calendar tab.
import { useEffect, useReducer, useRef, type RefObject } from "react";
import type { SeenShoot, TimedEvent } from "./animationSchedule";
import { CalendarAnimationEngine } from "./CalendarAnimationEngine";

export interface CalendarAnimationOptions<E> {
  events: readonly E[];
  displayedDates: readonly string[];
  scrollRootRef: RefObject<HTMLElement | null>;
  enabled: boolean;
  makeSnapshot: (ev: E) => SeenShoot;
}

export function useCalendarAnimationEngine<E extends TimedEvent>(o: CalendarAnimationOptions<E>): CalendarAnimationEngine<E> {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const snapshotRef = useRef(o.makeSnapshot);
  snapshotRef.current = o.makeSnapshot;
  const engineRef = useRef<CalendarAnimationEngine<E> | null>(null);
  if (engineRef.current === null) {
    const root = o.scrollRootRef;
    engineRef.current = new CalendarAnimationEngine<E>((ev) => snapshotRef.current(ev), () => root.current);
  }
  const engine = engineRef.current;
  // Decided during the draw, so a pending card is never drawn settled first.
  engine.update({ events: o.events, displayedDates: o.displayedDates, enabled: o.enabled });
  useEffect(() => {
    const off = engine.subscribe(redraw);
    engine.attach();
    return () => {
      off();
      engine.dispose();
    };
  }, [engine]);
  return engine;
}
