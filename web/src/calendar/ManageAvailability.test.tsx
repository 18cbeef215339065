// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useState } from "react";
import type { CalendarEvent } from "../shared/calendarEvent";
import { baseTheme } from "../shared/theme";
import { formatDateKey } from "../shared/week";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { byText, click, mount, settle, typeInto } from "../test/render";
import { shootEvent } from "../test/shootEvents";
import { buildCalendarTheme, emptyCalendarColors } from "./calendarTheme";
import { SLOT_PACE_MS } from "./availabilityRules";
import ManageAvailability from "./ManageAvailability";

const theme = buildCalendarTheme(baseTheme(true), true, false, emptyCalendarColors);
const REF = new Date(2025, 3, 7);

interface ScreenProps {
  events: CalendarEvent[];
  fetchCalendar(): void;
  signedIn?: boolean;
  isMobile?: boolean;
  calLoading?: boolean;
  changeWeek?(n: number): void;
  onClose?(): void;
}

function Screen(props: ScreenProps) {
  const [selected, setSelected] = useState<CalendarEvent | null>(null);
  return (
    <ManageAvailability
      theme={theme}
      darkMode
      isMobile={props.isMobile}
      calEvents={props.events}
      calLoading={props.calLoading ?? false}
      currentWeekStart={REF}
      calendarView="Week"
      selectedEvent={selected}
      setSelectedEvent={setSelected}
      fetchCalendar={props.fetchCalendar}
      changeWeek={props.changeWeek ?? (() => {})}
      goToday={() => {}}
      handleJumpToDate={() => {}}
      getToday={() => "2025-04-08"}
      formatDateKey={formatDateKey}
      tokenExists={props.signedIn ?? true}
      sessionExpired={false}
      loginToGoogle={() => {}}
      autoScroll={false}
      onClose={props.onClose ?? (() => {})}
    />
  );
}

