import { describe, expect, it } from "vitest";
import {
  billingCodes,
  billingWindow,
  completionTimeTo12h,
  completionTimeTo24h,
  decodedLineForm,
  decodedPlainForm,
  emptyPhotogNotes,
  isCancellationFeeTitle,
  isCancelledTitle,
  isHoldTitle,
  isRushTitle,
  isSlotTitle,
  isWorkEvent,
  lineForm,
  notesStateOf,
  packageCounts,
  parseEventDetails,
  parsePhotogNotes,
  plainForm,
  propertyBlock,
  propertyType,
  readProcessingInstructions,
  slotKindOf,
  titleAddOns,
  writePhotogNotes,
  writeProcessingInstructions,
  type PhotogNotes,
  type UploadAnswers,
} from "./eventDescription";

// A booking as the booking side writes it, with the photographer section still to fill in.
const HEAD =
  "<b>Appointment Instructions:</b> Lockbox on the back door.<br>Call on arrival.<br><br>" +
  "<b>Property:</b><br>4512 N Central Expy Apt 204<br>Type: MLS-House<br>Sq Ft: 2,450<br>Scheduler: NONE<br>Phone:&nbsp;(214) 555-0199<br><br>" +
  "<b>Services:</b><br>Full Shoot: 25<br>Aerial Photos: 5<br>Floor Plan %%<br>Billing:<br>tc35 %%<br>#####<br>" +
  "<b>Client Profile:</b><br>Name: John Q. Smith Jr.<br>Company: Smith Realty &amp; Co<br>QER: q-17<br>REQ: none<br>" +
  "Client Specific Instructions:<br>Always shoot the pool.<br>---<br><br>";
const TAIL = "<br>_______________<br><b>PROCESSING ONLY</b><br>Editor: Kim";
const EMPTY_SECTION =
  "<b>PHOTOG ONLY</b><br><br>Images shot: <br><br>Total raw files: <br><br>Reviewed on site: <br><br>Completion time: <br><br>" +
  "FO notes: <br><br>Processing instructions: <b>*ProcReq </b><br>*";

const REQUIRED = "Images shot: 30<br>Total raw files: 90<br>Reviewed on site: Yes<br>Completion time: 2:30 PM<br>FO notes: Gate code 1234<br>Processing instructions: <b>*ProcReq Brighten</b><br>*";
const section = (body: string) => "<b>PHOTOG ONLY</b><br>" + body + "<br>_____";

const filled: PhotogNotes = {
  imagesShot: "30",
  amenities: "Pool, gym",
  aerialImages: "5",
  videoClips: "12",
  totalRaw: "90",
  reviewed: "Yes",
  completionTime: "14:30",
  foNotes: "Gate code 1234",
  kitchen: "12x14",
  livingRoom: "16x20",
  diningRoom: "10x12",
  masterBedroom: "14x16",
  masterBathroom: "8x10",
  otherBedrooms: "10x11, 10x10",
  utilityRoom: "6x8",
  processingInstructions: "Brighten the kitchen",
};

describe("text forms", () => {
  it.each([
    ["a<br>b<BR/>c<br />d<Br >e", "a\nb\nc\nd\ne"],
    ["<b>Name:</b> Ann", "<b>Name:</b> Ann"],
  ])("line form of %j", (raw, line) => expect(lineForm(raw)).toBe(line));

  it("plain form drops every other tag; the decoded forms also turn the two entities", () => {
    const raw = "<b>Company:</b>&nbsp;Smith &amp; Co<br/><i>x</i>";
    expect(plainForm(raw)).toBe("Company:&nbsp;Smith &amp; Co\nx");
    expect(decodedPlainForm(raw)).toBe("Company: Smith & Co\nx");
    expect(decodedLineForm(raw)).toBe("<b>Company:</b> Smith & Co\n<i>x</i>");
  });
});

