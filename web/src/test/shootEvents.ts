// Calendar events as fetch_calendar_json answers them, for the screens that name folders after them.
import type { CalendarEvent } from "../shared/calendarEvent";
import { isSlotTitle } from "../shared/slotRule";

let next = 0;

// A slot's title without a place or notes given makes a slot as the program creates it: no
// booking data.
export function shootEvent(over: Partial<CalendarEvent> = {}): CalendarEvent {
  next += 1;
  const slot = isSlotTitle(over.summary) ? { location: "", description: "" } : {};
  return {
    id: "ev" + next,
    summary: "Jane Doe - Photos",
    date: "2025-04-07",
    time: "9:00am",
    endTime: "10:00am",
    location: "123 Main St, Dallas, TX 75201",
    tags: [],
    description: "<b>PHOTOG ONLY</b><br>Lockbox 1234<br>_____<br>Client Profile:<br>Name: John Q. Smith Jr.<br>Company: Acme",
    recurrence: null,
    recurringEventId: null,
    startTimestamp: 1744034400,
    ...slot,
    ...over,
  };
}

// Five shoots of 7 April 2025 in start order, with an Open slot and a personal event between them.
export function fiveShootDay(): CalendarEvent[] {
  return [
    shootEvent({ time: "8:00am", location: "4512 N Central Expy Apt 204, Dallas, TX", summary: "SDR John Smith", tags: ["Aerials", "Video"] }),
    shootEvent({ time: "9:30am", summary: "Open" }),
    shootEvent({ time: "10:00am", location: "77 Oak Ridge Dr #12, Frisco", tags: ["Aerials"] }),
    shootEvent({ time: "11:00am", location: "", summary: "Dentist" }),
    shootEvent({ time: "12:30pm", location: "1200 FM 1960 Rd, Houston" }),
    shootEvent({ time: "2:00pm", location: "10 St James Pl, Dallas", tags: ["Video"] }),
    shootEvent({ time: "4:15pm", location: "9 Park, Irving", description: "no photographer section" }),
    shootEvent({ time: "5:00pm", location: "2200 Ross Ave, Ste 5, Dallas" }),
  ];
}

// The folders those five give, in order.
export const FIVE_SHOOT_NAMES = [
  "1_8am_4512_NCentral_204_JohnSmith_SDRush",
  "2_10am_77_OakRidge_12_JohnSmith",
  "3_1230pm_1200_FM1960_JohnSmith",
  "4_2pm_10_StJames_JohnSmith",
  "5_5pm_2200_Ross_5_JohnSmith",
];
