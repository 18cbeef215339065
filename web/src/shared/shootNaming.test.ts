import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  addDaysIso, addFolderMarkers, buildShootFolderName, cleanFolderName, clientShortName, compactAddress,
  dateFolderToDate, dateFolderToIso, isDateFolderName, isFolderEligibleEvent, isShootFolderName, isoToDateFolder,
  parseTimeMinutes, readShootFolderTime, removeFolderMarkers, shootFolderMatchesEvent, shootFolderNumber,
  stripFolderChars, todayDateFolder, todayIso,
} from "./shootNaming";

// A zone west of UTC with daylight saving: a date taken in UTC, or a day counted as 24 hours, shows.
beforeAll(() => void vi.stubEnv("TZ", "America/Chicago"));
afterAll(() => void vi.unstubAllEnvs());

describe("the address part of a location", () => {
  it.each([
    ["123 Main St, Dallas, TX 75201", "123_Main"],
    ["123 Main St W, Plano", "123_Main_W"],
    ["12B Maple Ave North", "12B_Maple_N"],
    ["4512 N Central Expy Apt 204, Dallas, TX", "4512_NCentral_204"],
    ["77 Oak Ridge Dr #12, Frisco", "77_OakRidge_12"],
    ["12345 Preston Rd Bldg A, Dallas", "12345_Preston_A"],
    ["2200 Ross Ave, Ste 5, Dallas", "2200_Ross_5"],
    ["1200 FM 1960 Rd, Houston", "1200_FM1960"],
    ["500 US Hwy 290 W, Austin", "500_USHwy290W"],
    ["3600 IH 35 S Frontage Rd, Waco", "3600_IH35S"],
    ["10 St James Pl, Dallas", "10_StJames"],
    ["8800 County Road 120, Celina", "8800_County_120"],
    ["100 N Road 5", "100_NRoad_5"],
    ["9 Park, Irving", "9_Park"],
    ["County Rd 120, Unit 4, Celina", "County_Rd120_4"],
    ["O'Connor Ln 14", "OConnor_Ln14"],
    ["", ""],
    // a label in front: the shortest tail that holds a house number
    ["Vacant Land: 8800 County Road 120, Celina", "8800_County_120"],
    ["Lot 5: Phase 2: 18 Elm St, Plano", "18_Elm"],
    // a numbered highway is read before the street suffix: not 300_WLoop_12
    ["300 W Loop 12, Dallas", "300_WLoop12"],
    // the unit is read before the highway: RM followed by a number is a room
    ["5000 Main St RM 2222, Austin", "5000_Main_2222"],
    // tables compare in upper case, the words keep their case, directionals are abbreviated
    ["12 oak st west, Plano", "12_oak_W"],
    ["45 Elm St. Apt. #3", "45_Elm_3"],
    // a directional just after the suffix; a lone street word is never taken as one
    ["500 Elm St E Frontage, Dallas", "500_Elm_E"],
    ["15 North, Dallas", "15_North"],
  ])("%s", (location, want) => {
    expect(compactAddress(location)).toBe(want);
  });
});

describe("the client part", () => {
  const profile = (name: string) => `PHOTOG ONLY<br>Client Profile:<br>Name: ${name}<br>Company: Acme Realty<br>`;
  it.each([
    ["a profile: first and last word, suffix dropped", profile("John Q. Smith Jr."), "SDR Someone Else", "JohnSmith"],
    ["a profile with one name", profile("Cher"), "Jane Doe", "Cher"],
    ["a <br> tag with attributes, white space around it", "Client Profile: Name: Ann  Lee  \n<br class=\"x\"/> company: x", "", "AnnLee"],
    ["a profile without letters falls back to the summary", profile("1234"), "Jane Doe", "JaneDoe"],
    ["a name on a line of its own is not read", "Client Profile:<br>Name:\nJohn Smith<br>Company: x", "Jane Doe", "JaneDoe"],
    ["no profile: the summary's first two words", "", "Jane Doe - Photos", "JaneDoe"],
    ["the rush marker word stays", "", "SDR Jane Doe", "SDRJane"],
    ["one-letter words and suffixes are skipped", "", "  J. Jane III Doe ", "JaneDoe"],
    ["nothing to read", "", "- 42 -", "UnknownClient"],
  ])("%s", (_what, description, summary, want) => {
    expect(clientShortName({ description, summary })).toBe(want);
  });
});

