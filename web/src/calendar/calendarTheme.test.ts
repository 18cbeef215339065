import { describe, expect, it } from "vitest";
import { baseTheme } from "../shared/theme";
import {
  buildCalendarTheme, calendarCssVars, calendarTokenEditorDefault, countCalendarColors, emptyCalendarColors,
  sanitizeCalendarColors, type CalendarColors,
} from "./calendarTheme";
import { contrastColor, hslToHex, isValidHex, normalizeColor, parseHex, rgbToHsl, toHex } from "./calendarColors";
import { calendarTokenCatalog } from "./calendarTokens";
import { serviceTagToken } from "./ServiceTagPill";

const build = (dark: boolean, colors: CalendarColors = emptyCalendarColors, enabled = true) =>
  buildCalendarTheme(baseTheme(dark), dark, enabled, colors);
const light = (set: Record<string, string>): CalendarColors => ({ light: set, dark: {} });

describe("token catalog", () => {
  it("has 89 tokens in 8 groups, 13 of them base keys, 98 keys in all", () => {
    const keys = calendarTokenCatalog.flatMap((g) => g.tokens.map((t) => t.key));
    expect(calendarTokenCatalog.map((g) => g.id)).toEqual(["core", "status", "nav", "day", "event", "tags", "menu", "modal"]);
    expect(keys).toHaveLength(89);
    expect(new Set(keys).size).toBe(89);
    const base = Object.keys(baseTheme(true));
    expect(keys.filter((k) => base.includes(k))).toHaveLength(13);
    expect(Object.keys(build(true))).toHaveLength(98);
  });
});

describe("buildCalendarTheme defaults", () => {
  // [key, dark, light]
  const table: [string, string, string][] = [
    ["calPageBg", "#2d2d30", "#ffffff"],
    ["btnBg", "#3e3e42", "#f0f0f0"],
    ["btnHover", "#505055", "#e0e0e0"],
    ["modalOverlay", "rgba(0, 0, 0, 0.7)", "rgba(0, 0, 0, 0.7)"],
    ["calSafetyUnknown", "#888", "#999"],
    ["calHeaderBg", "#1e1e1e", "#ffffff"],
    ["calDatePickerBg", "#333333", "#fff"],
    ["calDatePickerBorder", "#555", "#ccc"],
    ["calRefreshBtnBg", "#3e3e42", "#f0f0f0"],
    ["calRefreshBtnHover", "#505055", "#e0e0e0"],
    ["calLoadingOverlay", "rgba(30, 30, 30, 0.7)", "rgba(255, 255, 255, 0.7)"],
    ["calTodayNumberBg", "rgba(255,255,255,0.2)", "rgba(255,255,255,0.2)"],
    ["calDayHeaderBg", "#252526", "#f5f5f7"],
    ["calEventTimeBg", "#3e3e42", "#f0f0f0"],
    ["calStripePartial", "#d35400", "#d35400"],
    ["calTagZillow", "#006aff", "#006aff"],
    ["calMenuBg", "#1e1e1e", "#ffffff"],
    ["calPriceText", "#27ae60", "#27ae60"],
  ];
  it.each(table)("%s is %s dark and %s light", (key, dark, lightValue) => {
    expect(build(true)[key]).toBe(dark);
    expect(build(false)[key]).toBe(lightValue);
  });

  it("keeps the 22 base keys at their base values", () => {
    for (const dark of [true, false]) {
      const base = baseTheme(dark);
      const theme = build(dark);
      for (const [k, v] of Object.entries(base)) expect(theme[k]).toBe(v);
    }
  });
});

