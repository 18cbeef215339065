// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { RESUME_LISTING_AWAY_MS, RESUME_LISTING_DELAY_MS, useRepaintOnResume } from "./windowLifecycle";
import type { TabKey } from "../navigation";

describe("listing again on a return to the window", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const fetchCalendar = vi.fn();
    const activeTabRef = { current: "calendar" as TabKey };
    renderHook(() => useRepaintOnResume({ tokenExists: true, activeTab: "calendar", activeTabRef, currentWeekStart: new Date(2026, 5, 10), fetchCalendar }));
    return fetchCalendar;
  }
  const fire = (name: string) => window.dispatchEvent(new Event(name));

  it("lists once for a return after a while away, not for the focus coming back from a dialog", async () => {
    const fetchCalendar = setup();
    // three quick dialogs, as Time Off asks and answers
    for (let i = 0; i < 3; i++) {
      fire("blur");
      await vi.advanceTimersByTimeAsync(2_000);
      fire("focus");
    }
    await vi.advanceTimersByTimeAsync(RESUME_LISTING_DELAY_MS * 2);
    expect(fetchCalendar).not.toHaveBeenCalled();

    // away for longer: focus and page show of one return list once
    fire("blur");
    await vi.advanceTimersByTimeAsync(RESUME_LISTING_AWAY_MS);
    fire("focus");
    fire("pageshow");
    await vi.advanceTimersByTimeAsync(RESUME_LISTING_DELAY_MS * 2);
    expect(fetchCalendar.mock.calls).toEqual([[true]]);
  });
});