describe("sections and labels", () => {
  it("reads the property block and type only where they stand", () => {
    const text = decodedPlainForm(HEAD);
    expect(propertyBlock(text)).toContain("Scheduler: NONE");
    expect(propertyBlock(text)).not.toContain("Full Shoot");
    expect(propertyBlock("Property: 1 Elm St\nScheduler: Ann")).toBeNull();
    expect(propertyType(text)).toBe("MLS-House");
    expect(propertyType("Type: PORT - Builder\nServices: x")).toBe("PORT - Builder");
    expect(propertyType("Services: x\nType: PORT - Builder")).toBe("MLS-House");
    expect(propertyType("no type here")).toBe("MLS-House");
  });

  it("takes the billing window from Services:, else 600 characters before Billing:", () => {
    expect(billingWindow("Intro<br>Services: Full Shoot tc35 %%<br>Billing: wk %%")).toBe("Services: Full Shoot tc35 %%\n");
    const long = "x".repeat(700) + "wk %% ";
    expect(billingWindow(long + "Billing:")).toBe(long.slice(106));
    expect(billingWindow("Services: tc35 %%")).toBeNull();
    // "&amp;" stays, "&nbsp;" is a blank
    expect(billingWindow("Services:&nbsp;A&amp;B Billing:")).toBe("Services: A&amp;B ");
  });

  it.each([
    ["Services: tc35 %% wk %% DHdisc-12.5 %% Home  Measurement", { travelCharge: 35, weekend: true, contractDiscount: 12.5, homeMeasurement: true }],
    ["Services: TC40 trip %%", { travelCharge: 40, weekend: false, contractDiscount: 0, homeMeasurement: false }],
    // no "%%" within 100 characters, or not at a word start
    ["Services: tc35 " + "y".repeat(101) + "%%", { travelCharge: 0, weekend: false, contractDiscount: 0, homeMeasurement: false }],
    ["Services: atc35 %% awk %% xDHdisc-5 %% homemeasurement", { travelCharge: 0, weekend: false, contractDiscount: 0, homeMeasurement: false }],
  ])("billing codes of %j", (window, codes) => expect(billingCodes(window)).toEqual(codes));
});

describe("package lines", () => {
  it.each([
    ["Full Shoot: 25", 25, null],
    ["full shoot   25", 25, null],
    ["Mini Shoot::\n 12", 12, null],
    ["Full Shoot - 25", null, null],
    ["Full Shoot: <b>25</b>", null, null],
    ["Reshoot: 8<br>Standard: 40", 8, null],
    ["Airbnb/Lease: 20\nAerial Photos: 5", 20, 5],
    ["Aerial Curb Appeal Video and Photo 7\nAerial Photos: 5", null, 7],
    ["Exterior Only 6", 6, null],
    ["nothing to count", null, null],
  ])("%j gives base %s, aerial %s", (text, base, aerial) => expect(packageCounts(text)).toEqual({ base, aerial }));

  it("finds a bold count and counts across line breaks only in the forms that allow it", () => {
    expect(packageCounts(plainForm("Full Shoot: <b>25</b>")).base).toBe(25);
    expect(packageCounts(lineForm("Full Shoot:<br>25")).base).toBe(25);
    expect(packageCounts("Full Shoot:<br>25").base).toBeNull();
  });
});

describe("completion time", () => {
  it.each([
    ["2:30 PM", "14:30"],
    ["12:30 AM", "00:30"],
    ["12:30 PM", "12:30"],
    ["12:05am", "00:05"],
    ["9:5 pm", "21:5"],
    ["about 14:30", "about 14:30"],
    ["", ""],
  ])("%j reads %j", (stored, read) => expect(completionTimeTo24h(stored)).toBe(read));

  it.each([
    ["14:30", "2:30 PM"],
    ["00:30", "12:30 AM"],
    ["00:05", "12:05 AM"],
    ["12:00", "12:00 PM"],
    ["09:15", "9:15 AM"],
    ["", ""],
    ["noon", "noon"],
    ["14:", "14:"],
    ["about 2:30", "about 2:30"],
  ])("%j is written %j", (held, written) => expect(completionTimeTo12h(held)).toBe(written));
});

