// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { MARK_RUN_LIMIT, boundMarks, boundMarksAfter, boundMarksInTree, outsideAnswer, parseOutsideJson } from "./markRuns";

const codePoints = (s: string) => [...s].length;
// The longest run of characters matching `re` in `s`, in code points.
function longestRun(s: string, re = /[\p{M}\u200D]/u): number {
  let best = 0;
  let n = 0;
  for (const ch of s) {
    n = re.test(ch) ? n + 1 : 0;
    best = Math.max(best, n);
  }
  return best;
}

describe("runs of combining marks", () => {
  it.each([
    ["acute accents", "\u0301"],
    ["extended diacritics", "\u1AB0"],
    ["diacritics supplement", "\u1DC0"],
    ["marks for symbols", "\u20D0"],
    ["half marks", "\uFE20"],
    ["enclosing marks", "\u20DD"],
    ["Devanagari signs", "\u093F"],
    ["Hebrew points", "\u05B0"],
    ["Arabic marks", "\u064B"],
    ["Thai vowel marks", "\u0E34"],
    ["marks outside the basic plane", "\u{1D167}"],
    ["variation selectors", "\uFE0F"],
    ["zero-width joiners between marks", "\u0301\u200D"],
  ])("a run of %s is cut to the bound, the letters around it kept", (_what, mark) => {
    const text = "x" + mark.repeat(10_000) + "y";
    const out = boundMarks(text);
    expect(out.startsWith("x")).toBe(true);
    expect(out.endsWith("y")).toBe(true);
    expect(codePoints(out)).toBe(MARK_RUN_LIMIT + 2);
    expect(longestRun(out, /\p{M}|\u200D/u)).toBe(MARK_RUN_LIMIT);
  });

  it.each([
    ["plain text", "Kitchen, living room and 3 bedrooms"],
    ["accented names", "Zoë Brontë, José Nuñez, Việt Nam"],
    ["a Devanagari word", "हिन्दी"],
    ["a Thai word", "ภาษาไทย"],
    ["emoji with skin tone and joiners", "👩🏽‍💻 👨‍👩‍👧‍👦 🏴󠁧󠁢󠁳󠁣󠁴󠁿"],
    ["exactly the bound", "a" + "\u0301".repeat(MARK_RUN_LIMIT)],
    ["Vietnamese", "Tiếng Việt có dấu: Nguyễn, Phượng, Hồ Chí Minh"],
    ["an emoji tag sequence (the longest run of real text)", "\u{1F3F4}\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}"],
    ["many short runs up to the bound", ("e" + "\u0301\u0308".repeat(MARK_RUN_LIMIT / 2)).repeat(2_000)],
    ["a run at the very start", "\u0301".repeat(MARK_RUN_LIMIT) + "a"],
  ])("%s is kept as it is", (_what, text) => {
    expect(boundMarks(text)).toBe(text);
  });

  it("each run is bounded on its own, whatever base it sits on", () => {
    const text = ["a", "\u0301".repeat(40), " b", "\u20D0".repeat(40), "\n", "\u0301".repeat(40)].join("");
    const out = boundMarks(text);
    const m = MARK_RUN_LIMIT;
    expect(out).toBe(["a", "\u0301".repeat(m), " b", "\u20D0".repeat(m), "\n", "\u0301".repeat(m)].join(""));
  });

  it("many short runs over the bound are each cut to it", () => {
    const out = boundMarks(("e" + "\u0301".repeat(50)).repeat(2_000));
    expect(out).toBe(("e" + "\u0301".repeat(MARK_RUN_LIMIT)).repeat(2_000));
  });

  it("a cut never splits a surrogate pair", () => {
    const out = boundMarks("a" + "\u{1D167}".repeat(100));
    expect(out).toBe("a" + "\u{1D167}".repeat(MARK_RUN_LIMIT));
    expect(out.length).toBe(1 + 2 * MARK_RUN_LIMIT);
  });

  it("bounds millions of marks in one pass", () => {
    const out = boundMarks("a" + "\u0301".repeat(2_600_000));
    expect(out.length).toBe(1 + MARK_RUN_LIMIT);
  });

  it.each([
    ["continues a run the piece before ended in", ["a" + "\u0301".repeat(5), "\u0301".repeat(5) + "b"], ["a" + "\u0301".repeat(5), "\u0301".repeat(MARK_RUN_LIMIT - 5) + "b"]],
    ["drops a piece of marks only once the run is full", ["a" + "\u0301".repeat(MARK_RUN_LIMIT), "\u0301".repeat(5), "\u0301".repeat(5) + "c"], ["a" + "\u0301".repeat(MARK_RUN_LIMIT), "", "c"]],
    ["starts afresh after a letter", ["a" + "\u0301".repeat(MARK_RUN_LIMIT), "b" + "\u0301".repeat(MARK_RUN_LIMIT)], ["a" + "\u0301".repeat(MARK_RUN_LIMIT), "b" + "\u0301".repeat(MARK_RUN_LIMIT)]],
    ["bounds a piece's own inner runs", ["a", "b" + "\u0301".repeat(40) + "c"], ["a", "b" + "\u0301".repeat(MARK_RUN_LIMIT) + "c"]],
  ])("pieces laid out in a row: %s", (_what, pieces, expected) => {
    let carried = 0;
    const out = pieces.map((p) => {
      const r = boundMarksAfter(p, carried);
      carried = r.carried;
      return r.text;
    });
    expect(out).toEqual(expected);
  });

  it("bounds a run split across the text nodes of a document", () => {
    const doc = new DOMParser().parseFromString(
      "<div>a" + "<b>\u0301\u0301\u0301\u0301\u0301</b>".repeat(300) + " next</div>",
      "text/html",
    );
    boundMarksInTree(doc.body);
    const text = doc.body.textContent ?? "";
    expect(text).toBe("a" + "\u0301".repeat(MARK_RUN_LIMIT) + " next");
  });

  it("bounds every string of an answer and only the strings", () => {
    const long = "a" + "\u0301".repeat(500);
    const json = JSON.stringify([{ id: "e1", summary: long, location: long, tags: [long], n: 3, nested: { description: long } }]);
    const short = "a" + "\u0301".repeat(MARK_RUN_LIMIT);
    const want = [{ id: "e1", summary: short, location: short, tags: [short], n: 3, nested: { description: short } }];
    expect(parseOutsideJson(json)).toEqual(want);
    expect(outsideAnswer(json)).toEqual(want);
    expect(outsideAnswer(JSON.parse(json))).toEqual(want);
    expect(parseOutsideJson(JSON.stringify(long).replace(/\u0301/g, "\\u0301"))).toBe(short);
    expect(() => parseOutsideJson("{not json")).toThrow();
  });
});
