// The import dialog's calendar panel: today's shoots, loaded once when first opened, their order
// kept, and a title or an address copied with a short tick.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../shared/bridge";
import type { CalendarEvent } from "../../shared/calendarEvent";
import { readLocal, writeLocal } from "../../shared/localStore";
import { todayIso } from "../../shared/shootNaming";
import { CAL_SORT_KEY, calendarSortAscending } from "./importRules";
import { dayList, type FetchDayEvents } from "../shared/shootNotes";

export function useImportCalendar(fetchDayEvents: FetchDayEvents) {
  const [calOpen, setCalOpen] = useState(false);
  const [calEvents, setCalEvents] = useState<CalendarEvent[] | null>(null);
  const [calLoading, setCalLoading] = useState(false);
  const [calError, setCalError] = useState("");
  const [calAsc, setCalAsc] = useState(() => calendarSortAscending(readLocal(CAL_SORT_KEY)));
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const loadCalendar = async () => {
    setCalLoading(true);
    setCalError("");
    try {
      const today = todayIso();
      setCalEvents(dayList((await fetchDayEvents(today)).filter((e) => e.date === today)));
    } catch (e) {
      setCalError(errorText(e));
    } finally {
      setCalLoading(false);
    }
  };
  const toggleCalendar = () => {
    const opening = !calOpen;
    setCalOpen(opening);
    if (opening && calEvents === null && !calLoading) void loadCalendar();
  };
  const flipCalendarOrder = () => {
    setCalAsc((a) => {
      writeLocal(CAL_SORT_KEY, String(!a));
      return !a;
    });
  };
  const copyText = async (key: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopiedKey(key);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopiedKey(null), 1500);
    } catch (e) {
      console.error("Failed to copy:", e);
    }
  };

  return { calOpen, setCalOpen, calEvents, calLoading, calError, calAsc, copiedKey, loadCalendar, toggleCalendar, flipCalendarOrder, copyText };
}