describe("parsePhotogNotes", () => {
  const read = (description: string) => parsePhotogNotes(description);
  const flags = (description: string) => {
    const r = read(description);
    return [r.hasPhotogSection, r.hasNotes, r.hasPartialNotes];
  };

  it.each([
    ["empty description", "", [false, false, false]],
    ["marker without an end", "<b>PHOTOG ONLY</b><br>Images shot: 30<br>*", [false, false, false]],
    ["nothing between marker and end", "PHOTOG ONLY_____", [false, false, false]],
    ["labels only, all empty", HEAD + EMPTY_SECTION + TAIL, [true, false, false]],
    ["every required field filled", section(REQUIRED), [true, true, true]],
    ["an empty optional label", section("Kitchen: <br>" + REQUIRED), [true, false, true]],
    ["a required label missing", section(REQUIRED.replace("Reviewed on site: Yes<br>", "")), [true, false, true]],
    ["small letters, ended by PROCESSING ONLY", "photog only<br>" + REQUIRED + "<br>processing only", [true, true, true]],
  ])("%s", (_, description, expected) => expect(flags(description)).toEqual(expected));

  it("starts from required fields empty and optional fields absent", () => {
    expect(read(HEAD + EMPTY_SECTION + TAIL).data).toEqual(emptyPhotogNotes());
    expect(read(section(REQUIRED)).data).toEqual({
      ...emptyPhotogNotes(),
      imagesShot: "30",
      totalRaw: "90",
      reviewed: "Yes",
      completionTime: "14:30",
      foNotes: "Gate code 1234",
      processingInstructions: "Brighten",
    });
  });

  it("reads a repeated label at its first place, so the copy ends inside the value before it", () => {
    const d = read(section("Images shot: 30<br>Total raw files: 90<br>Images shot: 31<br>FO notes: ok"));
    expect(d.data.imagesShot).toBe("30");
    expect(d.data.totalRaw).toBe("90\nImages shot: 31");
    expect(d.data.foNotes).toBe("ok");
  });

  it("keeps values in place after letters whose lower case is longer", () => {
    const d = read(section("Amenities: İstanbul İnn<br>Total raw files: 90<br>FO notes: ok"));
    expect([d.data.amenities, d.data.totalRaw, d.data.foNotes]).toEqual(["İstanbul İnn", "90", "ok"]);
  });

  it("reads the Main spellings into the master rooms, in any case, at the first of either", () => {
    const d = read(section("main bedroom: 14x16<br>MAIN BATHROOM: 8x10<br>Master Bedroom: later copy"));
    expect(d.data.masterBedroom).toBe("14x16");
    expect(d.data.masterBathroom).toBe("8x10\nMaster Bedroom: later copy");
  });

  it.each([
    ["FO notes before the Home Measurement header", "FO notes: Gate code<br><br><b>Home Measurement</b><br><br><br> Kitchen: 12x14", "foNotes", "Gate code"],
    ["FO notes with the header and a colon", "FO notes: Gate home measurement: code", "foNotes", "Gate  code"],
    ["utility room left marked by another tool", "Utility Room: 6x8 ::APPUPD::", "utilityRoom", "6x8"],
    ["instructions between the markers", "Processing instructions: <b>*ProcReq Brighten</b><br>*", "processingInstructions", "Brighten"],
    ["instructions with *ProcReq* and stray stars", "Processing instructions: *procreq*Warm *tones*", "processingInstructions", "Warm tones"],
    ["completion time in 12-hour form", "Completion time: 12:30 AM", "completionTime", "00:30"],
    ["completion time without AM or PM", "Completion time: 14:30", "completionTime", "14:30"],
  ])("cleans %s", (_, body, field, value) => {
    expect(read(section(body)).data[field as keyof PhotogNotes]).toBe(value);
  });
});

