// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useCalendarTriggers, useFoldersDateRefresh, useScrollToToday, type CalendarTriggerInputs, type ScrollInputs } from "./calendarTriggers";

describe("calendar listing triggers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(over: Partial<CalendarTriggerInputs> = {}) {
    const fetchCalendar = vi.fn();
    const props: CalendarTriggerInputs = {
      activeTab: "calendar", tokenExists: true, currentWeekStart: new Date(2026, 5, 10), calendarView: "Week", liveRefresh: 0, fetchCalendar, ...over,
    };
    const r = renderHook((p: CalendarTriggerInputs) => useCalendarTriggers(p), { initialProps: props });
    return { fetchCalendar, props, rerender: (o: Partial<CalendarTriggerInputs>) => r.rerender({ ...props, ...o }), unmount: r.unmount };
  }
  const calls = (f: ReturnType<typeof vi.fn>) => f.mock.calls.map((c) => c[0]);

  it("lists when the tab shows and on each change of week, sign-in or view, only while shown", () => {
    const { fetchCalendar, rerender } = setup({ activeTab: "sorter" });
    expect(fetchCalendar).not.toHaveBeenCalled();
    rerender({ activeTab: "calendar" });
    rerender({ activeTab: "calendar", currentWeekStart: new Date(2026, 5, 17) });
    rerender({ activeTab: "calendar", currentWeekStart: new Date(2026, 5, 17), calendarView: "Month" });
    rerender({ activeTab: "calendar", currentWeekStart: new Date(2026, 5, 17), calendarView: "Month", tokenExists: false });
    expect(calls(fetchCalendar)).toEqual([false, false, false, false]);
    rerender({ activeTab: "sync", currentWeekStart: new Date(2026, 5, 24) });
    expect(fetchCalendar).toHaveBeenCalledTimes(4);
  });

  it("refreshes silently every minute while shown and signed in, and stops on leaving", () => {
    const { fetchCalendar, rerender, unmount } = setup();
    vi.advanceTimersByTime(59_999);
    expect(calls(fetchCalendar)).toEqual([false]);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(60_000);
    expect(calls(fetchCalendar)).toEqual([false, true, true]);
    // a week change restarts the period
    rerender({ currentWeekStart: new Date(2026, 5, 17) });
    vi.advanceTimersByTime(30_000);
    expect(calls(fetchCalendar)).toEqual([false, true, true, false]);
    rerender({ currentWeekStart: new Date(2026, 5, 17), activeTab: "upload" });
    vi.advanceTimersByTime(600_000);
    expect(fetchCalendar).toHaveBeenCalledTimes(4);
    rerender({ currentWeekStart: new Date(2026, 5, 17), tokenExists: false });
    vi.advanceTimersByTime(600_000);
    expect(calls(fetchCalendar)).toEqual([false, true, true, false, false]);
    unmount();
    vi.advanceTimersByTime(600_000);
    expect(fetchCalendar).toHaveBeenCalledTimes(5);
  });

  it("lists silently on each live message while the tab is shown", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const { fetchCalendar, rerender } = setup();
    rerender({ liveRefresh: 1 });
    expect(log).toHaveBeenCalledWith("🔄 Silent Live Refresh Triggered!");
    expect(calls(fetchCalendar)).toEqual([false, true]);
    rerender({ liveRefresh: 1, activeTab: "sync" });
    rerender({ liveRefresh: 2, activeTab: "sync" });
    expect(fetchCalendar).toHaveBeenCalledTimes(2);
    log.mockRestore();
  });
});

describe("scroll to today", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  const base: ScrollInputs = { activeTab: "calendar", calLoading: false, autoScroll: true, selectedEvent: null, calEvents: [{ id: "a" }] };

  function card() {
    const el = document.createElement("div");
    el.id = "today-card";
    el.scrollIntoView = vi.fn();
    document.body.appendChild(el);
    return el.scrollIntoView as ReturnType<typeof vi.fn>;
  }

  it.each([
    ["loading", { calLoading: true }],
    ["auto scroll off", { autoScroll: false }],
    ["an event open", { selectedEvent: { id: "a" } }],
    ["no events", { calEvents: [] }],
    ["another tab", { activeTab: "sync" }],
  ])("does not scroll with %s", (_what, over) => {
    const scroll = card();
    renderHook(() => useScrollToToday({ ...base, ...over }));
    vi.advanceTimersByTime(5_000);
    expect(scroll).not.toHaveBeenCalled();
  });

  it("scrolls 300 ms after the events are there, once per showing of the tab", () => {
    const scroll = card();
    const r = renderHook((p: ScrollInputs) => useScrollToToday(p), { initialProps: { ...base, calLoading: true } });
    r.rerender(base);
    vi.advanceTimersByTime(299);
    expect(scroll).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    r.rerender({ ...base, calEvents: [{ id: "b" }] });
    vi.advanceTimersByTime(1_000);
    expect(scroll).toHaveBeenCalledOnce();
    r.rerender({ ...base, activeTab: "sync" });
    r.rerender(base);
    vi.advanceTimersByTime(300);
    expect(scroll).toHaveBeenCalledTimes(2);
  });

  it("keeps the mark while the card is missing and scrolls once it appears", () => {
    const r = renderHook((p: ScrollInputs) => useScrollToToday(p), { initialProps: base });
    vi.advanceTimersByTime(300);
    const scroll = card();
    r.rerender({ ...base, calEvents: [{ id: "b" }] });
    vi.advanceTimersByTime(300);
    expect(scroll).toHaveBeenCalledOnce();
  });
});

describe("Folders date refresh", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 5, 10, 23, 59, 30));
  });
  afterEach(() => vi.useRealTimers());

  it("sets both dates to today on Folders, and again each minute", () => {
    const setStartDate = vi.fn();
    const setEndDate = vi.fn();
    const r = renderHook((p: { activeTab: string; maintainCurrentDate: boolean }) => useFoldersDateRefresh({ ...p, setStartDate, setEndDate }), {
      initialProps: { activeTab: "calendar", maintainCurrentDate: true },
    });
    expect(setStartDate).not.toHaveBeenCalled();
    r.rerender({ activeTab: "generator", maintainCurrentDate: true });
    expect(setStartDate).toHaveBeenLastCalledWith("2026-06-10");
    vi.advanceTimersByTime(60_000);
    expect(setStartDate).toHaveBeenLastCalledWith("2026-06-11");
    expect(setEndDate).toHaveBeenLastCalledWith("2026-06-11");
    r.rerender({ activeTab: "generator", maintainCurrentDate: false });
    vi.advanceTimersByTime(600_000);
    expect(setStartDate).toHaveBeenCalledTimes(2);
  });
});
