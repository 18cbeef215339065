// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { WORD_PIECE, appendBreakable, breakLongWordsInTree, wordPieces } from "./longWords";

const MARK = /[\p{M}\u200D]/u;
// Letters (code points that are not marks) of a piece.
const letters = (s: string) => [...s].filter((c) => !MARK.test(c)).length;

describe("break opportunities in long words", () => {
  it.each([
    ["one unbroken word of 62,000 letters", "x".repeat(62_000)],
    ["2,000 letters under 8 marks each", ("e" + "\u0301".repeat(8)).repeat(2_000)],
    ["letters outside the basic plane", "\u{1D400}".repeat(500)],
    ["a long word between short ones", "Gate code " + "ab".repeat(300) + " at the back"],
    ["a long word after a joiner", "\u200D" + "y".repeat(200)],
    ["letters joined by no-break spaces, where no line may break", "a\u00A0".repeat(200)],
  ])("%s: pieces of at most the bound, cut only before a letter", (_what, text) => {
    const pieces = wordPieces(text);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join("")).toBe(text);
    for (const p of pieces.slice(1)) {
      expect(MARK.test([...p][0])).toBe(false); // never between a letter and its marks
      expect(p.charCodeAt(0) >= 0xdc00 && p.charCodeAt(0) <= 0xdfff).toBe(false); // nor inside a pair
    }
    for (const p of pieces) for (const word of p.split(/\s/u)) expect(letters(word)).toBeLessThanOrEqual(WORD_PIECE);
  });

  it.each([
    ["plain prose", "Kitchen, living room and 3 bedrooms ".repeat(2_000)],
    ["a word of exactly the bound", "z".repeat(WORD_PIECE)],
    ["a word of the bound under marks", ("a" + "\u0301".repeat(8)).repeat(WORD_PIECE)],
    ["a long address with blanks", "https://example.com/a path/with blanks ".repeat(100)],
  ])("%s is left as one piece", (_what, text) => {
    expect(wordPieces(text)).toEqual([text]);
  });

  it("draws the pieces with a <wbr> between them and the text unchanged", () => {
    const text = "a " + "x".repeat(3 * WORD_PIECE + 1) + " b";
    const div = document.createElement("div");
    appendBreakable(div, text);
    expect(div.textContent).toBe(text);
    expect(div.querySelectorAll("wbr").length).toBe(3);
  });

  it("counts a word carried on across the text nodes of a tree", () => {
    const doc = new DOMParser().parseFromString(
      "<div>short words <b>" + "a".repeat(40) + "</b>" + "<i>bb</i>".repeat(100) + " end</div>",
      "text/html",
    );
    const before = doc.body.textContent;
    breakLongWordsInTree(doc.body);
    expect(doc.body.textContent).toBe(before);
    // 240 letters in one word: a break after each 64
    expect(doc.body.querySelectorAll("wbr").length).toBe(3);
    // no run of letters between breaks (or blanks) is longer than the bound
    let run = 0;
    let longest = 0;
    const walker = doc.createTreeWalker(doc.body, 1 | 4);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.nodeName === "WBR") run = 0;
      else if (n.nodeType === 3) {
        for (const ch of n.nodeValue ?? "") {
          run = /\s/.test(ch) ? 0 : run + 1;
          longest = Math.max(longest, run);
        }
      }
    }
    expect(longest).toBeLessThanOrEqual(WORD_PIECE);
  });
});