describe("notesStateOf", () => {
  const complete = section(REQUIRED);
  const answers = (floorPlan: UploadAnswers["floorPlan"], matterport: UploadAnswers["matterport"]): UploadAnswers => ({ floorPlan, matterport });

  it.each<[string, string, string[], UploadAnswers | undefined, string]>([
    ["no section", "Images shot: 30", [], undefined, "none"],
    ["marker without an end", "<b>PHOTOG ONLY</b> Images shot: 30", ["Floor Plan"], answers("no", null), "none"],
    ["complete notes", complete, [], undefined, "none"],
    ["complete notes, floor plan declined", complete, ["Floor Plan"], answers("no", null), "partial"],
    ["complete notes, matterport declined", complete, ["Matterport"], answers(null, "no"), "partial"],
    ["declined answer for a service not booked", complete, ["Matterport"], answers("no", null), "none"],
    ["some notes", section("Images shot: 30"), [], undefined, "partial"],
    ["labels only", HEAD + EMPTY_SECTION + TAIL, [], undefined, "missing"],
    ["labels only, matterport uploaded", HEAD + EMPTY_SECTION + TAIL, ["Matterport"], answers(null, "yes"), "partial"],
    ["labels only, floor plan unanswered", HEAD + EMPTY_SECTION + TAIL, ["Floor Plan"], answers(null, null), "missing"],
    ["labels only, answer for a service not booked", HEAD + EMPTY_SECTION + TAIL, [], answers("yes", "yes"), "missing"],
  ])("%s: %s", (_, description, tags, given, state) => expect(notesStateOf(description, tags, given)).toBe(state));

  it("takes no tags and no answers by default", () => expect(notesStateOf(HEAD + EMPTY_SECTION + TAIL)).toBe("missing"));
});

describe("the notes editor's section writer", () => {
  const FILLED_HTML =
    "<b>PHOTOG ONLY</b><br><br>" +
    "Images shot: 30<br><br>Amenities: Pool, gym<br><br>Aerial Images: 5<br><br>Video Clips: 12<br><br>" +
    "Total raw files: 90<br><br>Reviewed on site: Yes<br><br>Completion time: 2:30 PM<br><br>FO notes: Gate code 1234<br><br>" +
    "<b>Home Measurement</b><br><br><br>" +
    " Kitchen: 12x14<br><br>Living Room: 16x20<br><br>Dining Room: 10x12<br><br>Master Bedroom: 14x16<br><br>" +
    "Master Bathroom: 8x10<br><br>Other Bedrooms: 10x11, 10x10<br><br>Utility Room: 6x8<br><br>" +
    "Processing instructions: <b>*ProcReq Brighten the kitchen</b><br>" +
    "*";

  it("writes a filled section exactly, in place of the old one, and reads it back", () => {
    const written = writePhotogNotes(HEAD + EMPTY_SECTION + TAIL, filled);
    expect(written).toBe(HEAD + FILLED_HTML + TAIL);
    const back = parsePhotogNotes(written);
    expect(back.data).toEqual(filled);
    expect([back.hasNotes, back.hasPartialNotes]).toEqual([true, true]);
  });

  it("leaves out null fields and the room group when no room is on the form", () => {
    const notes = { ...emptyPhotogNotes(), imagesShot: "30", completionTime: "", processingInstructions: "  Warm  " };
    expect(writePhotogNotes(HEAD + EMPTY_SECTION + TAIL, notes)).toBe(
      HEAD +
        "<b>PHOTOG ONLY</b><br><br>Images shot: 30<br><br>Total raw files: <br><br>Reviewed on site: <br><br>Completion time: <br><br>" +
        "FO notes: <br><br>Processing instructions: <b>*ProcReq Warm</b><br>*" +
        TAIL,
    );
    const noInstructions = { ...notes, processingInstructions: null, imagesShot: null, totalRaw: null, reviewed: null, completionTime: null, foNotes: null, utilityRoom: "6x8" };
    expect(writePhotogNotes(section("x"), noInstructions)).toBe("<b>PHOTOG ONLY</b><br><br><b>Home Measurement</b><br><br><br>Utility Room: 6x8<br><br>*<br>_____");
  });

  it("writes a Main bedroom back as Master Bedroom", () => {
    const read = parsePhotogNotes(section("Main Bedroom: 14x16")).data;
    expect(writePhotogNotes(section("Main Bedroom: 14x16"), read)).toContain("Master Bedroom: 14x16<br><br>");
  });

  it.each([
    ["a br and blanks before the underscores", "<b>photog only</b>old<br>  \n______rest", "NEW<br>  \n______rest"],
    ["underscores", "<b>PHOTOG ONLY</b>old_____rest", "NEW_____rest"],
    ["a bold PROCESSING ONLY", "<b>PHOTOG ONLY</b>old<b>PROCESSING ONLY</b>", "NEW<b>PROCESSING ONLY</b>"],
    ["a plain PROCESSING ONLY", "<b>PHOTOG ONLY</b>old PROCESSING ONLY", "NEWPROCESSING ONLY"],
    ["the nearest end", "<b>PHOTOG ONLY</b>old PROCESSING ONLY<br>_____", "NEWPROCESSING ONLY<br>_____"],
  ])("replaces up to %s", (_, description, expected) => {
    const notes = { ...emptyPhotogNotes(), imagesShot: null, totalRaw: null, reviewed: null, completionTime: null, foNotes: null, processingInstructions: null };
    expect(writePhotogNotes("Head " + description, notes)).toBe("Head " + expected.replace("NEW", "<b>PHOTOG ONLY</b><br><br>*"));
  });

  it.each([
    ["a marker that is not bold", "PHOTOG ONLY<br>Images shot: <br>_____"],
    ["no end after the marker", "<b>PHOTOG ONLY</b><br>Images shot: <br>*"],
    ["no section", "Services: Full Shoot 25%"],
  ])("sends back %s unchanged", (_, description) => expect(writePhotogNotes(description, filled)).toBe(description));
});

