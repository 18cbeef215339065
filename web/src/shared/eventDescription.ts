// Readers and writers of a shoot event's title and description. The booking side writes the
// description as an HTML fragment; we read it in many places and write back only the
// photographer section. Everything here is a pure function of its inputs.
import { isSlotEvent, type BookingFields } from "./slotRule";

import { replaceTags } from "./tagScan";

// ---------------------------------------------------------------------------------------------
// Text forms
//
// The descriptions come from outside and can be megabytes: every expression read over them here
// has one way only to match at a place (no two runs of blanks side by side, no lazy run that is
// tried again from each later start), so reading one costs its length, not its square.

// the blanks around the slash as one run each: "<br" and many blanks is read once
const BR = "<br\\s*(?:\\/\\s*)?>";
const BR_TAG = new RegExp(BR, "gi");

/** Every `br` tag replaced by a line break. */
export function lineForm(raw: string): string {
  return raw.replace(BR_TAG, "\n");
}

/** The line form with every other tag removed. */
export function plainForm(raw: string): string {
  return replaceTags(lineForm(raw));
}

function decodeEntities(text: string): string {
  return text.replace(/&nbsp;/g, " ").replace(/&amp;/g, "&");
}

export function decodedLineForm(raw: string): string {
  return decodeEntities(lineForm(raw));
}

export function decodedPlainForm(raw: string): string {
  return decodeEntities(plainForm(raw));
}

/** The plain form with "&nbsp;" as a blank and "&amp;" left as written. */
export function blankedPlainForm(raw: string): string {
  return plainForm(raw).replace(/&nbsp;/g, " ");
}

// ---------------------------------------------------------------------------------------------
// Sections and labels

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Case-insensitive search on the text itself: lower-casing first can change its length.
function indexOfCi(text: string, needle: string): number {
  const m = new RegExp(escapeRegExp(needle), "i").exec(text);
  return m ? m.index : -1;
}

// Text from the end of the first `label` up to the first of `ends` after it; null when the label
// is absent or, unless `orEnd`, none of the ends follows. Ends are regular-expression sources.
function between(text: string, label: string, ends: string[], orEnd = false): string | null {
  const start = indexOfCi(text, label);
  if (start < 0) return null;
  const rest = text.slice(start + label.length);
  const end = new RegExp(ends.join("|"), "i").exec(rest);
  if (!end) return orEnd ? rest : null;
  return rest.slice(0, end.index);
}

// The text after the first `label` (any case) up to the first match of `end` (a global expression)
// after it, or (when `orEnd`) to the end of the text; null when the label is absent or nothing
// follows it. As /label([\s\S]*?)(?:end)/ would read it, but without trying every later label again:
// an end after a later label is after the first one too.
function sectionAfter(text: string, label: string, end: RegExp, orEnd: boolean): string | null {
  const start = indexOfCi(text, label);
  if (start < 0) return null;
  end.lastIndex = start + label.length;
  const m = end.exec(text);
  if (!m && !orEnd) return null;
  const body = text.slice(start + label.length, m ? m.index : text.length);
  return body === "" && !orEnd ? null : body;
}

// Rest of the line after the first `label`, blanks after the label skipped, trimmed.
function restOfLine(text: string, label: string): string | null {
  const m = new RegExp(escapeRegExp(label) + "[ \\t]*([^\\n]*)", "i").exec(text);
  return m ? m[1].trim() : null;
}

const PROPERTY_ENDS = ["Services:", "Billing:", "Client Profile:", "#{5,}"];
const CLIENT_PROFILE_ENDS = ["Client Specific Instructions:", "#{5,}", "_{5,}", "FRONT OFFICE ONLY"];

/** The property block: "Property:" up to its end; null when none of its ends follows. */
export function propertyBlock(text: string): string | null {
  return between(text, "Property:", PROPERTY_ENDS);
}

/** The client profile: "Client Profile:" up to its end or the end of the text. */
export function clientProfileBlock(text: string): string | null {
  return between(text, "Client Profile:", CLIENT_PROFILE_ENDS, true);
}

/** The services text: "Services:" up to the first "%" after it; null when no "%" follows. */
export function servicesText(text: string): string | null {
  return between(text, "Services:", ["%"]);
}

/** The property type: rest of the "Type:" line, looked for before the first "Services:". */
export function propertyType(text: string): string {
  const services = indexOfCi(text, "Services:");
  const head = services >= 0 ? text.slice(0, services) : text;
  return restOfLine(head, "Type:") ?? "MLS-House";
}

