import { describe, expect, it } from "vitest";
import type { CalendarColors } from "./calendarTheme";
import { buildDesign, DESIGN_ERRORS, encodeDesign } from "./designCode";
import {
  colorCount, copyOf, customizedText, exportCountText, hasAnyOverride, readImport, withModesReset, withoutToken, withToken,
} from "./designerEdits";

const colors = (): CalendarColors => ({ light: { calPageBg: "#ffffff" }, dark: { calPageBg: "#000000", calHeaderBg: "#111111" } });

describe("edits to the overrides", () => {
  it("sets a colour in one mode only, in lower case, without touching the colours it was given", () => {
    const before = colors();
    const after = withToken(before, "dark", "calAccent", "#ABCDEF");
    expect(after).toEqual({ light: { calPageBg: "#ffffff" }, dark: { calPageBg: "#000000", calHeaderBg: "#111111", calAccent: "#abcdef" } });
    expect(before).toEqual(colors());
    expect(after.light).not.toBe(before.light);
  });

  it("clears a set colour back to the default, and leaves the rest when none was set", () => {
    expect(withoutToken(colors(), "dark", "calPageBg")).toEqual({ light: { calPageBg: "#ffffff" }, dark: { calHeaderBg: "#111111" } });
    expect(withoutToken(colors(), "dark", "calNothing")).toEqual(colors());
  });

  it.each<[string, ("light" | "dark")[], CalendarColors]>([
    ["just light", ["light"], { light: {}, dark: { calPageBg: "#000000", calHeaderBg: "#111111" } }],
    ["just dark", ["dark"], { light: { calPageBg: "#ffffff" }, dark: {} }],
    ["both", ["light", "dark"], { light: {}, dark: {} }],
  ])("resets %s", (_, which, want) => {
    expect(withModesReset(colors(), which)).toEqual(want);
  });

  it.each<[CalendarColors, boolean]>([
    [{ light: {}, dark: {} }, false],
    [{ light: { a: "#fff" }, dark: {} }, true],
    [{ light: {}, dark: { a: "#fff" } }, true],
  ])("%j has an override: %j", (c, want) => {
    expect(hasAnyOverride(c)).toBe(want);
  });

  it("copies both modes", () => {
    const c = colors();
    const d = copyOf(c);
    expect(d).toEqual(c);
    expect(d.dark).not.toBe(c.dark);
  });
});

describe("the import box", () => {
  it.each<[string, string]>([["", "nothing"], ["   \n", "blanks"]])("%j holds %s to read", (text) => {
    expect(readImport(text)).toBeNull();
  });

  it("reads a code, and says why a damaged one is none", () => {
    const code = encodeDesign(buildDesign("Ocean", colors(), "both", new Date("2026-01-01T00:00:00Z")));
    const read = readImport(code);
    expect(read?.ok && read.design.name).toBe("Ocean");
    expect(readImport("hello")).toEqual({ ok: false, error: DESIGN_ERRORS.notDesign });
  });
});

describe("the designer's counts", () => {
  it("counts the colours of both modes", () => {
    expect(colorCount(colors())).toBe(3);
    expect(colorCount({ light: {}, dark: {} })).toBe(0);
  });

  it.each<[number, string]>([
    [0, "Nothing customized yet — every color is inherited."],
    [1, "1 color customized. Light and dark mode are kept separate."],
    [4, "4 colors customized. Light and dark mode are kept separate."],
  ])("%i customized: %s", (n, text) => {
    expect(customizedText(n)).toBe(text);
  });

  it.each<[number, string]>([
    [0, "Nothing to export yet — every color in this selection is still inherited."],
    [1, "1 color will travel with this design. Colors left on “Default” aren't included, so they keep following whoever opens it."],
    [2, "2 colors will travel with this design. Colors left on “Default” aren't included, so they keep following whoever opens it."],
  ])("%i to export: %s", (n, text) => {
    expect(exportCountText(n)).toBe(text);
  });
});