describe("Manage Availability screen", () => {
  let shell: FakeShell;
  let dialogs: string[];
  beforeEach(() => {
    shell = makeFakeShell();
    dialogs = [];
    shell.handlers.set("plugin:dialog|message", (a) => void dialogs.push(`${a.title}|${a.message}`));
    shell.handlers.set("plugin:dialog|ask", (a) => {
      dialogs.push(`ask ${a.title}|${a.okLabel}`);
      return true;
    });
    for (const n of ["create_availability_event", "delete_event", "toggle_availability", "swap_events"]) shell.handlers.set(n, () => null);
    window.__LUMENFOLD__ = shell;
  });
  afterEach(() => {
    delete (window as { __LUMENFOLD__?: unknown }).__LUMENFOLD__;
  });
  const commands = () => shell.calls.filter((c) => !c.name.startsWith("plugin:"));

  const weekly = shootEvent({ id: "w_1", summary: "Open", date: "2025-04-07", time: "10:00am", endTime: "11:00am", recurrence: ["RRULE:FREQ=WEEKLY"], recurringEventId: "w" });
  const events = [
    weekly,
    shootEvent({ id: "o2", summary: "Open", date: "2025-04-08", time: "9:00am" }),
    shootEvent({ id: "o3", summary: "Open", date: "2025-04-09", time: "9:00am" }),
    shootEvent({ id: "shoot", summary: "Jane Doe - Photos", date: "2025-04-10", time: "1:00pm", endTime: "" }),
  ];

  it("draws a week of day cards by kind, whole-day buttons only on days with slots", async () => {
    const m = await mount(<Screen events={events} fetchCalendar={() => {}} />);
    const days = Array.from(m.container.querySelectorAll(".availability-day"));
    expect(days.map((d) => d.getAttribute("data-date"))).toEqual(["2025-04-06", "2025-04-07", "2025-04-08", "2025-04-09", "2025-04-10", "2025-04-11", "2025-04-12"]);
    expect(days[0].textContent).toContain("No availability set");
    expect(days[2].id).toBe("today-card-availability");
    expect(days[1].querySelectorAll("[data-day-action]").length).toBe(2);
    expect(days[4].querySelectorAll("[data-day-action]").length).toBe(0);
    expect(days[4].querySelector(".availability-event")?.textContent).toBe("1:00pmJANE DOE - PHOTOS");
    expect(days[1].querySelector(".availability-event")?.textContent).toBe("10:00am - 11:00amOPEN");
  });

  it("the screen and its dialogs are overlays of the console's probe", async () => {
    const m = await mount(<Screen events={events} fetchCalendar={() => {}} />);
    const overlays = () => Array.from(document.getElementsByClassName("calendar-modal-overlay"));
    expect(overlays().map((o) => o.classList.contains("manage-availability"))).toEqual([true]);
    await click(m.container.querySelector('[data-event-id="w_1"]'));
    await click(document.querySelector('[title="Edit"]'));
    expect(overlays()).toHaveLength(3);
    expect(overlays().slice(1).every((o) => o.classList.contains("availability-modal-overlay"))).toBe(true);
  });

  it("edits one instance of a weekly slot: creates the new slot, then deletes that instance", async () => {
    const refresh = vi.fn();
    const m = await mount(<Screen events={events} fetchCalendar={refresh} />);
    await click(m.container.querySelector('[data-event-id="w_1"]'));
    await click(document.querySelector('[title="Edit"]'));
    expect(document.body.textContent).toContain("This is a recurring event. Do you want to edit the entire series or just this instance?");
    await click(byText(document.body, "Just This Instance", "button"));
    const form = document.querySelector(".availability-form")!;
    expect((form.querySelector('[name="start"]') as HTMLInputElement).value).toBe("10:00");
    await typeInto(form.querySelector('[name="start"]'), "13:00");
    await typeInto(form.querySelector('[name="end"]'), "14:00");
    await click(byText(form, "Save Changes", "button"));
    await settle();
    expect(commands()).toEqual([
      { name: "create_availability_event", args: { summary: "Open", startTime: "13:00", endTime: "14:00", date: "2025-04-07", isRecurring: false, recurrenceDays: [] } },
      { name: "delete_event", args: { eventId: "w_1", deleteSeries: false } },
    ]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".availability-form")).toBeNull();
    expect(document.querySelector(".availability-selected")).toBeNull();
  });

  it("a failing creation keeps the form open and deletes nothing", async () => {
    shell.handlers.set("create_availability_event", () => Promise.reject("Bad Request: quota"));
    const m = await mount(<Screen events={events} fetchCalendar={() => {}} />);
    await click(m.container.querySelector('[data-action="add"]'));
    await click(byText(document.body, "Create Event", "button"));
    await settle();
    expect(dialogs).toEqual(["ask Potential Overlap|Yes, Create", "Error|Failed to save event:\nBad Request: quota"]);
    expect(commands().map((c) => c.name)).toEqual(["create_availability_event"]);
    expect(document.querySelector(".availability-form")).not.toBeNull();
  });

  it("Time Off reads the range from Google, toggles each open slot and reports the count", async () => {
    const refresh = vi.fn();
    shell.handlers.set("fetch_calendar_json", () => JSON.stringify(events));
    // the screen is handed no events: what counts is what Google holds in the range
    const m = await mount(<Screen events={[]} fetchCalendar={refresh} />);
    await click(m.container.querySelector('[data-action="time-off"]'));
    const box = document.querySelector(".availability-time-off")!;
    await typeInto(box.querySelector('[name="start"]'), "2025-04-07");
    await typeInto(box.querySelector('[name="end"]'), "2025-04-09");
    await click(byText(box, "Confirm Time Off", "button"));
    await settle(SLOT_PACE_MS * 3);  // the changes are spaced
    expect(commands()).toEqual([
      { name: "fetch_calendar_json", args: { start: "2025-04-07", end: "2025-04-09" } },
      ...["w_1", "o2", "o3"].map((eventId) => ({ name: "toggle_availability", args: { eventId, newStatus: "Unavailable" } })),
    ]);
    expect(dialogs).toEqual(["Success|Successfully marked 3 open slots as Unavailable."]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".availability-time-off")).toBeNull();
  });

  it("reschedules a shoot into a slot of the chosen day", async () => {
    const slots = [shootEvent({ id: "late", summary: "Unavailable", time: "3:00pm" }), shootEvent({ id: "early", summary: "Open", time: "8:00am" }), shootEvent({ id: "x" })];
    shell.handlers.set("fetch_calendar_json", () => JSON.stringify(slots));
    const m = await mount(<Screen events={events} fetchCalendar={() => {}} />);
    await click(m.container.querySelector('[data-event-id="shoot"]'));
    expect(document.querySelector('[title="Edit"]')).toBeNull();
    await click(byText(document.body, "Reschedule Shoot", "button"));
    await settle();
    const select = document.querySelector('.availability-reschedule select') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["-- Slots for 2025-04-08 --", "8:00am - Open", "3:00pm - Unavailable"]);
    expect(shell.calls.find((c) => c.name === "fetch_calendar_json")?.args).toEqual({ start: "2025-04-08", end: "2025-04-08" });
    await act(async () => {
      select.value = "early";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(byText(document.body, "Confirm Move", "button"));
    await settle();
    expect(commands().filter((c) => c.name === "swap_events")).toEqual([{ name: "swap_events", args: { workEventId: "shoot", targetEventId: "early" } }]);
  });

  it("signed out: the notice, and Add and Time Off disabled", async () => {
    const m = await mount(<Screen events={[]} fetchCalendar={() => {}} signedIn={false} />);
    expect(m.container.textContent).toContain("Please sign in with your Google Account to view your availability.");
    expect((m.container.querySelector('[data-action="add"]') as HTMLButtonElement).disabled).toBe(true);
    expect((m.container.querySelector('[data-action="time-off"]') as HTMLButtonElement).disabled).toBe(true);
  });

  describe("on a phone", () => {
    const touch = (type: string, x: number, y: number) =>
      Object.assign(new Event(type, { bubbles: true }), type === "touchend" ? { touches: [], changedTouches: [{ clientX: x, clientY: y }] } : { touches: [{ clientX: x, clientY: y }] });
    // A finger put down on `el`, moved by (dx, dy) and lifted there.
    const drag = async (el: Element | null, dx: number, dy: number) => {
      if (!el) throw new Error("nothing to drag");
      await act(async () => {
        el.dispatchEvent(touch("touchstart", 200, 300));
        el.dispatchEvent(touch("touchmove", 200 + dx / 2, 300 + dy / 2));
      });
      await act(async () => {
        el.dispatchEvent(touch("touchmove", 200 + dx, 300 + dy));
      });
      await act(async () => {
        el.dispatchEvent(touch("touchend", 200 + dx, 300 + dy));
      });
    };
    const screen = (m: { container: HTMLElement }) => m.container.querySelector(".manage-availability") as HTMLElement;

    it.each([
      [70, "open", 0],
      [81, "closing", 1],
    ])("the screen dragged down %d px by its header is %s", async (px, state, closes) => {
      vi.useFakeTimers();
      try {
        const onClose = vi.fn();
        const m = await mount(<Screen events={events} fetchCalendar={() => {}} isMobile onClose={onClose} />);
        await act(async () => void vi.advanceTimersByTime(20));
        expect(screen(m).style.transform).toBe("none");
        const header = m.container.querySelector(".availability-header")!;
        await act(async () => {
          header.dispatchEvent(touch("touchstart", 200, 300));
          header.dispatchEvent(touch("touchmove", 200, 300 + px));
        });
        // the sheet follows the finger while it is down
        expect(screen(m).style.transform).toBe(`translateY(${px}px)`);
        await act(async () => void header.dispatchEvent(touch("touchend", 200, 300 + px)));
        expect(screen(m).getAttribute("data-modal-state")).toBe(state);
        expect(screen(m).style.transform).toBe(state === "open" ? "none" : "translateY(100%)");
        await act(async () => void vi.advanceTimersByTime(300));
        expect(onClose).toHaveBeenCalledTimes(closes);
      } finally {
        vi.useRealTimers();
      }
    });

    it.each([
      [79, true],
      [90, false],
    ])("the selected-event sheet dragged down %d px stays open: %s", async (px, stays) => {
      const m = await mount(<Screen events={events} fetchCalendar={() => {}} isMobile />);
      await click(m.container.querySelector('[data-event-id="o2"]'));
      const dialog = document.querySelector('[role="dialog"][aria-label="Selected event"]') as HTMLElement;
      expect(dialog.querySelector(".availability-grip")).not.toBeNull();
      await drag(dialog.querySelector(".availability-sheet-head"), 0, px);
      expect(document.querySelector(".availability-selected") !== null).toBe(stays);
      // the screen itself stays
      expect(screen(m).getAttribute("data-modal-state")).toBe("open");
    });

    it("a drag that starts in the sheet's body does not close it", async () => {
      const m = await mount(<Screen events={events} fetchCalendar={() => {}} isMobile />);
      await click(m.container.querySelector('[data-event-id="o2"]'));
      await drag(document.querySelector(".availability-selected"), 0, 200);
      expect(document.querySelector(".availability-selected")).not.toBeNull();
    });

    it("a swipe over the list moves the period: left is next, right is previous", async () => {
      const steps: number[] = [];
      const m = await mount(<Screen events={events} fetchCalendar={() => {}} isMobile changeWeek={(n) => steps.push(n)} />);
      const list = m.container.querySelector(".availability-list")!;
      const swipe = async (dx: number, dy: number) => {
        await act(async () => {
          list.dispatchEvent(touch("touchstart", 200, 300));
          list.dispatchEvent(touch("touchend", 200 + dx, 300 + dy));
        });
      };
      // more than 60 px across and more than 1.5 times the travel down; 60 px, or 80 across by 54 down, does nothing
      for (const [dx, dy] of [[-61, 0], [90, 20], [-60, 0], [82, 54], [-80, 54], [0, 200]]) await swipe(dx, dy);
      expect(steps).toEqual([1, -1, -1]);
    });

    it("no swipe while loading, and none on the desktop", async () => {
      const steps: number[] = [];
      for (const props of [{ isMobile: true, calLoading: true }, { isMobile: false }]) {
        const m = await mount(<Screen events={events} fetchCalendar={() => {}} changeWeek={(n) => steps.push(n)} {...props} />);
        const list = m.container.querySelector(".availability-list")!;
        await act(async () => {
          list.dispatchEvent(touch("touchstart", 200, 300));
          list.dispatchEvent(touch("touchend", 100, 300));
        });
        m.unmount();
      }
      expect(steps).toEqual([]);
    });

    it("on the desktop neither the screen nor the sheet follows a drag", async () => {
      const onClose = vi.fn();
      const m = await mount(<Screen events={events} fetchCalendar={() => {}} onClose={onClose} />);
      await drag(m.container.querySelector(".availability-header"), 0, 200);
      await click(m.container.querySelector('[data-event-id="o2"]'));
      expect(document.querySelector(".availability-grip")).toBeNull();
      await drag(document.querySelector(".availability-sheet-head"), 0, 200);
      expect(document.querySelector(".availability-selected")).not.toBeNull();
      expect(screen(m).getAttribute("data-modal-state")).toBe("open");
    });
  });
});
