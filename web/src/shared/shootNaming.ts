// Shoot folder names: built from a calendar event, and read back from the folders on disk.
//   date folder   4-7-25 (month-day-two-digit year, no leading zeros)
//   shoot folder  2_10am_4512_NCentral_204_JohnSmith[_SDRush] (number_time_address_client)
import type { CalendarEvent } from "./calendarEvent";
import { isRushTitle, isSlotEvent } from "./eventDescription";
import { formatDateKey } from "./week";

// The fields of a calendar event that naming reads.
export type ShootEvent = Partial<Pick<CalendarEvent, "date" | "time" | "location" | "summary" | "description" | "tags">>;

// ---- date folders and dates -------------------------------------------------------------

export const DATE_FOLDER_PATTERN = /^\d{1,2}-\d{1,2}-\d{2}$/;

export const isDateFolderName = (name: string) => DATE_FOLDER_PATTERN.test(name);

const pad2 = (n: number) => String(n).padStart(2, "0");

// Today's local date as "YYYY-MM-DD".
export const todayIso = (now: Date = new Date()) => formatDateKey(now);

// Counted in local calendar days, so a daylight-saving change never skips or repeats a date.
export function addDaysIso(iso: string, days: number): string {
  const [y, m, d] = iso.split("-").map(Number);
  return formatDateKey(new Date(y, m - 1, d + days));
}

export function isoToDateFolder(iso: string): string {
  const [y, m, d] = iso.split("-");
  return `${parseInt(m, 10)}-${parseInt(d, 10)}-${y.slice(-2)}`;
}

export const todayDateFolder = (now: Date = new Date()) => isoToDateFolder(todayIso(now));

export function dateFolderToIso(name: string): string | null {
  if (!isDateFolderName(name)) return null;
  const [m, d, yy] = name.split("-");
  return `20${yy}-${pad2(Number(m))}-${pad2(Number(d))}`;
}

// Local midnight in milliseconds; sorting by it descending puts the newest date folder first.
export function dateFolderToDate(name: string): number | null {
  if (!isDateFolderName(name)) return null;
  const [m, d, yy] = name.split("-").map(Number);
  return new Date(2000 + yy, m - 1, d).getTime();
}

// A folder list split around today's date folder: today's, date folders of later days
// ("Upcoming", soonest first) and everything else ("Earlier"), each in its own order otherwise. Empty groups
// stay empty; with neither an upcoming nor today's folder there are no headings to show.
export interface DaySplit<T> {
  upcoming: T[];
  today: T[];
  earlier: T[];
}
export function splitByDay<T>(items: readonly T[], folderName: (item: T) => string | null, todayFolder: string): DaySplit<T> {
  const todayAt = dateFolderToDate(todayFolder);
  const out: DaySplit<T> = { upcoming: [], today: [], earlier: [] };
  for (const item of items) {
    const name = folderName(item);
    const at = name === null ? null : dateFolderToDate(name);
    if (name !== null && name === todayFolder) out.today.push(item);
    else if (at !== null && todayAt !== null && at > todayAt) out.upcoming.push(item);
    else out.earlier.push(item);
  }
  out.upcoming.sort((a, b) => dateFolderToDate(folderName(a)!)! - dateFolderToDate(folderName(b)!)!);
  return out;
}

// Minutes after midnight of the first "h:mm am" time in the text; 0 when there is none.
export function parseTimeMinutes(text: string): number {
  const m = /(\d{1,2}):(\d{2})\s*(am|pm)/i.exec(text);
  if (!m) return 0;
  const pm = m[3].toLowerCase() === "pm";
  let h = Number(m[1]);
  if (h === 12 && !pm) h = 0;
  else if (h !== 12 && pm) h += 12;
  return h * 60 + Number(m[2]);
}

// ---- shoot folders on disk --------------------------------------------------------------

const SHOOT_FOLDER_NUMBER = /^(\d+)_/;
const SHOOT_FOLDER_TIME = /^\d+_(\d{1,4})(am|pm)_/i;

