import { describe, expect, it } from "vitest";
import {
  applyDesign, appliedNotice, buildDesign, designFileName, designFileText, DESIGN_ERRORS, droppedNote, encodeDesign, extractJsonObject, pushUndo,
  UNDO_DEPTH, validateDesign,
} from "./designCode";
import type { CalendarColors } from "./calendarTheme";

const COLORS: CalendarColors = { light: { accent: "#ff0000", calTagVideo: "#00ff00" }, dark: { text: "#eeeeee" } };
const NOW = new Date(Date.UTC(2025, 7, 1, 12, 30, 0, 5));
const design = buildDesign("  Sunset — café  ", COLORS, "both", NOW);
const code = encodeDesign(design);
const body = code.slice("PVWCAL1:".length);
const urlSafe = (s: string) => s.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

describe("the design record, code and file", () => {
  it("carries the trimmed name, the time and the chosen modes", () => {
    expect(design).toEqual({ app: "Lumenfold", kind: "calendar-theme", v: 1, name: "Sunset — café", savedAt: "2025-08-01T12:30:00.005Z", colors: COLORS });
    expect(buildDesign("", COLORS, "light", NOW)).toMatchObject({ name: "Untitled design", colors: { light: COLORS.light, dark: {} } });
    expect(buildDesign("x".repeat(70), COLORS, "dark", NOW).name).toBe("x".repeat(60));
    expect(code.startsWith("PVWCAL1:")).toBe(true);
    expect(atob(body)).not.toBe(""); // standard alphabet with padding
    expect(designFileText(design)).toBe(JSON.stringify(design, null, 2) + "\n");
  });

  it.each([
    ["Sunset", "Sunset.pvwcolors.json"],
    ["  a/b\\c:d  ", "a-b-c-d.pvwcolors.json"],
    [":*?", "-.pvwcolors.json"],
    ["two   words\tand\nlines", "two words and lines.pvwcolors.json"],
    ["", "Calendar design.pvwcolors.json"],
    ["Untitled design", "Untitled design.pvwcolors.json"],
    ["y".repeat(70), "y".repeat(60) + ".pvwcolors.json"],
  ])("file name of %j", (name, want) => expect(designFileName(name)).toBe(want));
});

describe("reading a pasted design", () => {
  const ok = (text: string) => {
    const r = validateDesign(text);
    if (!r.ok) throw new Error(r.error);
    return r.design;
  };

  it.each([
    ["the code as made", code],
    ["split over lines", "PVWCAL1:\n" + body.slice(0, 20) + "\n" + body.slice(20, 50) + "\r\n  " + body.slice(50)],
    ["URL-safe without padding, split over lines", "pvwcal1: " + urlSafe(body).slice(0, 33) + "\n" + urlSafe(body).slice(33)],
    ["followed by a sentence", `Here you go: ${code} and tell me what you think`],
    ["a design file", designFileText(design)],
    ["a design file inside other text", "look {" + designFileText(design).slice(1) + " bye"],
  ])("%s", (_what, text) => {
    const d = ok(text);
    expect(d).toEqual({ name: "Sunset — café", savedAt: design.savedAt, colors: COLORS, counts: { light: 2, dark: 1 }, dropped: 0 });
  });

  it.each([
    ["", DESIGN_ERRORS.empty],
    ["   \n", DESIGN_ERRORS.empty],
    ['{"kind":"x"}', DESIGN_ERRORS.otherKind],
    ['{kind:"x"}', DESIGN_ERRORS.notDesign],
    ["hello there", DESIGN_ERRORS.notDesign],
    ["PVWCAL1:" + body.slice(0, 30), DESIGN_ERRORS.damaged],
    ["PVWCAL1:!!!!", DESIGN_ERRORS.notDesign],
    ['{"name":"x"}', DESIGN_ERRORS.noColors],
    ['{"colors":{"light":{"nope":"#fff"}}}', DESIGN_ERRORS.noColors],
  ])("%j fails", (text, error) => expect(validateDesign(text)).toEqual({ ok: false, error }));

  it("accepts bare modes, counts dropped text values and ignores the rest", () => {
    const d = ok(JSON.stringify({ light: { accent: "#ABC", unknown: "#fff", text: "red", cardBg: 5, calTagVideo: null }, dark: {} }));
    expect(d).toEqual({ name: "Shared design", colors: { light: { accent: "#abc" }, dark: {} }, counts: { light: 1, dark: 0 }, dropped: 2 });
    expect(ok(JSON.stringify({ name: "  ", v: 99, app: "other", colors: COLORS })).name).toBe("Shared design");
    expect(ok(JSON.stringify({ name: "n".repeat(70), colors: COLORS })).name).toBe("n".repeat(60));
  });

  it("finds the object by braces outside strings", () => {
    expect(extractJsonObject('x {"a":"}{\\"","b":{"c":1}} y')).toEqual({ a: '}{"', b: { c: 1 } });
    expect(extractJsonObject("[1] {")).toBeNull();
    expect(extractJsonObject('{"a":1,}')).toBeNull();
    expect(extractJsonObject("{}")).toEqual({});
  });
});

describe("applying and undoing", () => {
  const mine: CalendarColors = { light: { accent: "#111111", text: "#222222" }, dark: { text: "#333333" } };
  it("replaces or merges only the modes the design has", () => {
    const lightOnly: CalendarColors = { light: { accent: "#999999" }, dark: {} };
    expect(applyDesign(mine, lightOnly, "replace")).toEqual({ light: { accent: "#999999" }, dark: { text: "#333333" } });
    expect(applyDesign(mine, lightOnly, "merge")).toEqual({ light: { accent: "#999999", text: "#222222" }, dark: { text: "#333333" } });
  });
  it("keeps at most 60 entries, dropping the oldest", () => {
    let stack: CalendarColors[] = [];
    for (let i = 1; i <= UNDO_DEPTH + 1; i++) stack = pushUndo(stack, { light: { accent: "#" + String(i).padStart(6, "0") }, dark: {} });
    expect(stack).toHaveLength(60);
    expect(stack[0].light.accent).toBe("#000002");
    expect(stack[59].light.accent).toBe("#000061");
  });
  it("words the notices", () => {
    const d = { name: "Sunset", colors: COLORS, counts: { light: 2, dark: 1 }, dropped: 0 };
    expect(appliedNotice(d, "dark")).toBe("“Sunset” applied — 2 light and 1 dark colors. Undo puts your own colors back.");
    expect(appliedNotice({ ...d, counts: { light: 1, dark: 0 } }, "dark")).toBe(
      "“Sunset” applied — 1 light color. It has no dark colors, so switch modes to see it. Undo puts your own colors back.",
    );
    expect(droppedNote(1)).toBe("1 color in this design isn't in this version of the app and will be skipped.");
    expect(droppedNote(3)).toBe("3 colors in this design aren't in this version of the app and will be skipped.");
  });
});
