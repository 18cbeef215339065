// Texts from outside can be megabytes without a blank. Laying such a text out in one block can hold
// the page for minutes, so a screen lays out a bounded start and offers the rest as plain text in
// blocks that are laid out only as they scroll into view.
import { useMemo, type CSSProperties } from "react";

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

export function PlainTextBlocks({ text, className, style }: { text: string; className?: string; style?: CSSProperties }) {
  const blocks = useMemo(() => textBlocks(text), [text]);
  return (
    <div className={className} style={style}>
      {blocks.map((b, i) => (
        <div key={i} style={BLOCK_STYLE}>{b}</div>
      ))}
    </div>
  );
}

export const longTextNote = (text: string, limit = LAID_OUT_AT_ONCE) =>
  `Showing the first ${limit.toLocaleString("en-US")} of ${text.length.toLocaleString("en-US")} characters.`;