export const isShootFolderName = (name: string) => SHOOT_FOLDER_NUMBER.test(name);

// The leading shoot number, which orders the shoot folders of a day.
export function shootFolderNumber(name: string): number | null {
  const m = SHOOT_FOLDER_NUMBER.exec(name);
  return m ? Number(m[1]) : null;
}

// The start time digits and "am"/"pm" (lower-cased) of a shoot folder name.
export function readShootFolderTime(name: string): { digits: string; meridiem: "am" | "pm" } | null {
  const m = SHOOT_FOLDER_TIME.exec(name);
  return m ? { digits: m[1], meridiem: m[2].toLowerCase() as "am" | "pm" } : null;
}

// Whether the folder's time part is the event's start time; number, address and client are not compared.
export function shootFolderMatchesEvent(folderName: string, event: ShootEvent): boolean {
  const part = folderName.split("_")[1];
  const fm = part === undefined ? null : /^(.*)(am|pm)$/i.exec(part);
  if (!fm) return false;
  const digits = fm[1];
  let hour: number;
  let minute: number;
  if (digits.length >= 5) [hour, minute] = [0, 0];
  else if (digits.length >= 3) [hour, minute] = [Number(digits.slice(0, -2)), Number(digits.slice(-2))];
  else [hour, minute] = [digits === "" ? NaN : Number(digits), 0];
  const em = /(\d{1,2}):(\d{2})\s*(am|pm)/i.exec(event.time ?? "");
  return !!em && Number(em[1]) === hour && Number(em[2]) === minute && em[3].toLowerCase() === fm[2].toLowerCase();
}

// ---- folder-safe texts ------------------------------------------------------------------

