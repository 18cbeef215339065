// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useCalendarState } from "./calendarState";

const NOW = new Date(2026, 5, 10, 15, 30);

describe("the root's calendar state", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("reads its stores at start and ignores a stored week that is not this one", () => {
    localStorage.setItem("saved_week_start", new Date(2026, 5, 3).toISOString());
    localStorage.setItem("calendar_view_preference", "Month");
    localStorage.setItem("calendar_selected_event", "[1,2]");
    localStorage.setItem("cached_cal_events", '[{"id":"a"}]');
    localStorage.setItem("cached_upload_statuses", '{"a":{"floorPlan":true,"matterport":null}}');
    const { result } = renderHook(() => useCalendarState());
    expect(result.current.currentWeekStart.getTime()).toBe(NOW.getTime());
    expect(localStorage.getItem("saved_week_start")).toBe(NOW.toISOString());
    expect(result.current.calendarView).toBe("Month");
    expect(result.current.selectedEvent).toBeNull();
    expect(result.current.calEvents).toEqual([{ id: "a" }]);
    expect(result.current.uploadStatuses).toEqual({ a: { floorPlan: true, matterport: null } });
  });

  it("defaults to the Week view and writes each view and week change", () => {
    const { result } = renderHook(() => useCalendarState());
    expect(result.current.calendarView).toBe("Week");
    act(() => result.current.setCalendarView("Day"));
    expect(localStorage.getItem("calendar_view_preference")).toBe("Day");
    act(() => result.current.changeWeek(-1));
    const want = new Date(2026, 5, 9, 15, 30);
    expect(result.current.currentWeekStart.getTime()).toBe(want.getTime());
    expect(result.current.shownRef.current.getTime()).toBe(want.getTime());
    expect(localStorage.getItem("saved_week_start")).toBe(want.toISOString());
    act(() => result.current.handleJumpToDate({ target: { value: "2026-01-05" } }));
    expect(result.current.currentWeekStart.getTime()).toBe(new Date(2026, 0, 5).getTime());
    act(() => result.current.handleJumpToDate({ target: { value: "" } }));
    expect(result.current.currentWeekStart.getTime()).toBe(new Date(2026, 0, 5).getTime());
    act(() => result.current.goToday());
    expect(result.current.currentWeekStart.getTime()).toBe(NOW.getTime());
  });

  it("says which range the shown list is of after each listing's outcome", () => {
    const { result } = renderHook(() => useCalendarState());
    const a = { start: "2026-06-07", end: "2026-06-13" };
    const b = { start: "2026-06-14", end: "2026-06-20" };
    const steps: [Parameters<typeof result.current.setListingOutcome>[0], unknown][] = [
      [{ ok: false }, { failed: true, loaded: null }],
      [{ ok: true, ...a }, { failed: false, loaded: a }],
      [{ ok: true, ...b }, { failed: false, loaded: b }],
      // back on a week listed before: its kept listing is shown
      [{ ok: false, kept: a }, { failed: true, loaded: a }],
      [{ ok: false }, { failed: true, loaded: a }],
      // what Google said is kept until a failure says otherwise or a listing applies
      [{ ok: false, problem: { kind: "limited", seconds: 8 } }, { failed: true, loaded: a, problem: { kind: "limited", seconds: 8 } }],
      [{ ok: false }, { failed: true, loaded: a }],
      [{ ok: false, kept: b, problem: { kind: "refused", text: "Google refused the request: No." } },
        { failed: true, loaded: b, problem: { kind: "refused", text: "Google refused the request: No." } }],
      [{ ok: true, ...b }, { failed: false, loaded: b }],
    ];
    for (const [outcome, want] of steps) {
      act(() => result.current.setListingOutcome(outcome));
      expect(result.current.listing).toEqual(want);
    }
  });

  it("ignores every step while a listing loads", () => {
    const { result } = renderHook(() => useCalendarState());
    act(() => result.current.setCalLoading(true));
    act(() => result.current.changeWeek(3));
    act(() => result.current.handleJumpToDate({ target: { value: "2026-01-05" } }));
    act(() => result.current.goToday());
    expect(result.current.currentWeekStart.getTime()).toBe(NOW.getTime());
    act(() => result.current.setCalLoading(false));
    act(() => result.current.changeWeek(1));
    expect(result.current.currentWeekStart.getTime()).toBe(new Date(2026, 5, 17, 15, 30).getTime());
  });
});
