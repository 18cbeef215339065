// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { PIECE, drawInPieces, textPieces } from "./textPieces";

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
// The characters of a text as the engine counts them.
const characters = (s: string) => Array.from(graphemes.segment(s), (g) => g.segment);

describe("long texts cut into pieces", () => {
  it.each([
    ["2,000 letters under 8 marks each", ("e" + "\u0301".repeat(8)).repeat(800)],
    ["one unbroken word", "x".repeat(7_000)],
    ["a line of CR LF pairs", "\r\n".repeat(3_000)],
    ["letters outside the basic plane", "x" + "\u{1D400}".repeat(2_000)],
    ["emoji joined into families and given skin tones", "x" + "\u{1F468}\u{1F3FD}\u200D\u{1F469}\u200D\u{1F467}".repeat(300)],
    ["flags, two regional letters each", "x" + "\u{1F1EB}\u{1F1F7}\u{1F1E9}\u{1F1EA}".repeat(1_000)],
    ["Vietnamese, two or three marks on a letter", "Nguyê\u0303n Thi\u0323 Ba\u0301ch ".repeat(300)],
    ["Hangul in its parts", "\u1100\u1161\u11A8".repeat(2_000)],
    ["prose", "Kitchen, living room and 3 bedrooms. ".repeat(200)],
  ])("%s: pieces of at most the bound, joined the text, never inside a character", (_what, text) => {
    const pieces = textPieces(text);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join("")).toBe(text);
    for (const p of pieces) expect(p.length).toBeLessThanOrEqual(PIECE);
    // cutting adds no boundary between characters: the characters of the pieces are the text's
    expect(pieces.flatMap(characters)).toEqual(characters(text));
  });

  it("cuts prose after a blank", () => {
    const pieces = textPieces("Kitchen, living room and 3 bedrooms. ".repeat(500));
    for (const p of pieces.slice(0, -1)) expect(p.endsWith(" ")).toBe(true);
  });

  it("keeps a character longer than a piece whole", () => {
    const text = "a" + "\u0301".repeat(PIECE * 2) + "b".repeat(10);
    expect(textPieces(text)).toEqual(["a" + "\u0301".repeat(PIECE * 2), "b".repeat(10)]);
  });

  it("leaves a text of the bound as it is", () => {
    expect(textPieces("z".repeat(PIECE))).toEqual(["z".repeat(PIECE)]);
  });
});

// A small seeded generator: the same strings on every run.
function generator(seed: number) {
  let x = seed >>> 0 || 1;
  return (n: number) => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) % n;
  };
}

// Blanks of every kind, marks, joiners and the characters they join.
const UNITS = [
  "e", "x", "\u5B57", " ", " ", "\u3000", "\u2003", "\u00A0", "\n", "\t", "\r", "\r\n",
  "\u0301", "\u0301\u0302", "\u0903", "\u200D", "\uFE0F", "\u{1F468}", "\u{1F3FD}", "\u{1F469}\u200D\u{1F467}",
  "\u{1F1EB}\u{1F1F7}", "\u{1D400}", "\u1100\u1161\u11A8", "\uD83D", "\uDE00",
];

describe("pieces of generated texts", () => {
  const texts = Array.from({ length: 60 }, (_, k) => {
    const next = generator(k + 1);
    // a few texts lean on blanks followed by their marks
    const units = k % 3 === 0 ? [" ", " \u0301", " \u200D", "\u3000\u0301\u0301", "e", "\u0301"] : UNITS;
    let text = "";
    for (let i = 0, n = 500 + next(3_000); i < n; i++) text += units[next(units.length)];
    return text;
  });

  it.each([16, 40, 100, PIECE])("cut at most every %i units: joined they are the text, every blank keeps its marks and joiners", (size) => {
    for (const text of texts) {
      const pieces = textPieces(text, size);
      expect(pieces.join("")).toBe(text);
      expect(pieces.flatMap(characters)).toEqual(characters(text));
      let at = 0;
      for (const p of pieces.slice(0, -1)) {
        at += p.length;
        const before = text.charCodeAt(at - 1);
        // a cut after a blank that is not a line's control is never before a mark or a joiner
        if (before === 32 || before === 0x3000 || before === 0x2003) expect(/^[\p{M}\u200D]/u.test(text.slice(at)), JSON.stringify(text.slice(at - 2, at + 2))).toBe(false);
      }
    }
  });
});

describe("drawing a tree in pieces", () => {
  const frames = async (n: number) => {
    for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(() => r(null)));
  };

  it("draws a piece at once and the rest a piece a frame, ending with the same tree", async () => {
    const html = "<p>Gate <b>code</b> " + ("e" + "\u0301".repeat(8)).repeat(2_000) + '</p><p><a href="https://example.com/">x</a>' + "y".repeat(5_000) + "</p>";
    const source = document.createElement("template");
    source.innerHTML = html;
    const target = document.createElement("div");
    let done = false;
    drawInPieces(target, source.content.cloneNode(true) as DocumentFragment, PIECE, () => (done = true));
    expect(target.textContent!.length).toBeGreaterThan(0);
    expect(target.textContent!.length).toBeLessThanOrEqual(PIECE);
    await frames(3);
    expect(done).toBe(false);
    await frames(30);
    expect(done).toBe(true);
    expect(target.innerHTML).toBe(html);
    // every text node of a piece at most, cut between characters
    const walker = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = (n as Text).data;
      expect(t.length).toBeLessThanOrEqual(PIECE);
      expect(/^\p{M}/u.test(t)).toBe(false);
    }
  });

  it("stops when told", async () => {
    const source = document.createElement("template");
    source.innerHTML = "<p>" + "x".repeat(10 * PIECE) + "</p>";
    const target = document.createElement("div");
    const stop = drawInPieces(target, source.content);
    await frames(2);
    stop();
    const drawn = target.textContent!.length;
    await frames(5);
    expect(target.textContent!.length).toBe(drawn);
    expect(drawn).toBeLessThan(10 * PIECE);
  });
});
