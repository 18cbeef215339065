// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { CalendarEvent } from "../shared/calendarEvent";
import { useShootNotes } from "./useShootNotes";

const ev = (id: string, time: string, description: string): CalendarEvent => ({
  id, summary: "Shoot", date: "2026-05-07", time, endTime: "", location: "", tags: [], description,
  recurrence: null, recurringEventId: null, startTimestamp: 0,
});

const DAY = [
  ev("a", "9:30am", "<b>PHOTOG ONLY</b><br>Processing instructions: <b>*ProcReq* Brighten the kitchen</b><br>*_____ Full Shoot: 25"),
  ev("b", "1:00pm", "Full Shoot: 12"),
];

// A calendar whose every answer waits until the test lets it go, as a slow one does.
function slowCalendar() {
  const waiting: (() => void)[] = [];
  return {
    fetchDay: (_iso: string) => new Promise<CalendarEvent[]>((resolve) => waiting.push(() => resolve(DAY.map((e) => ({ ...e }))))),
    answerAll: async () => {
      await act(async () => {
        waiting.splice(0).forEach((go) => go());
      });
    },
  };
}

describe("the target shoot's notes", () => {
  afterEach(() => localStorage.clear());

  it("is ready only for the shoot now selected, never for one selected before", async () => {
    const cal = slowCalendar();
    const { result, rerender } = renderHook((shoot: string) =>
      useShootNotes({ date: "5-7-26", shoot, signedIn: true, fetchDay: cal.fetchDay, later: () => {} }),
      { initialProps: "1_930am_12 Oak_Smith" });
    expect(result.current.countsReady).toBe(false);
    await cal.answerAll();
    expect(result.current.countsReady).toBe(true);
    expect(result.current.notes).toBe("Brighten the kitchen");

    rerender("2_100pm_4 Elm_Jones");
    expect(result.current.countsReady).toBe(false);
    rerender("1_930am_12 Oak_Smith");  // back before the calendar answered either
    expect(result.current.countsReady).toBe(false);
    expect(result.current.notes).toBe("");
    await cal.answerAll();
    expect(result.current.countsReady).toBe(true);
    expect(result.current.notes).toBe("Brighten the kitchen");
    expect(result.current.expected).toEqual({ images: 25, aerials: null });
  });
});
