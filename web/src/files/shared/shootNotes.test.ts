import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../../shared/calendarEvent";
import { dayList, expectedCounts, loadShootNotes, saveShootNotes } from "./shootNotes";

const ev = (id: string, time: string, summary = "Shoot", description = ""): CalendarEvent => ({
  id, summary, date: "2026-05-07", time, endTime: "", location: "", tags: [], description,
  recurrence: null, recurringEventId: null, startTimestamp: 0,
});

// A calendar of one day whose descriptions the save really rewrites.
function calendar(events: CalendarEvent[]) {
  const days: string[] = [];
  return {
    events,
    days,
    fetchDay: async (iso: string) => {
      days.push(iso);
      return events.map((e) => ({ ...e }));
    },
    update: async (id: string, text: string) => {
      events.find((e) => e.id === id)!.description = text;
    },
  };
}

describe("the shoot's day", () => {
  it("lists shoots by start time without open or unavailable slots", () => {
    const list = dayList([ev("b", "1:00pm"), ev("o", "8:00am", "OPEN slot"), ev("a", "9:30am"), ev("u", "7:00am", "Unavailable"), ev("h", "11:00am", "Open House Photos - Maria Gomez")]);
    expect(list.map((e) => e.id)).toEqual(["a", "h", "b"]);
  });

  it.each([
    ["Full Shoot: 25<br>Aerial Photos: 5", { images: 25, aerials: 5 }],
    ["mini shoot 12", { images: 12, aerials: null }],
    ["Full Shoot: 0 Aerial Curb Appeal Video and Photo: 4", { images: null, aerials: 4 }],
    ["nothing here", { images: null, aerials: null }],
  ])("%s expects %j", (text, counts) => {
    expect(expectedCounts(text)).toEqual(counts);
  });

  it("matches only the event at the folder's time and meridiem, the first of equal ones", async () => {
    const cal = calendar([
      ev("pm", "10:00pm", "Shoot", "Full Shoot: 9"),
      ev("am1", "10:00am", "Shoot", "<b>PHOTOG ONLY</b><br>Processing instructions: <b>*ProcReq* Warm *tones*</b><br>*_____ Full Shoot: 25"),
      ev("am2", "10:00am", "Shoot", "Full Shoot: 3"),
    ]);
    const notes = await loadShootNotes(cal.fetchDay, "5-7-26", "3_10am_12 Oak_Smith");
    expect(cal.days).toEqual(["2026-05-07"]);
    expect(notes.event?.id).toBe("am1");
    expect(notes.instructions).toBe("Warm tones");
    expect(notes.counts).toEqual({ images: 25, aerials: null });
  });
});

describe("saving the notes", () => {
  it("appends a section once, then replaces its line on every later save", async () => {
    const cal = calendar([ev("e", "9:30am", "Shoot", "Client Profile: Name: Smith")]);
    await saveShootNotes(cal.fetchDay, cal.update, "5-7-26", "1_930am_12 Oak_Smith", "  First  ");
    await saveShootNotes(cal.fetchDay, cal.update, "5-7-26", "1_930am_12 Oak_Smith", "Second");
    const d = cal.events[0].description;
    expect(d).toBe("Client Profile: Name: Smith<br><br><b>PHOTOG ONLY</b><br><br>Processing instructions: <b> *ProcReq Second</b><br>*");
    expect(d.match(/Processing instructions:/g)).toHaveLength(1);
    const back = await loadShootNotes(cal.fetchDay, "5-7-26", "1_930am_12 Oak_Smith");
    expect(back.instructions).toBe("Second");
  });

  it.each([
    ["1", "Could not extract time from folder name."],
    ["1_11am_Oak", "Could not find a matching calendar event at 11am on 5-7-26."],
  ])("folder %s fails with %s", async (folder, text) => {
    const cal = calendar([ev("e", "9:30am")]);
    await expect(saveShootNotes(cal.fetchDay, cal.update, "5-7-26", folder, "x")).rejects.toThrow(text);
    expect(cal.events[0].description).toBe("");
  });
});