/**
 * The billing window of a stored description: from the first "Services:" (or, when none comes
 * before "Billing:", from 600 characters before it) up to the first "Billing:". It is read from
 * the plain form with "&nbsp;" as a blank and "&amp;" left as written.
 */
export function billingWindow(raw: string): string | null {
  const text = blankedPlainForm(raw);
  const billing = indexOfCi(text, "Billing:");
  if (billing < 0) return null;
  const head = text.slice(0, billing);
  const services = indexOfCi(head, "Services:");
  return head.slice(services >= 0 ? services : Math.max(0, billing - 600));
}

export interface BillingCodes {
  // The travel charge of "tc<digits>", 0 when none.
  travelCharge: number;
  weekend: boolean;
  // The amount of "DHdisc-<amount>", 0 when none.
  contractDiscount: number;
  homeMeasurement: boolean;
}

// A code counts only when "%%" follows within the next 100 characters.
const WITHIN_100_OF_PERCENTS = "(?=[\\s\\S]{0,100}?%%)";

/** The billing codes of a billing window. */
export function billingCodes(window: string): BillingCodes {
  const tc = new RegExp("\\btc(\\d+)" + WITHIN_100_OF_PERCENTS, "i").exec(window);
  const disc = new RegExp("\\bDHdisc-(\\d+(?:\\.\\d+)?)" + WITHIN_100_OF_PERCENTS, "i").exec(window);
  return {
    travelCharge: tc ? Number(tc[1]) : 0,
    weekend: new RegExp("\\bwk" + WITHIN_100_OF_PERCENTS, "i").test(window),
    contractDiscount: disc ? Number(disc[1]) : 0,
    homeMeasurement: /\bhome\s+measurement/i.test(window),
  };
}

// ---------------------------------------------------------------------------------------------
// Package lines

const BASE_PACKAGE = /(Full Shoot|Mini Shoot|Exterior Only|Reshoot|Airbnb\/Lease|Photography|Standard)[:\s]*(\d+)/i;
const AERIAL_PACKAGE = /(?:Aerial Photos|Aerial Curb Appeal Video and Photo)[:\s]*(\d+)/i;

export interface PackageCounts {
  // The first base-package line's count; null when there is no such line (it then counts 0).
  base: number | null;
  aerial: number | null;
}

export interface BasePackageLine {
  // The package words as written ("Full Shoot", "Airbnb/Lease", …).
  label: string;
  count: number;
}

/** The first base-package line of a text; null when there is none. */
export function basePackageLine(text: string): BasePackageLine | null {
  const m = BASE_PACKAGE.exec(text);
  return m ? { label: m[1], count: Number(m[2]) } : null;
}

/** The package counts of a text, in whichever form the reader uses. */
export function packageCounts(text: string): PackageCounts {
  const base = basePackageLine(text);
  const aerial = AERIAL_PACKAGE.exec(text);
  return { base: base ? base.count : null, aerial: aerial ? Number(aerial[1]) : null };
}

// ---------------------------------------------------------------------------------------------
// The photographer section

export interface PhotogNotes {
  imagesShot: string | null;
  amenities: string | null;
  aerialImages: string | null;
  videoClips: string | null;
  totalRaw: string | null;
  reviewed: string | null;
  // 24-hour "14:30" here; stored as "2:30 PM".
  completionTime: string | null;
  foNotes: string | null;
  kitchen: string | null;
  livingRoom: string | null;
  diningRoom: string | null;
  masterBedroom: string | null;
  masterBathroom: string | null;
  otherBedrooms: string | null;
  utilityRoom: string | null;
  processingInstructions: string | null;
}

export type PhotogField = keyof PhotogNotes;

interface LabelRow {
  field: PhotogField;
  // Recognised in any case; the first alternative is the label written back.
  labels: string[];
  required: boolean;
}

const LABELS: LabelRow[] = [
  { field: "imagesShot", labels: ["Images shot"], required: true },
  { field: "amenities", labels: ["Amenities"], required: false },
  { field: "aerialImages", labels: ["Aerial Images"], required: false },
  { field: "videoClips", labels: ["Video Clips"], required: false },
  { field: "totalRaw", labels: ["Total raw files"], required: true },
  { field: "reviewed", labels: ["Reviewed on site"], required: true },
  { field: "completionTime", labels: ["Completion time"], required: true },
  { field: "foNotes", labels: ["FO notes"], required: true },
  { field: "kitchen", labels: ["Kitchen"], required: false },
  { field: "livingRoom", labels: ["Living Room"], required: false },
  { field: "diningRoom", labels: ["Dining Room"], required: false },
  { field: "masterBedroom", labels: ["Master Bedroom", "Main Bedroom"], required: false },
  { field: "masterBathroom", labels: ["Master Bathroom", "Main Bathroom"], required: false },
  { field: "otherBedrooms", labels: ["Other Bedrooms"], required: false },
  { field: "utilityRoom", labels: ["Utility Room"], required: false },
  { field: "processingInstructions", labels: ["Processing instructions"], required: true },
];