describe("the whole shoot folder name", () => {
  it.each([
    ["9:00am", "9am"],
    ["10:00pm", "10pm"],
    ["12:00pm", "12pm"],
    ["12:30pm", "1230pm"],
    ["1:05pm", "105pm"],
  ])("the time %s gives %s", (time, part) => {
    expect(buildShootFolderName({ time, location: "9 Park", summary: "Jane Doe" })).toBe(`${part}_9_Park_JaneDoe`);
  });

  it.each([
    ["SDR Jane Doe", "9am_9_Park_SDRJane_SDRush"],
    ["Jane Doe sdr", "9am_9_Park_JaneDoe_SDRush"],
    ["Jane Doe", "9am_9_Park_JaneDoe"],
  ])("a summary %s", (summary, want) => {
    expect(buildShootFolderName({ time: "9:00am", location: "9 Park", summary })).toBe(want);
  });

  it("the second shoot of 7 April 2025, with aerials and video", () => {
    const event = {
      date: "2025-04-07",
      time: "10:00am",
      location: "4512 N Central Expy Apt 204, Dallas, TX",
      summary: "SDR John Smith",
      description: "PHOTOG ONLY<br>Client Profile:<br>Name: John Q. Smith Jr.<br>Company: Acme<br>_____",
      tags: ["Aerials", "Video"],
    };
    const name = "2_" + buildShootFolderName(event);
    expect(isoToDateFolder(event.date)).toBe("4-7-25");
    expect(name).toBe("2_10am_4512_NCentral_204_JohnSmith_SDRush");
    const marked = addFolderMarkers(name, event.tags);
    expect(marked).toBe(name + "__AERIAL__VIDEO");
    expect(removeFolderMarkers(marked)).toBe(name);
  });

  it.each([
    [["Video"], "x__VIDEO"],
    [["Aerials"], "x__AERIAL"],
    [["Video", "Aerials"], "x__AERIAL__VIDEO"],
    [["aerials", "Videos"], "x"],
    [undefined, "x"],
  ])("the markers of the tags %j", (tags, want) => {
    expect(addFolderMarkers("x", tags)).toBe(want);
  });
});

describe("which events get a shoot folder", () => {
  const shoot = { description: "Notes<br>PHOTOG ONLY<br>Gate code 12", location: "9 Park", summary: "Jane Doe" };
  it.each([
    ["a booked shoot", {}, true],
    ["no photographer section", { description: "Gate code 12" }, false],
    ["the section in another letter case", { description: "photog only" }, false],
    ["a blank location", { location: "  " }, false],
    ["no location", { location: undefined }, false],
    // A place and notes make a booking, whatever its title.
    ["a booking titled Open", { summary: "  open" }, true],
    ["an Open House shoot", { summary: "Open House - 9 Park" }, true],
    ["a booking titled OPEN-slot", { summary: "OPEN-slot" }, true],
    ["a booking titled Unavailable", { summary: "Unavailable - dentist" }, true],
    ["an Opening", { summary: "Opening shoot" }, true],
    ["open later in the summary", { summary: "Jane Doe open house" }, true],
  ])("%s", (_what, change, want) => {
    expect(isFolderEligibleEvent({ ...shoot, ...change })).toBe(want);
  });
});

