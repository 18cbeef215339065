// The web engine lays out a word wider than its line by measuring it again for every place it
// could be cut, so one unbroken word of tens of thousands of letters (or of letters under marks)
// holds the page for seconds. A text from outside gets a break opportunity every WORD_PIECE
// letters of such a word: a <wbr>, which adds no character to the text, placed before a letter,
// never between a letter and its marks.
export const WORD_PIECE = 64;

const EXTENDER = /[\p{M}\p{Grapheme_Extend}\u200D]/u;
// The blanks a line may break at; the no-break spaces (U+00A0, U+2007, U+202F) are not among them.
const BREAKS = " \\t\\n\\f\\r\\u1680\\u2000-\\u2006\\u2008-\\u200B\\u205F\\u3000";
const BREAK = new RegExp(`[${BREAKS}]`, "u");

function isSpace(c: number, ch: string): boolean {
  if (c < 0x80) return c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
  return BREAK.test(ch);
}
// Marks and the other extenders all lie at U+0300 and above.
const isExtender = (c: number, ch: string) => c >= 0x300 && EXTENDER.test(ch);

// The pieces of `text` with a break opportunity between each two, when the text before it ended
// in a word of `carried` letters; a first piece "" asks for one before the text. Joined, the
// pieces give the text back.
export function wordPiecesAfter(text: string, carried: number): { pieces: string[]; carried: number } {
  const pieces: string[] = [];
  let start = 0;
  let letters = carried;
  for (let i = 0; i < text.length; ) {
    const c = text.codePointAt(i) ?? 0;
    const size = c > 0xffff ? 2 : 1;
    const ch = c < 0x80 ? "" : text.slice(i, i + size);
    if (isSpace(c, ch)) letters = 0;
    else if (!isExtender(c, ch)) {
      if (letters >= WORD_PIECE) {
        pieces.push(text.slice(start, i));
        start = i;
        letters = 0;
      }
      letters++;
    }
    i += size;
  }
  pieces.push(text.slice(start));
  return { pieces, carried: letters };
}

// The quick test: no word of more than WORD_PIECE code units, nothing to do.
const LONG_WORD = new RegExp(`[^${BREAKS}]{${WORD_PIECE + 1}}`, "u");
export const hasLongWord = (text: string) => LONG_WORD.test(text);

export function wordPieces(text: string): string[] {
  return hasLongWord(text) ? wordPiecesAfter(text, 0).pieces : [text];
}

// Fills `parent` with the text, a <wbr> at each break opportunity.
export function appendBreakable(parent: Node, text: string): void {
  const doc = parent.ownerDocument ?? (parent as Document);
  const pieces = wordPieces(text);
  const out = doc.createDocumentFragment();
  pieces.forEach((p, i) => {
    if (i > 0) out.appendChild(doc.createElement("wbr"));
    if (p) out.appendChild(doc.createTextNode(p));
  });
  parent.appendChild(out);
}

// Gives every long word of the text under `root` its break opportunities; a word carried on across
// the text nodes' borders (inline markup inside a word does not end it) counts as one, and so does
// one the tree before this one ended in with `carried` letters. Answers the letters this one ends in.
export function breakLongWordsInTree(root: Node, carried = 0): number {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n as Text);
  for (const t of texts) {
    const value = t.data;
    if (carried === 0 && !hasLongWord(value)) {
      // a word can still end this node and go on in the next
      let k = value.length;
      while (k > 0 && !isSpace(value.charCodeAt(k - 1), value[k - 1])) k--;
      carried = value.length - k;
      continue;
    }
    const r = wordPiecesAfter(value, carried);
    carried = r.carried;
    if (r.pieces.length === 1) continue;
    const out = doc.createDocumentFragment();
    r.pieces.forEach((p, i) => {
      if (i > 0) out.appendChild(doc.createElement("wbr"));
      if (p) out.appendChild(doc.createTextNode(p));
    });
    t.replaceWith(out);
  }
  return carried;
}