const WRITTEN_LABEL = Object.fromEntries(LABELS.map((r) => [r.field, r.labels[0]])) as Record<PhotogField, string>;

/** The Home Measurement group, in the order the section lists it. */
export const ROOM_FIELDS: PhotogField[] = ["kitchen", "livingRoom", "diningRoom", "masterBedroom", "masterBathroom", "otherBedrooms", "utilityRoom"];
const HEAD_FIELDS: PhotogField[] = ["imagesShot", "amenities", "aerialImages", "videoClips", "totalRaw", "reviewed", "completionTime", "foNotes"];

/** The notes record before anything is read: required fields "", optional ones null. */
export function emptyPhotogNotes(): PhotogNotes {
  return Object.fromEntries(LABELS.map((r) => [r.field, r.required ? "" : null])) as unknown as PhotogNotes;
}

export interface PhotogNotesResult {
  data: PhotogNotes;
  hasNotes: boolean;
  hasPartialNotes: boolean;
  hasPhotogSection: boolean;
}

/** "2:30 PM" → "14:30", "12:05 AM" → "00:05"; a value without AM or PM stays as it is. */
export function completionTimeTo24h(value: string): string {
  // only from the first digit of a run: tried from each digit, a long run is read once a digit
  const m = /(?<!\d)(\d+):(\d+)\s*(AM|PM)/i.exec(value);
  if (!m) return value;
  let hour = Number(m[1]);
  const pm = m[3].toUpperCase() === "PM";
  if (hour === 12 && !pm) hour = 0;
  else if (hour < 12 && pm) hour += 12;
  return String(hour).padStart(2, "0") + ":" + m[2];
}

/** "14:30" → "2:30 PM", "00:05" → "12:05 AM"; a value that is not hours and minutes stays as it is. */
export function completionTimeTo12h(value: string): string {
  const [h, m] = value.split(":");
  if (!h || !m || !/^\d+$/.test(h.trim())) return value;
  const hour = Number(h);
  const suffix = hour >= 12 ? "PM" : "AM";
  return (hour % 12 || 12) + ":" + m + " " + suffix;
}

function cleanProcessingInstructions(text: string): string {
  return text.replace(/\*ProcReq\*/gi, "").replace(/\*ProcReq/gi, "").replace(/\*/g, "").trim();
}

const isFilled = (v: string | null) => v !== null && v.trim() !== "";

/** Reads the photographer section of a description into the notes record. */
export function parsePhotogNotes(description: string): PhotogNotesResult {
  const data = emptyPhotogNotes();
  const none = { data, hasNotes: false, hasPartialNotes: false, hasPhotogSection: false };
  if (!description) return none;
  const m = sectionAfter(description, "PHOTOG ONLY", /_{5,}|PROCESSING ONLY/gi, false);
  if (!m) return none;
  const section = plainForm(m).trim();

  const found: { row: LabelRow; at: number; end: number }[] = [];
  for (const row of LABELS) {
    let best: { at: number; end: number } | null = null;
    for (const label of row.labels) {
      const at = indexOfCi(section, label + ":");
      if (at >= 0 && (!best || at < best.at)) best = { at, end: at + label.length + 1 };
    }
    if (best) found.push({ row, ...best });
  }
  found.sort((a, b) => a.at - b.at);
  found.forEach((f, i) => {
    const to = i + 1 < found.length ? found[i + 1].at : section.length;
    data[f.row.field] = section.slice(f.end, Math.max(f.end, to)).trim();
  });

  if (data.foNotes !== null) data.foNotes = data.foNotes.replace(/Home Measurement:?/gi, "").trim();
  if (data.utilityRoom !== null) data.utilityRoom = data.utilityRoom.replace(/::appupd::/gi, "").trim();
  if (data.completionTime !== null) data.completionTime = completionTimeTo24h(data.completionTime);
  if (data.processingInstructions !== null) data.processingInstructions = cleanProcessingInstructions(data.processingInstructions);

  const values = Object.values(data) as (string | null)[];
  return {
    data,
    hasNotes: values.every((v) => v === null || v.trim() !== ""),
    hasPartialNotes: values.some(isFilled),
    hasPhotogSection: true,
  };
}

