// When the root lists the calendar, scrolls to today and refreshes the Folders dates.
import { useEffect, useRef, useState } from "react";
import { getToday } from "../../shared/week";

export const CALENDAR_REFRESH_MS = 60_000;
export const SCROLL_TO_TODAY_MS = 300;
export const DATE_REFRESH_MS = 60_000;

export interface CalendarTriggerInputs {
  activeTab: string;
  tokenExists: boolean;
  currentWeekStart: Date;
  calendarView: string;
  liveRefresh: number;
  fetchCalendar(silent?: boolean): unknown;
}

export function useCalendarTriggers(p: CalendarTriggerInputs): void {
  const fetchRef = useRef(p.fetchCalendar);
  fetchRef.current = p.fetchCalendar;
  const tabRef = useRef(p.activeTab);
  tabRef.current = p.activeTab;

  // A listing when the tab shows and on each change of week, sign-in or view while shown; then a
  // silent one every minute while signed in.
  useEffect(() => {
    if (p.activeTab !== "calendar") return;
    void fetchRef.current(false);
    if (!p.tokenExists) return;
    const id = setInterval(() => void fetchRef.current(true), CALENDAR_REFRESH_MS);
    return () => clearInterval(id);
  }, [p.activeTab, p.currentWeekStart, p.tokenExists, p.calendarView]);

  // Each live calendar message.
  useEffect(() => {
    if (p.liveRefresh === 0 || tabRef.current !== "calendar") return;
    console.log("🔄 Silent Live Refresh Triggered!");
    void fetchRef.current(true);
  }, [p.liveRefresh]);
}

export interface ScrollInputs {
  activeTab: string;
  calLoading: boolean;
  autoScroll: boolean;
  selectedEvent: unknown;
  calEvents: unknown[];
}

export function useScrollToToday(p: ScrollInputs): void {
  const [mark, setMark] = useState(false);
  useEffect(() => {
    if (p.activeTab === "calendar") setMark(true);
  }, [p.activeTab]);
  const ready = mark && !p.calLoading && p.autoScroll && p.selectedEvent === null && p.calEvents.length > 0;
  useEffect(() => {
    if (!ready) return;
    const id = setTimeout(() => {
      const el = document.getElementById("today-card");
      if (!el) return;
      el.scrollIntoView({ behavior: "smooth", block: "start" });
      setMark(false);
    }, SCROLL_TO_TODAY_MS);
    return () => clearTimeout(id);
  }, [ready, p.calLoading, p.autoScroll, p.selectedEvent, p.calEvents]);
}

export interface DateRefreshInputs {
  activeTab: string;
  maintainCurrentDate: boolean;
  setStartDate(d: string): void;
  setEndDate(d: string): void;
}

export function useFoldersDateRefresh(p: DateRefreshInputs): void {
  const tabRef = useRef(p.activeTab);
  tabRef.current = p.activeTab;
  const { setStartDate, setEndDate } = p;
  useEffect(() => {
    if (!p.maintainCurrentDate) return;
    const tick = () => {
      if (tabRef.current !== "generator") return;
      const today = getToday();
      setStartDate(today);
      setEndDate(today);
    };
    tick();
    const id = setInterval(tick, DATE_REFRESH_MS);
    return () => clearInterval(id);
  }, [p.activeTab, p.maintainCurrentDate, setStartDate, setEndDate]);
}
