// A long text from outside laid out in one go holds the page for as long as the engine takes on
// all of it: a few thousand letters each under a stack of marks already cost a few hundred
// milliseconds. Such a text is cut into pieces of at most PIECE code units, drawn one after the
// other a frame apart, so no single layout is longer than a piece's.
//
// A piece ends after a blank when one is near its end, otherwise at a boundary between two
// characters as the engine itself counts them (a letter stays with its marks, an emoji with its
// joiners and modifiers, a flag's two halves together): text nodes are shaped one by one, and a
// mark in the node after its letter would be drawn on its own. Joined, the pieces are the text.
import { wordPiecesAfter } from "./longWords";

export const PIECE = 1_000;

// The boundaries near a cut are found in a window this wide on each side: wider than any
// character left after its marks were bounded.
const AROUND = 128;
// The blanks a piece ends after (not the no-break ones, nor a CR that may have its LF after it).
const isBlank = (c: number) => c === 32 || c === 10 || c === 9 || c === 12 || c === 0x3000 || (c >= 0x2000 && c <= 0x200a && c !== 0x2007);

type Segmenter = { segment(text: string): Iterable<{ index: number }> };
let graphemes: Segmenter | null | undefined;
function segmenter(): Segmenter | null {
  if (graphemes === undefined) {
    const Ctor = (Intl as unknown as { Segmenter?: new (l?: string, o?: { granularity: string }) => Segmenter }).Segmenter;
    graphemes = Ctor ? new Ctor(undefined, { granularity: "grapheme" }) : null;
  }
  return graphemes;
}

// Without a segmenter: a cut before a code point that extends nothing and after none that joins.
const EXTENDS = /^[\p{M}\p{Grapheme_Extend}\u200D\u{1F3FB}-\u{1F3FF}\u{1F1E6}-\u{1F1FF}]/u;
function plainCut(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  if (c >= 0xdc00 && c <= 0xdfff) return false;
  if (text.charCodeAt(at - 1) === 0x200d) return false;
  return !EXTENDS.test(text.slice(at, at + 2));
}

// The last character boundary in (from, end], or -1 when the character at `end` began before `from`.
function boundaryBefore(text: string, from: number, end: number): number {
  // between two characters below the marks (a line's CR and LF aside) there is always one
  const c = text.charCodeAt(end), p = text.charCodeAt(end - 1);
  if (c < 0x300 && p < 0x300 && !(p === 13 && c === 10)) return end;
  const start = Math.max(from, end - AROUND);
  const seg = segmenter();
  if (seg) {
    let best = -1;
    for (const s of seg.segment(text.slice(start, Math.min(text.length, end + AROUND)))) {
      // the window's own start may fall inside a character
      if (s.index === 0) continue;
      const at = start + s.index;
      if (at > end) break;
      best = at;
    }
    return best;
  }
  for (let at = end; at > start; at--) if (plainCut(text, at)) return at;
  return -1;
}

// The end of the character that begins at `from` (one longer than a window: its marks were not bounded).
function characterEnd(text: string, from: number): number {
  const seg = segmenter();
  for (let width = 2 * AROUND; ; width *= 2) {
    const until = Math.min(text.length, from + width);
    if (seg) {
      for (const s of seg.segment(text.slice(from, until))) if (s.index > 0) return from + s.index;
    } else {
      for (let at = from + 1; at < until; at++) if (plainCut(text, at)) return at;
    }
    if (until === text.length) return until;
  }
}

// A blank other than a line's control characters is a letter like any other to the marks and the
// joiner after it: they belong to its character, and a cut after it would leave them on their own.
const blankEnds = (text: string, i: number) => {
  const c = text.charCodeAt(i);
  return c === 10 || c === 9 || c === 12 || text.charCodeAt(i + 1) < 0x300 || plainCut(text, i + 1);
};

// Where the piece that begins at `at` ends: after a blank in its last quarter (and the marks it
// carries, if any, left with it), else at the last character boundary within `size`, else (one
// character longer than that) after that character.
export function nextCut(text: string, at: number, size = PIECE): number {
  const end = at + size;
  if (end >= text.length) return text.length;
  for (let i = end - 1; i >= end - size / 4; i--) if (isBlank(text.charCodeAt(i)) && blankEnds(text, i)) return i + 1;
  const cut = boundaryBefore(text, at, end);
  return cut >= 0 ? cut : characterEnd(text, at);
}

export function textPieces(text: string, size = PIECE): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; ) {
    const cut = nextCut(text, at, size);
    out.push(text.slice(at, cut));
    at = cut;
  }
  return out.length > 0 ? out : [text];
}

// Every text node under `root` longer than a piece becomes its pieces, side by side.
export function splitLongTextNodes(root: Node, size = PIECE): void {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  const long: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if ((n as Text).data.length > size) long.push(n as Text);
  for (const t of long) t.replaceWith(...textPieces(t.data, size));
}

// Draws the nodes of `source` into `target` in their order: the first piece's worth at once, then
// one piece's worth a frame. Answers a function that stops the drawing.
export function drawInPieces(target: Node, source: DocumentFragment, size = PIECE, onDone?: () => void): () => void {
  splitLongTextNodes(source, size);
  const nodes: Node[] = [];
  const walker = (target.ownerDocument ?? (target as Document)).createTreeWalker(source, 0xffffffff);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  // each drawn element by the one it copies
  const drawn = new Map<Node, Node>([[source, target]]);
  let next = 0;
  let frame = 0;
  const step = () => {
    let budget = size;
    for (let first = true; next < nodes.length; first = false) {
      const n = nodes[next];
      const cost = n.nodeType === 3 ? (n as Text).data.length : 1;
      // a text that does not fit waits for the next frame, unless it is the frame's first
      if (cost > budget && !first) break;
      next++;
      const copy = n.cloneNode(false);
      drawn.get(n.parentNode!)!.appendChild(copy);
      if (n.nodeType === 1) drawn.set(n, copy);
      budget -= cost;
    }
    if (next < nodes.length) frame = requestAnimationFrame(step);
    else onDone?.();
  };
  step();
  return () => cancelAnimationFrame(frame);
}

// Draws a plain text into `target` a piece a frame as drawInPieces does, each long word given its
// break opportunities; the pieces are cut as they are drawn, so a text of megabytes costs nothing
// before its first piece shows.
export function drawTextInPieces(target: Node, text: string, size = PIECE, onDone?: () => void): () => void {
  const doc = target.ownerDocument ?? (target as Document);
  let at = 0;
  let carried = 0;
  let frame = 0;
  const step = () => {
    const cut = nextCut(text, at, size);
    const r = wordPiecesAfter(text.slice(at, cut), carried);
    carried = r.carried;
    at = cut;
    const out = doc.createDocumentFragment();
    r.pieces.forEach((p, i) => {
      if (i > 0) out.appendChild(doc.createElement("wbr"));
      if (p) out.appendChild(doc.createTextNode(p));
    });
    target.appendChild(out);
    if (at < text.length) frame = requestAnimationFrame(step);
    else onDone?.();
  };
  step();
  return () => cancelAnimationFrame(frame);
}