// ---------------------------------------------------------------------------------------------
// Notes state

export type UploadAnswer = "yes" | "no" | null;

export interface UploadAnswers {
  floorPlan: UploadAnswer;
  matterport: UploadAnswer;
}

export type NotesState = "none" | "partial" | "missing";

/** What a shoot still owes: "none", "partial" (something missing) or "missing" (no notes yet). */
export type PhotogFlags = Pick<PhotogNotesResult, "hasPhotogSection" | "hasNotes" | "hasPartialNotes">;

// A listing is judged several times a draw (cards, snapshots, lookups) and a minute later again
// with the same texts: the flags of a description are read once.
const FLAGS_KEPT = 2000;
const flagsByDescription = new Map<string, PhotogFlags>();

/** The three flags of `parsePhotogNotes`, kept per description text. */
export function photogFlags(description: string): PhotogFlags {
  let flags = flagsByDescription.get(description);
  if (!flags) {
    const { hasPhotogSection, hasNotes, hasPartialNotes } = parsePhotogNotes(description);
    flags = { hasPhotogSection, hasNotes, hasPartialNotes };
    if (flagsByDescription.size >= FLAGS_KEPT) flagsByDescription.clear();
    flagsByDescription.set(description, flags);
  }
  return flags;
}

export function notesStateOf(description: string, tags: string[] = [], answers?: UploadAnswers | null): NotesState {
  const notes = photogFlags(description);
  if (!notes.hasPhotogSection) return "none";
  const floorPlan = tags.includes("Floor Plan");
  const matterport = tags.includes("Matterport");
  // A declined deliverable wins over complete notes.
  if (answers && ((floorPlan && answers.floorPlan === "no") || (matterport && answers.matterport === "no"))) return "partial";
  if (notes.hasNotes) return "none";
  if (notes.hasPartialNotes) return "partial";
  if (answers && ((floorPlan && answers.floorPlan !== null) || (matterport && answers.matterport !== null))) return "partial";
  return "missing";
}

// ---------------------------------------------------------------------------------------------
// Writers of the photographer section

const PHOTOG_MARKER = "<b>PHOTOG ONLY</b>";
// Where a stored section ends; the whole stretch is marker + the shortest text up to one of these.
const SECTION_END = new RegExp(BR + "\\s*_{5,}|_{5,}|<b>PROCESSING ONLY|PROCESSING ONLY", "gi");

function findStoredSection(description: string, orEnd: boolean): { at: number; text: string } | null {
  const at = indexOfCi(description, PHOTOG_MARKER);
  if (at < 0) return null;
  SECTION_END.lastIndex = at + PHOTOG_MARKER.length;
  const end = SECTION_END.exec(description);
  if (!end && !orEnd) return null;
  return { at, text: description.slice(at, end ? end.index : description.length) };
}

function splice(text: string, at: number, length: number, insert: string): string {
  return text.slice(0, at) + insert + text.slice(at + length);
}

/** The stored section for a notes record, fields that are null left out. */
export function photogSectionHtml(notes: PhotogNotes): string {
  const line = (field: PhotogField, value: string) => WRITTEN_LABEL[field] + ": " + value + "<br><br>";
  let out = PHOTOG_MARKER + "<br><br>";
  for (const field of HEAD_FIELDS) {
    const value = notes[field];
    if (value === null) continue;
    out += line(field, field === "completionTime" ? completionTimeTo12h(value) : value);
  }
  if (ROOM_FIELDS.some((f) => notes[f] !== null)) {
    out += "<b>Home Measurement</b><br><br><br>";
    for (const field of ROOM_FIELDS) {
      const value = notes[field];
      if (value === null) continue;
      out += (field === "kitchen" ? " " : "") + line(field, value);
    }
  }
  if (notes.processingInstructions !== null) {
    out += "Processing instructions: <b>*ProcReq " + notes.processingInstructions.trim() + "</b><br>";
  }
  return out + "*";
}

/**
 * The notes editor's save: the description with its bold photographer section replaced by the
 * notes. A description without such a section, or without an end after it, comes back unchanged.
 */
export function writePhotogNotes(description: string, notes: PhotogNotes): string {
  const section = findStoredSection(description, false);
  if (!section) return description;
  return splice(description, section.at, section.text.length, photogSectionHtml(notes));
}