describe("the Files tab's processing instructions", () => {
  const line = (n: string) => "Processing instructions: <b> *ProcReq " + n + "</b><br>";

  it.each([
    ["replaces the line the notes editor wrote", HEAD + EMPTY_SECTION + TAIL, HEAD + EMPTY_SECTION.replace("Processing instructions: <b>*ProcReq </b><br>", line("Warm")) + TAIL],
    ["goes before the closing star", "<b>PHOTOG ONLY</b><br>Images shot: 3<br>*  <br>_____", "<b>PHOTOG ONLY</b><br>Images shot: 3<br>" + line("Warm") + "*<br>_____"],
    ["is added with a break when the section has no star", "<b>PHOTOG ONLY</b><br>Images shot: 3_____", "<b>PHOTOG ONLY</b><br>Images shot: 3<br>" + line("Warm") + "*_____"],
    ["runs to the end of a section without an end", "x<b>PHOTOG ONLY</b>Processing instructions: old", "x<b>PHOTOG ONLY</b>" + line("Warm")],
    ["appends a new section without the bold marker", "PHOTOG ONLY<br>_____", "PHOTOG ONLY<br>_____<br><br><b>PHOTOG ONLY</b><br><br>" + line("Warm") + "*"],
  ])("%s", (_, description, expected) => expect(writeProcessingInstructions(description, "  Warm ")).toBe(expected));

  it("saving twice keeps one line", () => {
    const once = writeProcessingInstructions("Booking", "First");
    const twice = writeProcessingInstructions(once, "Second");
    expect(twice).toBe("Booking<br><br><b>PHOTOG ONLY</b><br><br>" + line("Second") + "*");
  });

  it.each([
    ["its own line", HEAD + writeProcessingInstructions(EMPTY_SECTION, "Warm tones") + TAIL, "Warm tones"],
    ["the notes editor's line", writePhotogNotes(HEAD + EMPTY_SECTION + TAIL, filled), "Brighten the kitchen"],
    ["a line up to the end", "photog only processing instructions:   *ProcReq* keep *this*PROCESSING ONLY", "keep this"],
    ["a section without the line", section("Images shot: 3"), null],
    ["a section without an end", "<b>PHOTOG ONLY</b>Processing instructions: x", "x"],
    ["a section it appended itself", writeProcessingInstructions("Booking", "Warm tones"), "Warm tones"],
  ])("reads back %s", (_, description, expected) => expect(readProcessingInstructions(description)).toBe(expected));
});