describe("buildCalendarTheme overrides", () => {
  const followers = ["calTodayBtnText", "calTodayHeaderBg", "calStripeMissing", "calNotesBtnBg", "calMenuActiveBg", "calGlow"];

  it("moves the tokens that follow accent, unless they have their own override", () => {
    const moved = build(false, light({ accent: "#ff0000" }));
    for (const k of followers) expect(moved[k]).toBe("#ff0000");
    const own = build(false, light({ accent: "#ff0000", calGlow: "#00ff00" }));
    expect(own.calGlow).toBe("#00ff00");
    expect(own.calNotesBtnBg).toBe("#ff0000");
  });

  it("does not let calPageBg follow a customised cardBg", () => {
    const t = build(true, { light: {}, dark: { cardBg: "#101010" } });
    expect(t.cardBg).toBe("#101010");
    expect(t.calDayCardBg).toBe("#101010");
    expect(t.calPageBg).toBe("#2d2d30");
  });

  it.each([
    ["modalOverlay", "#123456", "rgba(18, 52, 86, 0.7)"],
    ["calTodayNumberBg", "#fff", "rgba(255, 255, 255, 0.2)"],
    ["calLoadingOverlay", " #ABCDEF ", "rgba(171, 205, 239, 0.7)"],
  ])("renders the alpha token %s = %s as %s", (key, value, expected) => {
    expect(build(false, light({ [key]: value }))[key]).toBe(expected);
  });

  it("ignores invalid overrides, the other mode, and everything while switched off", () => {
    const colors: CalendarColors = { light: { accent: "#ff0000", text: "red" }, dark: { accent: "#00ff00" } };
    expect(build(false, colors).text).toBe("#333333");
    expect(build(true, colors).accent).toBe("#00ff00");
    expect(build(false, colors, false)).toEqual(build(false));
    expect(build(false, { light: undefined } as unknown as CalendarColors).accent).toBe("#007bff");
  });

  it("changes a shared key only inside the calendar theme", () => {
    const base = baseTheme(true);
    const t = buildCalendarTheme(base, true, true, { light: {}, dark: { text: "#abcdef" } });
    expect(t.text).toBe("#abcdef");
    expect(t.calHeaderText).toBe("#abcdef");
    expect(base.text).toBe("#e0e0e0");
  });
});

describe("colour helpers", () => {
  it.each([
    ["#fff", { r: 255, g: 255, b: 255 }],
    [" 0a0B0c ", { r: 10, g: 11, b: 12 }],
    ["#12345", null],
    ["#ggg", null],
    ["##fff", null],
    [12, null],
  ])("parseHex(%j)", (input, expected) => {
    expect(parseHex(input)).toEqual(expected);
    expect(isValidHex(input)).toBe(expected !== null);
  });

  it.each([
    ["", "#808080"],
    [undefined, "#808080"],
    ["#ABC", "#aabbcc"],
    ["rgb(18, 52, 86)", "#123456"],
    ["RGBA(255 0 10 / 0.5)", "#ff000a"],
    ["rgba(300,0,0,1)", "#ff0000"],
    ["blue", "#808080"],
  ])("normalizeColor(%j) = %s", (input, expected) => {
    expect(normalizeColor(input)).toBe(expected);
  });

  it("clamps and rounds channels when writing hex", () => {
    expect(toHex({ r: -4, g: 127.6, b: 999 })).toBe("#0080ff");
  });

  it.each([
    ["#ff0000", { h: 0, s: 100, l: 50 }],
    ["#007bff", { h: 211, s: 100, l: 50 }],
    ["#808080", { h: 0, s: 0, l: 50 }],
    ["nonsense", { h: 0, s: 0, l: 50 }],
  ])("rgbToHsl(%s) and back", (hex, hsl) => {
    expect(rgbToHsl(hex)).toEqual(hsl);
  });

  it.each([
    [0, 100, 50, "#ff0000"],
    [120, 100, 25, "#008000"],
    [240, 100, 50, "#0000ff"],
    [0, 0, 100, "#ffffff"],
  ])("hslToHex(%d, %d, %d) = %s", (h, s, l, hex) => {
    expect(hslToHex(h, s, l)).toBe(hex);
  });

  // Luma (0.299 r + 0.587 g + 0.114 b) / 255: #999999 is exactly 0.6, #9a9a9a just above it.
  it.each([
    ["#ffffff", "#111111"],
    ["#9a9a9a", "#111111"],
    ["#999999", "#ffffff"],
    ["#00ff00", "#ffffff"], // green alone has luma 0.587
    ["#00ff30", "#111111"],
    ["#007bff", "#ffffff"],
    ["not a colour", "#ffffff"],
  ])("contrastColor(%s) = %s", (c, expected) => {
    expect(contrastColor(c)).toBe(expected);
  });
});

