// The day list's drawing: the animation engine over the shown days, and a big listing drawn over
// several frames from the card at the top of the view outwards.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { notesStateOf } from "../shared/eventDescription";
import { sortByStartTime, startMinutes, type SeenShoot } from "./animationSchedule";
import { answersOf, eventsByDay, type TabEvent } from "./calendarEvents";
import { drawOrder, useCardSlices, type ViewAnchor } from "./cardSlices";
import type { UploadStatusMap } from "./uploadStatuses";
import { useCalendarAnimationEngine } from "./useCalendarAnimationEngine";

export function useDayList(o: { workEvents: TabEvent[]; dates: string[]; enabled: boolean; uploadStatuses: UploadStatusMap | undefined }) {
  const { workEvents, dates, uploadStatuses } = o;
  const eventsById = useRef(new Map<string, TabEvent>());
  eventsById.current = new Map(workEvents.map((e) => [e.id, e]));

  const makeSnapshot = useCallback((ev: TabEvent): SeenShoot => ({
    id: ev.id, date: ev.date, time: ev.time, endTime: ev.endTime, summary: ev.summary, location: ev.location, tags: [...ev.tags],
    notesState: notesStateOf(ev.description, ev.tags, answersOf(uploadStatuses, ev.id)),
  }), [uploadStatuses]);

  const listRef = useRef<HTMLDivElement>(null);
  const engine = useCalendarAnimationEngine<TabEvent>({ events: workEvents, displayedDates: dates, scrollRootRef: listRef, enabled: o.enabled, makeSnapshot });

  const onCardAnimationEnd = useCallback((id: string, e: { animationName: string }) => engine.onEnterCardAnimationEnd(id)(e), [engine]);

  const byDay = useMemo(() => eventsByDay(workEvents), [workEvents]);

  // ---- drawing a big listing over several frames, from the view outwards
  const anchor = useRef<ViewAnchor | null>(null);
  const drawOrderIds = useMemo(() => drawOrder(
    dates.flatMap((d) => sortByStartTime(byDay.get(d) ?? [], (e) => e.time).map((e) => ({ id: e.id, date: d, minutes: startMinutes(e.time) }))),
    anchor.current,
  ), [dates, byDay]);
  const drawn = useCardSlices(drawOrderIds);
  // The first card at the top of the view, read once a frame while the list scrolls.
  const anchorFrame = useRef(0);
  const onListScroll = () => {
    if (anchorFrame.current) return;
    anchorFrame.current = requestAnimationFrame(() => {
      anchorFrame.current = 0;
      const area = listRef.current;
      if (!area) return;
      const slots = area.querySelectorAll<HTMLElement>(".card-slot[data-slot-id]");
      let lo = 0;
      let hi = slots.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (slots[mid].offsetTop + slots[mid].offsetHeight <= area.scrollTop) lo = mid + 1;
        else hi = mid;
      }
      const ev = lo < slots.length ? eventsById.current.get(slots[lo].dataset.slotId ?? "") : undefined;
      anchor.current = ev ? { date: ev.date, minutes: startMinutes(ev.time) } : null;
    });
  };
  useEffect(() => () => cancelAnimationFrame(anchorFrame.current), []);

  return { listRef, engine, eventsById, byDay, drawn, onListScroll, onCardAnimationEnd };
}