describe("dates and date folders", () => {
  it.each([
    ["4-7-25", "2025-04-07"],
    ["12-31-99", "2099-12-31"],
    ["04-07-25", "2025-04-07"],
    ["04-07-2025", null],
    ["4-7-25 ", null],
    ["4/7/25", null],
    ["123-7-25", null],
  ])("the date folder %j is %j", (name, iso) => {
    expect(dateFolderToIso(name)).toBe(iso);
    expect(isDateFolderName(name)).toBe(iso !== null);
    expect(dateFolderToDate(name)).toBe(iso === null ? null : new Date(`${iso}T00:00:00`).getTime());
  });

  it.each([
    ["2025-04-07", "4-7-25"],
    ["2025-12-01", "12-1-25"],
    ["2030-10-10", "10-10-30"],
  ])("%s gives the date folder %s and back", (iso, folder) => {
    expect(isoToDateFolder(iso)).toBe(folder);
    expect(dateFolderToIso(folder)).toBe(iso);
  });

  it("orders date folders newest first across years", () => {
    const names = ["3-7-25", "12-1-24", "4-10-25", "10-2-25"];
    const ordered = [...names].sort((a, b) => dateFolderToDate(b)! - dateFolderToDate(a)!);
    expect(ordered).toEqual(["10-2-25", "4-10-25", "3-7-25", "12-1-24"]);
  });

  it("today is the local date, also late in the evening", () => {
    const lateEvening = new Date(2025, 0, 5, 23, 59);
    expect(todayIso(lateEvening)).toBe("2025-01-05");
    expect(todayDateFolder(lateEvening)).toBe("1-5-25");
  });

  it.each([
    ["2025-03-08", 1, "2025-03-09"],
    ["2025-03-09", 1, "2025-03-10"],
    ["2025-03-10", -1, "2025-03-09"],
    ["2025-11-02", 1, "2025-11-03"],
    ["2025-11-03", -1, "2025-11-02"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2025-01-01", 365, "2026-01-01"],
    ["2025-04-07", 0, "2025-04-07"],
  ])("%s %i days is %s", (iso, days, want) => {
    expect(addDaysIso(iso, days)).toBe(want);
  });

  it.each([
    ["12:15 am", 15],
    ["12:00pm", 720],
    ["9:30am", 570],
    ["1:05PM", 785],
    ["from 10:30  pm to 11:00pm", 1350],
    ["9:5am", 0],
    ["noon", 0],
    ["", 0],
  ])("%j is %i minutes after midnight", (text, want) => {
    expect(parseTimeMinutes(text)).toBe(want);
  });
});

describe("reading shoot folders back", () => {
  it.each([
    ["2_10am_4512_NCentral_204_JohnSmith", 2, { digits: "10", meridiem: "am" }],
    ["12_930PM_12 Oak Ln_Smith", 12, { digits: "930", meridiem: "pm" }],
    ["3_12345am_x", 3, null],
    ["3_930am", 3, null],
    ["3_noon_x", 3, null],
    ["Extras", null, null],
    ["2x_10am_x", null, null],
  ])("%s", (name, number, time) => {
    expect(isShootFolderName(name)).toBe(number !== null);
    expect(shootFolderNumber(name)).toBe(number);
    expect(readShootFolderTime(name)).toEqual(time);
  });

  it("orders the shoot folders of a day by number", () => {
    const names = ["10_9am_a_b", "2_8am_a_b", "1_7am_a_b"];
    expect([...names].sort((a, b) => shootFolderNumber(a)! - shootFolderNumber(b)!)).toEqual(["1_7am_a_b", "2_8am_a_b", "10_9am_a_b"]);
  });

  it.each([
    ["1_930am_12 Oak Ln_Smith", "9:30am", true],
    ["1_930am_12 Oak Ln_Smith", "9:30pm", false],
    ["1_1030AM_x_y", "10:30am", true],
    ["1_0930am_x_y", "9:30am", true],
    ["1_9am_x_y", "9:00am", true],
    ["1_9am_x_y", "9:30am", false],
    ["1_12pm_x_y", "12:00pm", true],
    ["7_105pm_other_address", "1:05pm", true],
    ["1_930_x_y", "9:30am", false],
    ["1", "9:30am", false],
    ["1_930am_x_y", "", false],
  ])("%s and an event at %j", (folder, time, want) => {
    expect(shootFolderMatchesEvent(folder, { time })).toBe(want);
  });
});

describe("folder-safe texts", () => {
  const unsafe = 'a/b\\c:d*e?f"g<h>i|j#k';
  it("strip removes the unsafe characters and #", () => {
    expect(stripFolderChars(unsafe)).toBe("abcdefghijk");
  });
  it.each([
    [unsafe, "a-b-c-d-e-f-g-h-i-j#k"],
    ["  4512 N  Central\tExpy, Dallas ", "4512 N Central Expy, Dallas"],
    ["77 Oak Ridge Dr #12. . ", "77 Oak Ridge Dr #12"],
    ["Lot 4: Elm St.", "Lot 4- Elm St"],
    ["...", ""],
  ])("clean %j", (text, want) => {
    expect(cleanFolderName(text)).toBe(want);
  });
});