describe("stored colours and the style variables", () => {
  it.each([
    ["only a legacy bg", { light: { bg: "#111" } }, { light: { calPageBg: "#111" }, dark: {} }],
    ["bg beside calPageBg", { dark: { bg: "#111", calPageBg: "#222" } }, { light: {}, dark: { calPageBg: "#222" } }],
    ["an invalid calPageBg falls back to bg", { light: { calPageBg: "x", bg: " #ABC " } }, { light: { calPageBg: "#abc" }, dark: {} }],
    ["unknown keys and bad values dropped", { light: { accent: " #FF0000 ", nope: "#fff", text: 5, cardBg: "#12" } },
      { light: { accent: "#ff0000" }, dark: {} }],
    ["a colour without #", { light: { accent: "fff" } }, { light: { accent: "fff" }, dark: {} }],
    ["a mode that is not an object", { light: "#fff", dark: ["#fff"] }, { light: {}, dark: {} }],
    ["not an object at all", null, { light: {}, dark: {} }],
    ["a number", 7, { light: {}, dark: {} }],
  ])("sanitizes %s", (_name, input, expected) => {
    expect(sanitizeCalendarColors(input)).toEqual(expected);
  });

  it("counts the overrides of one mode", () => {
    const colors: CalendarColors = { light: { accent: "#fff", text: "#000" }, dark: {} };
    expect(countCalendarColors(colors, "light")).toBe(2);
    expect(countCalendarColors(colors, "dark")).toBe(0);
    expect(countCalendarColors({ light: {} } as CalendarColors, "dark")).toBe(0);
  });

  it("inverts the date glyph only on a dark date jumper", () => {
    expect(calendarCssVars(build(true))["--calendar-invert"]).toBe("invert(1)");
    expect(calendarCssVars(build(false))["--calendar-invert"]).toBe("none");
    const vars = calendarCssVars(build(false, light({ calDatePickerBg: "#202020", cardBg: "#eeeeee", btnBg: "#abcdef" })));
    expect(vars).toMatchObject({ "--calendar-invert": "invert(1)", "--card-bg": "#eeeeee", "--btn-bg": "#abcdef" });
  });

  it.each([
    ["calTodayNumberBg", false, "#ffffff"],
    ["calLoadingOverlay", true, "#1e1e1e"],
    ["modalOverlay", false, "#000000"],
    ["tabInactive", true, "#888888"],
    ["calPageBg", false, "#ffffff"],
    ["noSuchToken", true, "#808080"],
  ])("the editor for %s (dark %s) starts from %s", (key, dark, expected) => {
    expect(calendarTokenEditorDefault(key, dark, build(dark))).toBe(expected);
  });
});

describe("service tags", () => {
  it.each([
    ["Photos", "calTagPhotos"], ["Aerials", "calTagAerials"], ["Video", "calTagVideo"], ["Floor Plan", "calTagFloorPlan"],
    ["Matterport", "calTagMatterport"], ["Zillow", "calTagZillow"], ["Measurement", "calTagMeasurement"], ["Twilight", "calTagTwilight"],
    ["Drone Permit", "calTagPhotos"], ["constructor", "calTagPhotos"],
  ])("%s is drawn with %s", (tag, token) => {
    expect(serviceTagToken(tag)).toBe(token);
    expect(build(false)[token]).toMatch(/^#/);
  });
});