describe("parseEventDetails", () => {
  it("reads the event window's fields from a booking", () => {
    expect(parseEventDetails(HEAD + EMPTY_SECTION + TAIL)).toEqual({
      instructions: "Lockbox on the back door.\nCall on arrival.",
      clientSpecific: "Always shoot the pool.",
      services: "Full Shoot: 25\nAerial Photos: 5\nFloor Plan",
      phone: "(214) 555-0199",
      sqFt: "2,450",
      scheduler: null,
      qer: "q-17",
      req: null,
      company: "Smith Realty & Co",
    });
  });

  it.each<[string, string, Partial<Record<string, string | null>>]>([
    ["an empty description", "", { instructions: null, services: null, phone: null, sqFt: null, company: null }],
    ["services with no % after them", "Services: Full Shoot 25", { services: null }],
    ["blank services and instructions", "Appointment Instructions: <br> Property: x Services: %", { instructions: null, services: null }],
    ["instructions without a Property: after them", "Appointment Instructions: ring", { instructions: null }],
    ["a scheduler of none in any case", "Property:<br>Scheduler: nOnE<br>Services:", { scheduler: null }],
    ["a scheduler named", "property:<br>scheduler:   Ann Lee <br>Billing:", { scheduler: "Ann Lee" }],
    ["a scheduler outside a block without an end", "Property:<br>Scheduler: Ann", { scheduler: null }],
    ["a QER line before the profile", "QER: 1<br>Client Profile:<br>Company: None", { qer: null, company: null }],
    ["a profile that runs to the end", "Client Profile:<br>REQ: r-9", { req: "r-9" }],
    ["a profile ended by underscores", "Client Profile:<br>_____<br>Company: Late", { company: null }],
    ["a phone line with nothing after the label", "Phone:<br>214", { phone: "" }],
  ])("%s", (_, description, expected) => expect(parseEventDetails(description)).toMatchObject(expected));
});

describe("title conventions", () => {
  // The core's slot test carries the same table.
  it.each([
    ...["Open", "OPEN", " open ", "Open slot", "Open 9-12", "open:", "\u00a0Open\u3000", "\u2002Open\u200a", "Open (AM)"].map((t) => [t, "OPEN"]),
    ...["Unavailable", "UNAVAILABLE - vacation", "unavailable - vacation"].map((t) => [t, "UNAVAILABLE"]),
    ...["Open House Photos - Maria Gomez", "open house", "Reopened kitchen shoot", "Grand Opening Twilight", "Openshaw Residence",
      "Reopened", "OPEN-HOUSE Smith", "Open Houses tour", "Opening", "Open\u00e9", "Open\u3000House", "Unavailable2", "Smith shoot", "", "   ",
      "Smith - lockbox unavailable", "Opener or unavailable?"].map((t) => [t, "WORK"]),
  ])("%j is %s", (title, kind) => {
    expect(slotKindOf({ summary: title })).toBe(kind);
    expect(isSlotTitle(title)).toBe(kind !== "WORK");
    expect(isWorkEvent({ summary: title })).toBe(kind === "WORK");
  });

  it("takes an event without a title for a shoot", () => expect(isWorkEvent({})).toBe(true));

  it.each([
    ["Hold - Smith", true],
    ["  potential hold Smith", true],
    ["HOLDEN Street", true],
    ["Smith on hold", false],
    ["Potential - hold", false],
    ["", false],
  ])("hold stripe for %j: %s", (title, hold) => expect(isHoldTitle(title)).toBe(hold));

  it.each([
    ["SDR Jane Doe", { rush: true, fee: false, cancelled: false }],
    ["jane sdrush", { rush: true, fee: false, cancelled: false }],
    ["CX fee - Smith", { rush: false, fee: true, cancelled: true }],
    ["Smith cx", { rush: false, fee: false, cancelled: true }],
    ["Smith cxfee", { rush: false, fee: false, cancelled: false }],
    ["Cx  feet", { rush: false, fee: false, cancelled: true }],
  ])("%j", (title, expected) =>
    expect({ rush: isRushTitle(title), fee: isCancellationFeeTitle(title), cancelled: isCancelledTitle(title) }).toEqual(expected));

  it.each([
    ["Smith GG BS (DH-204)", { greenGrass: true, blueSky: true, aerialGreenGrass: false, contractCode: true }],
    ["Smith GGA", { greenGrass: false, blueSky: false, aerialGreenGrass: true, contractCode: false }],
    ["gg bs gga (DH-) (DH-x1) DH-12 EGG", { greenGrass: false, blueSky: false, aerialGreenGrass: false, contractCode: false }],
    ["gg (dh-1)", { greenGrass: false, blueSky: false, aerialGreenGrass: false, contractCode: true }],
    ["Smith (Dh-07) GG", { greenGrass: true, blueSky: false, aerialGreenGrass: false, contractCode: true }],
  ])("add-ons of %j", (title, expected) => expect(titleAddOns(title)).toEqual(expected));
});
