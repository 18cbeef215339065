// Texts from outside can be megabytes without a blank. Laying such a text out in one block can hold
// the page for minutes, so a screen lays out a bounded start and offers the rest as plain text in
// blocks that are made a few at a time and laid out a piece at a time as they scroll into view.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { appendBreakable, wordPieces } from "./longWords";
import { PIECE, drawTextInPieces, nextCut, textPieces } from "./textPieces";

export const LAID_OUT_AT_ONCE = 100_000;
// A chat message is one row of a list that measures its rows as they draw: a smaller start keeps
// the row a few screens tall and its first layout short.
export const CHAT_LAID_OUT_AT_ONCE = 10_000;
export const BLOCK = 20_000;

// A title in a list (a card, a day's entries) shows two lines or so: a start of this many characters
// draws the same, and a title of megabytes is never laid out whole there.
export const LISTED_TITLE = 1_000;

export const isLongText = (text: string, limit = LAID_OUT_AT_ONCE) => text.length > limit;

// The start of a long text up to the bound, never splitting a surrogate pair.
export function textStart(text: string, limit = LAID_OUT_AT_ONCE): string {
  if (text.length <= limit) return text;
  const c = text.charCodeAt(limit - 1);
  return text.slice(0, c >= 0xd800 && c <= 0xdbff ? limit - 1 : limit);
}

// Where the block of about BLOCK characters that begins at `at` ends: after a line break when one is
// near, else as pieces are cut (never inside a character). Only the block itself is read.
export function blockEnd(text: string, at: number, size = BLOCK): number {
  const end = Math.min(text.length, at + size);
  if (end === text.length) return end;
  // only the block's second half is searched: a text of megabytes may hold no line break at all
  let nl = end - 1;
  while (nl >= at + size / 2 && text.charCodeAt(nl) !== 10) nl--;
  return nl >= at + size / 2 ? nl + 1 : nextCut(text, at, size);
}

// The text's blocks; joined they give the text back.
export function textBlocks(text: string, size = BLOCK): string[] {
  return moreBlocks(text, { blocks: [], at: 0 }, Infinity, size).blocks;
}

// The blocks cut so far of a text and where the next one begins.
export interface CutBlocks {
  blocks: string[];
  at: number;
}

// `count` more blocks after those cut so far (fewer at the text's end).
export function moreBlocks(text: string, cut: CutBlocks, count: number, size = BLOCK): CutBlocks {
  const blocks = cut.blocks.slice();
  let at = cut.at;
  for (let i = 0; i < count && at < text.length; i++) {
    const end = blockEnd(text, at, size);
    blocks.push(text.slice(at, end));
    at = end;
  }
  return { blocks, at };
}

// A block is laid out as its pieces show, each on its own: a piece is never longer than one drawn in
// a frame. Until then a piece is taken to be as tall as a piece of plain letters.
const PIECE_STYLE = "white-space:pre-wrap;overflow-wrap:anywhere;content-visibility:auto;contain-intrinsic-size:auto 600px";

// One block, its pieces and their long words' break opportunities built as nodes (thousands of them).
function Block({ text }: { text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.replaceChildren();
    for (const piece of textPieces(text)) {
      const div = document.createElement("div");
      div.style.cssText = PIECE_STYLE;
      appendBreakable(div, piece);
      el.appendChild(div);
    }
  }, [text]);
  return <div ref={ref} />;
}

// Megabytes of blocks made at once hold the page too: the first comes at once, the rest one a
// step, each step after the page had its turn. A block is a few screens already: three of one CJK
// letter or of letters under marks made and laid out in one step held the page a quarter second.
const FIRST_BLOCKS = 1;
const BLOCKS_A_STEP = 1;

// Blocks read so far and whether the text is read to its end.
export interface BlocksRead {
  blocks: string[];
  done: boolean;
}

// Blocks drawn as they are read: `first` at once, then `more` of what was read, a step at a time.
export function BlocksAsRead<R extends BlocksRead>({ first, more, className, style }: { first: R; more: (read: R) => R; className?: string; style?: CSSProperties }) {
  const [drawn, setDrawn] = useState<{ of: R; read: R }>({ of: first, read: first });
  const read = drawn.of === first ? drawn.read : first;
  useEffect(() => {
    if (read.done) return;
    const t = setTimeout(() => setDrawn({ of: first, read: more(read) }), 0);
    return () => clearTimeout(t);
  }, [first, more, read]);
  return (
    <div className={className} style={style}>
      {read.blocks.map((b, i) => (
        <Block key={i} text={b} />
      ))}
    </div>
  );
}

type TextRead = CutBlocks & BlocksRead;
const readText = (text: string, cut: CutBlocks, count: number): TextRead => {
  const next = moreBlocks(text, cut, count);
  return { ...next, done: next.at >= text.length };
};

// The blocks are cut as they are made too: the text is read as far as the blocks drawn, so a click
// that shows megabytes reads the first few blocks' worth of them.
export function PlainTextBlocks({ text, className, style }: { text: string; className?: string; style?: CSSProperties }) {
  const first = useMemo(() => readText(text, { blocks: [], at: 0 }, FIRST_BLOCKS), [text]);
  const more = useCallback((read: TextRead) => readText(text, read, BLOCKS_A_STEP), [text]);
  return <BlocksAsRead first={first} more={more} className={className} style={style} />;
}

export const longTextNote = (text: string, limit = LAID_OUT_AT_ONCE) =>
  `Showing the first ${limit.toLocaleString("en-US")} of ${text.length.toLocaleString("en-US")} characters.`;

// A text for React children, its long words given break opportunities.
export function breakableText(text: string, key: string): ReactNode {
  const pieces = wordPieces(text);
  if (pieces.length === 1) return text;
  return pieces.flatMap((p, i) => (i === 0 ? [p] : [<wbr key={`${key}-w${i}`} />, p]));
}

// A text on one line or a few (a title, a name) as a span: a short one as it is, its long words
// given break opportunities; a longer one drawn a piece a frame, so a title of megabytes shows its
// start at once and never holds the page.
export function TextInPieces({ text, className, style }: { text: string; className?: string; style?: CSSProperties }) {
  const ref = useRef<HTMLSpanElement>(null);
  const long = text.length > PIECE;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !long) return;
    el.replaceChildren();
    return drawTextInPieces(el, text);
  }, [text, long]);
  // drawn by React or by the pieces, never both: a change between the two is a new span
  return long ? <span key="pieces" ref={ref} className={className} style={style} /> : (
    <span key="text" className={className} style={style}>{breakableText(text, "t")}</span>
  );
}

// How much of a text drawn by React is drawn so far: the first piece at once, one more a frame,
// each cut where a piece may end. The text is drawn again from its start when it changes.
export function useDrawnLength(text: string): number {
  const [drawn, setDrawn] = useState<{ of: string; length: number }>(() => ({ of: text, length: nextCut(text, 0) }));
  const length = drawn.of === text ? drawn.length : nextCut(text, 0);
  useEffect(() => {
    if (length >= text.length) return;
    const frame = requestAnimationFrame(() => setDrawn({ of: text, length: nextCut(text, length) }));
    return () => cancelAnimationFrame(frame);
  }, [text, length]);
  return length;
}