/** The Files tab's save: only the processing-instructions line of the section. */
export function writeProcessingInstructions(description: string, instructions: string): string {
  const line = "Processing instructions: <b> *ProcReq " + instructions.trim() + "</b><br>";
  const section = findStoredSection(description, true);
  if (!section) return description + "<br><br>" + PHOTOG_MARKER + "<br><br>" + line + "*";
  const old = section.text;
  let next: string;
  const existing = new RegExp("Processing instructions:[\\s\\S]*?(?:" + BR + "|$)", "i").exec(old);
  if (existing) {
    next = splice(old, existing.index, existing[0].length, line);
  } else {
    const closing = /\*\s*$/.exec(old);
    next = closing ? old.slice(0, closing.index) + line + "*" : old + "<br>" + line + "*";
  }
  return splice(description, section.at, old.length, next);
}

/** The processing instructions as the Files tab reads them back; null when there are none.
 *  A section without an end runs to the end of the description: the writer appends such a
 *  section to a booking that had none, and must be able to read its own line back. */
export function readProcessingInstructions(description: string): string | null {
  const section = sectionAfter(description, "PHOTOG ONLY", /_{5,}|PROCESSING ONLY/gi, true);
  if (section === null) return null;
  const m = new RegExp("Processing instructions:\\s*([\\s\\S]*?)(?:" + BR + "|$)", "i").exec(section);
  if (!m) return null;
  return cleanProcessingInstructions(replaceTags(m[1]));
}

// ---------------------------------------------------------------------------------------------
// The event window's details

export interface EventDetails {
  instructions: string | null;
  clientSpecific: string | null;
  services: string | null;
  phone: string | null;
  sqFt: string | null;
  scheduler: string | null;
  qer: string | null;
  req: string | null;
  company: string | null;
}

const blankToNull = (v: string | null) => (v === null || v.trim() === "" ? null : v.trim());
const noneToNull = (v: string | null) => (v === null || v.toLowerCase() === "none" ? null : v);

/** The booking details the Calendar tab's event window shows. */
export function parseEventDetails(description: string): EventDetails {
  if (!description) {
    return { instructions: null, clientSpecific: null, services: null, phone: null, sqFt: null, scheduler: null, qer: null, req: null, company: null };
  }
  const text = decodedPlainForm(description);
  const property = propertyBlock(text);
  const profile = clientProfileBlock(text);
  const inProfile = (label: string) => (profile === null ? null : noneToNull(restOfLine(profile, label)));
  return {
    instructions: blankToNull(between(text, "Appointment Instructions:", ["Property:"])),
    clientSpecific: blankToNull(between(text, "Client Specific Instructions:", ["---"])),
    services: blankToNull(servicesText(text)),
    phone: restOfLine(text, "Phone:"),
    sqFt: restOfLine(text, "Sq Ft:"),
    scheduler: property === null ? null : noneToNull(restOfLine(property, "Scheduler:")),
    qer: inProfile("QER:"),
    req: inProfile("REQ:"),
    company: inProfile("Company:"),
  };
}

// ---------------------------------------------------------------------------------------------
// Title conventions

const lowerTitle = (title: string | null | undefined) => (title ?? "").trim().toLowerCase();

// The slot rule lives with its booking interlock; re-exported for the readers of titles.
export { isSlotTitle, isSlotEvent, slotKindOf } from "./slotRule";
export type { SlotKind } from "./slotRule";

/** A shoot rather than an availability slot. */
export function isWorkEvent(event: BookingFields): boolean {
  return !isSlotEvent(event);
}

/** A held booking: the title starts with "hold" or "potential hold". */
export function isHoldTitle(title: string | null | undefined): boolean {
  const t = lowerTitle(title);
  return t.startsWith("hold") || t.startsWith("potential hold");
}

/** A rush booking: "SDR" anywhere in the title, in any case. */
export function isRushTitle(title: string): boolean {
  return title.toUpperCase().includes("SDR");
}

/** A cancellation that still bills its fee: the word cx, then the word fee. */
export function isCancellationFeeTitle(title: string): boolean {
  return /\bcx\s+fee\b/i.test(title);
}

/** A cancelled booking: the word cx anywhere (the fee case included). */
export function isCancelledTitle(title: string): boolean {
  return /\bcx\b/i.test(title);
}

export interface TitleAddOns {
  greenGrass: boolean;
  blueSky: boolean;
  aerialGreenGrass: boolean;
  // A contract code such as "(DH-12)".
  contractCode: boolean;
}

/** The add-on words (in capitals only) and the contract code (in any case) of a title. */
export function titleAddOns(title: string): TitleAddOns {
  return {
    greenGrass: /\bGG\b/.test(title),
    blueSky: /\bBS\b/.test(title),
    aerialGreenGrass: /\bGGA\b/.test(title),
    contractCode: /\(DH-\d+\)/i.test(title),
  };
}