export const stripFolderChars = (text: string) => text.replace(/[\\/:*?"<>|#]/g, "");

// The media folder name of a location; unlike stripFolderChars it keeps "#".
export function cleanFolderName(text: string): string {
  return text
    .replace(/[\\/:*?"<>|]/g, "-")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/[.\s]+$/, "");
}

// ---- the address part -------------------------------------------------------------------

// USPS Publication 28, Appendix C1: each suffix's primary name, common and standard abbreviations.
const STREET_SUFFIXES: ReadonlySet<string> = new Set(`
  ALLEY ALLEE ALLY ALY ANEX ANNEX ANNX ANX ARCADE ARC AV AVE AVEN AVENU AVENUE AVN AVNUE BAYOO BAYOU
  BCH BEACH BEND BND BLF BLFS BLUF BLUFF BLUFFS BOT BOTTOM BOTTM BTM BOUL BOULEVARD BOULV BLVD BR
  BRANCH BRNCH BRDGE BRG BRIDGE BRK BROOK BROOKS BRKS BURG BURGS BG BGS BYP BYPA BYPAS BYPASS BYPS
  CAMP CANYN CANYON CNYN CYN CAPE CPE CAUSEWAY CAUSWA CSWY CEN CENT CENTER CENTR CENTRE CNTER CNTR
  CTR CENTERS CTRS CIR CIRC CIRCL CIRCLE CRCL CRCLE CIRS CIRCLES CLB CLUB CLF CLIFF CLFS CLIFFS CMN
  COMMON CMNS COMMONS COR CORNER CORNERS CORS COURSE CRSE COURT CT COURTS CTS COVE CV COVES CVS CRK
  CREEK CRES CRESCENT CRSENT CRSNT CREST CRST CRSSNG CROSSING XING CROSSROAD XRD CROSSROADS XRDS
  CURVE CURV DALE DL DAM DM DIV DIVIDE DV DVD DR DRIV DRIVE DRV DRIVES DRS EST ESTATE ESTATES ESTS
  EXP EXPR EXPRESS EXPRESSWAY EXPW EXPY EXT EXTN EXTNSN EXTENSION EXTENSIONS EXTS FALL FALLS FLS
  FERRY FRRY FRY FIELD FLD FIELDS FLDS FLAT FLT FLATS FLTS FORD FRD FORDS FRDS FOREST FRST FORESTS
  FORG FORGE FRG FORGES FRGS FORK FRK FORKS FRKS FORT FT FRT FREEWAY FWY FREEWY FRWAY FRWY GARDEN
  GARDN GRDN GRDEN GDN GARDENS GDNS GRDNS GATEWAY GATEWY GATWAY GTWAY GTWY GLEN GLN GLENS GLNS GREEN
  GRN GREENS GRNS GROVE GROV GRV GROVES GRVS HARB HARBOR HARBR HRBOR HBR HARBORS HBRS HAVEN HVN
  HEIGHTS HT HTS HIGHWAY HIGHWY HIWAY HIWY HWAY HWY HILL HL HILLS HLS HOLLOW HLLW HOLW HOLLOWS HOLWS
  INLET INLT IS ISLND ISLAND ISLANDS ISLNDS ISS ISLE ISLES JCT JCTION JCTN JUNCTION JUNCTN JUNCTON
  JCTS JCTNS JUNCTIONS KEY KY KEYS KYS KNL KNOL KNOLL KNLS KNOLLS LAKE LK LAKES LKS LAND LANDING LNDG
  LNDNG LANE LN LIGHT LGT LIGHTS LGTS LOAF LF LOCK LCK LOCKS LCKS LODGE LDG LDGE LODG LOOP LOOPS MALL
  MANOR MNR MANORS MNRS MEADOW MDW MEADOWS MDWS MEDOWS MEWS MILL ML MILLS MLS MISSION MISSN MSN MSSN
  MOTORWAY MTWY MOUNT MT MNT MOUNTAIN MNTAIN MNTN MOUNTIN MTIN MOUNTAINS MNTNS MTNS NECK NCK ORCH
  ORCHARD ORCHRD OVAL OVL OVERPASS OPAS PARK PRK PARKS PARKWAY PKY PKWY PARKWY PKWAY PKWYS PASS
  PASSAGE PSGE PATH PATHS PIKE PIKES PINE PNE PINES PNES PLACE PL PLAIN PLN PLAINS PLNS PLAZA PLZ
  PLZA POINT PT POINTS PTS PORT PRT PORTS PRTS PRAIRIE PR PRR RAD RADIAL RADL RADIEL RAMP RANCH RNCH
  RANCHES RNCHS RAPID RPD RAPIDS RPDS REST RST RIDGE RDG RDGE RIDGES RDGS RIVER RIV RVR RIVR ROAD RD
  ROADS RDS ROUTE RTE ROW RUE RUN SHL SHOAL SHOALS SHLS SHOAR SHORE SHR SHOARS SHORES SHRS SKYWAY
  SKWY SPG SPNG SPRING SPRNG SPGS SPNGS SPRINGS SPUR SPURS SQ SQR SQRE SQU SQUARE SQUARES SQS STA
  STATN STN STATION STRAV STRA STRAVEN STRAVENUE STRAVN STRVN STRVNUE STREAM STRM STREME STREET ST
  STRT STR STREETS STS SMT SUMIT SUMITT SUMMIT TER TERR TERRACE THROUGHWAY TRWY TRACE TRCE TRACES
  TRACK TRAK TRACKS TRK TRKS TRAFFICWAY TRFY TRAIL TRL TRAILS TRLS TRAILER TRLR TRLRS TUNEL TUNL
  TUNLS TUNNEL TUNNELS TUNNL TRNPK TPKE TURNPIKE TURNPK UNDERPASS UPAS UN UNION UNIONS UNS VALLEY VLY
  VALLY VLLY VALLEYS VLYS VIADCT VDCT VIADUCT VIA VIEW VW VIEWS VWS VILL VILLAG VILLAGE VILLG
  VILLIAGE VLG VILLAGES VLGS VILLE VL VIS VIST VISTA VST VSTA WALK WALKS WALL WAY WY WAYS WELL WL
  WELLS WLS
`.split(/\s+/).filter(Boolean));

const UNIT_DESIGNATORS: ReadonlySet<string> = new Set([
  "APT", "APARTMENT", "UNIT", "SUITE", "STE", "BLDG", "BUILDING", "RM", "ROOM", "SPC", "SPACE", "TRLR", "FLOOR",
]);

const DIRECTIONALS: ReadonlyMap<string, string> = new Map([
  ["N", "N"], ["S", "S"], ["E", "E"], ["W", "W"], ["NE", "NE"], ["NW", "NW"], ["SE", "SE"], ["SW", "SW"],
  ["NORTH", "N"], ["SOUTH", "S"], ["EAST", "E"], ["WEST", "W"],
  ["NORTHEAST", "NE"], ["NORTHWEST", "NW"], ["SOUTHEAST", "SE"], ["SOUTHWEST", "SW"],
]);

const HIGHWAY_WORDS: ReadonlySet<string> = new Set([
  "HIGHWAY", "HIGHWY", "HIWAY", "HIWY", "HWAY", "HWY", "US", "SH", "IH", "INTERSTATE",
  "ROUTE", "RTE", "RT", "FM", "RM", "RR", "LOOP", "SPUR",
]);

const NAME_SUFFIXES: ReadonlySet<string> = new Set(["JR", "SR", "II", "III", "IV", "V"]);

const HOUSE_NUMBER = /^\d+[A-Za-z]?$/;
const hasDigit = (w: string) => /\d/.test(w);
const directionOf = (w: string) => DIRECTIONALS.get(w.toUpperCase());

const splitParts = (text: string) => text.split(",").map((p) => p.split(/\s+/).filter(Boolean));

// A house number is never the last word of its part: "County Rd 120" has none.
function findHouseNumber(parts: string[][]): { part: number; word: number } | null {
  for (let p = 0; p < parts.length; p++) {
    const words = parts[p];
    for (let i = 0; i < words.length - 1; i++) if (HOUSE_NUMBER.test(words[i])) return { part: p, word: i };
  }
  return null;
}

// Takes the unit out of the words; the last one found wins.
function takeUnit(words: string[]): { rest: string[]; unit: string | null } {
  const rest: string[] = [];
  let unit: string | null = null;
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    const next = words[i + 1];
    if (UNIT_DESIGNATORS.has(w.toUpperCase()) && next !== undefined
        && (hasDigit(next) || next.startsWith("#") || /^[A-Za-z]$/.test(next))) {
      unit = next.replace(/^#/, "");
      i++;
    } else if (w.startsWith("#") && w.length > 1) {
      unit = w.slice(1);
    } else {
      rest.push(w);
    }
  }
  return { rest, unit };
}

const joinItems = (items: (string | null | undefined)[]) => items.filter((s) => s).join("_");

// "4512 N Central Expy Apt 204, Dallas, TX" gives "4512_NCentral_204".
export function compactAddress(location: string): string {
  let text = location.replace(/[.']/g, "");

  // A label such as "Vacant Land:" in front of the address is dropped.
  if (text.includes(":")) {
    const pieces = text.split(":");
    for (let i = pieces.length - 1; i >= 1; i--) {
      const tail = pieces.slice(i).join(":");
      if (findHouseNumber(splitParts(tail.replace(/:/g, " ")))) {
        text = tail;
        break;
      }
    }
  }

  const parts = splitParts(text.replace(/:/g, " "));
  const found = findHouseNumber(parts);
  const streetPart = found ? found.part : 0;
  const numberAt = found ? found.word : 0;
  const number = parts[streetPart][numberAt] ?? "";

  let { rest: street, unit } = takeUnit(parts[streetPart].slice(numberAt + 1));
  for (let p = streetPart + 1; unit === null && p < parts.length; p++) unit = takeUnit(parts[p]).unit;

  // A numbered highway: the run from the highway word over highway words, numbers and directionals.
  const upper = street.map((w) => w.toUpperCase());
  const hw = upper.findIndex((w, i) => HIGHWAY_WORDS.has(w) && i + 1 < street.length && hasDigit(street[i + 1]));
  if (hw >= 0) {
    let end = hw + 1;
    while (end < street.length && (HIGHWAY_WORDS.has(upper[end]) || hasDigit(street[end]) || DIRECTIONALS.has(upper[end]))) end++;
    return joinItems([stripFolderChars(number), street.slice(0, end).map(stripFolderChars).join(""), unit && stripFolderChars(unit)]);
  }

  let direction: string | undefined;
  if (street.length >= 2) {
    direction = directionOf(street[street.length - 1]);
    if (direction) street = street.slice(0, -1);
  }

  let route: string | undefined;
  let suffixAt = -1;
  for (let i = street.length - 1; i >= 0; i--) {
    if (STREET_SUFFIXES.has(street[i].toUpperCase())) {
      suffixAt = i;
      break;
    }
  }
  if (suffixAt > 0) {
    const after = street[suffixAt + 1];
    if (after !== undefined) {
      if (hasDigit(after)) route = after;
      else if (!direction) direction = directionOf(after);
    }
    const allDirectionals = street.slice(0, suffixAt).every((w) => DIRECTIONALS.has(w.toUpperCase()));
    street = street.slice(0, route && allDirectionals ? suffixAt + 1 : suffixAt);
  }

  return joinItems([
    stripFolderChars(number),
    street.map(stripFolderChars).join(""),
    route && stripFolderChars(route),
    direction,
    unit && stripFolderChars(unit),
  ]);
}

// ---- the client part and the whole name -------------------------------------------------

const CLIENT_PROFILE_NAME = /Client Profile:[\s\S]*?Name:(.*?)\s*<br\b[^>]*>\s*Company:/i;

const lettersOnly = (w: string) => w.replace(/[^A-Za-z]/g, "");

// The client's first and last name from the profile in the description, else the summary's first two words.
export function clientShortName(event: ShootEvent): string {
  const profile = CLIENT_PROFILE_NAME.exec(event.description ?? "");
  if (profile) {
    const words = profile[1].split(/\s+/).map(lettersOnly).filter((w) => w && !NAME_SUFFIXES.has(w.toUpperCase()));
    if (words.length === 1) return words[0];
    if (words.length > 1) return words[0] + words[words.length - 1];
  }
  const fromSummary = (event.summary ?? "").trim().split(/\s+/).map(lettersOnly)
    .filter((w) => w.length >= 2 && !NAME_SUFFIXES.has(w.toUpperCase()))
    .slice(0, 2)
    .join("");
  return fromSummary || "UnknownClient";
}

// "9:00am" gives "9am", "12:30pm" gives "1230pm".
function timePart(time: string): string {
  return time.replace(":", "").toLowerCase().replace("00am", "am").replace("00pm", "pm");
}

// Time, address and client, with "_SDRush" for a rush shoot; the caller puts the day's number in front.
export function buildShootFolderName(event: ShootEvent): string {
  const name = [timePart(event.time ?? ""), compactAddress(event.location ?? ""), clientShortName(event)].join("_");
  return isRushTitle(event.summary ?? "") ? name + "_SDRush" : name;
}

// Markers on the path handed to the folder generator, which strips them and makes the sub-folders.
export const AERIAL_MARKER = "__AERIAL";
export const VIDEO_MARKER = "__VIDEO";

export function addFolderMarkers(name: string, tags: readonly string[] | undefined): string {
  let out = name;
  if (tags?.includes("Aerials")) out += AERIAL_MARKER;
  if (tags?.includes("Video")) out += VIDEO_MARKER;
  return out;
}

export const removeFolderMarkers = (name: string) => name.split(AERIAL_MARKER).join("").split(VIDEO_MARKER).join("");

// A booked shoot: the photographer's section, a place, and not an availability slot.
export function isFolderEligibleEvent(event: ShootEvent): boolean {
  return (event.description ?? "").includes("PHOTOG ONLY")
    && (event.location ?? "").trim() !== ""
    && !isSlotEvent(event);
}
