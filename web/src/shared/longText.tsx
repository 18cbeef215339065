// Texts from outside can be megabytes without a blank. Laying such a text out in one block can hold
// the page for minutes, so a screen lays out a bounded start and offers the rest as plain text in
// blocks that are made a few at a time and laid out only as they scroll into view.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { appendBreakable, wordPieces } from "./longWords";

export const LAID_OUT_AT_ONCE = 100_000;
// A chat message is one row of a list that measures its rows as they draw: a smaller start keeps
// the row a few screens tall and its first layout short.
export const CHAT_LAID_OUT_AT_ONCE = 10_000;
const BLOCK = 20_000;

export const isLongText = (text: string, limit = LAID_OUT_AT_ONCE) => text.length > limit;

// The start of a long text up to the bound, never splitting a surrogate pair.
export function textStart(text: string, limit = LAID_OUT_AT_ONCE): string {
  if (text.length <= limit) return text;
  const c = text.charCodeAt(limit - 1);
  return text.slice(0, c >= 0xd800 && c <= 0xdbff ? limit - 1 : limit);
}

// Blocks of about BLOCK characters, cut after a line break when one is near, and never inside a
// surrogate pair; joined they give the text back.
export function textBlocks(text: string, size = BLOCK): string[] {
  const out: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    if (end < text.length) {
      const nl = text.lastIndexOf("\n", end - 1);
      if (nl >= at + size / 2) end = nl + 1;
      else {
        const c = text.charCodeAt(end - 1);
        if (c >= 0xd800 && c <= 0xdbff) end--;
      }
    }
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

const BLOCK_STYLE: CSSProperties = { whiteSpace: "pre-wrap", overflowWrap: "anywhere", contentVisibility: "auto", containIntrinsicSize: "auto 3000px" };

// One block, its long words given break opportunities (built as nodes: thousands of them).
function Block({ text }: { text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.replaceChildren();
    appendBreakable(el, text);
  }, [text]);
  return <div ref={ref} style={BLOCK_STYLE} />;
}

// Megabytes of blocks made at once hold the page too: the first few come at once, the rest a few
// at a time, each step after the page had its turn.
const FIRST_BLOCKS = 3;
const BLOCKS_A_STEP = 3;

export function PlainTextBlocks({ text, className, style }: { text: string; className?: string; style?: CSSProperties }) {
  const blocks = useMemo(() => textBlocks(text), [text]);
  const [drawn, setDrawn] = useState<{ of: string[]; count: number }>({ of: blocks, count: FIRST_BLOCKS });
  const count = drawn.of === blocks ? drawn.count : FIRST_BLOCKS;
  useEffect(() => {
    if (count >= blocks.length) return;
    const t = setTimeout(() => setDrawn({ of: blocks, count: count + BLOCKS_A_STEP }), 0);
    return () => clearTimeout(t);
  }, [blocks, count]);
  return (
    <div className={className} style={style}>
      {blocks.slice(0, count).map((b, i) => (
        <Block key={i} text={b} />
      ))}
    </div>
  );
}

export const longTextNote = (text: string, limit = LAID_OUT_AT_ONCE) =>
  `Showing the first ${limit.toLocaleString("en-US")} of ${text.length.toLocaleString("en-US")} characters.`;

// A text for React children, its long words given break opportunities.
export function breakableText(text: string, key: string): ReactNode {
  const pieces = wordPieces(text);
  if (pieces.length === 1) return text;
  return pieces.flatMap((p, i) => (i === 0 ? [p] : [<wbr key={`${key}-w${i}`} />, p]));
}
