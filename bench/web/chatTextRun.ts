// Every reader of chat message text over hostile 100 KB messages (goal: each shape under 50 ms),
// shared by the runs in Node (chatText.bench.ts) and in the page's engine (chatText.jsc.ts).
import { extractUrls, searchSnippet } from "../../web/src/sync/chatText";
import { highlightTerms, parseBlocks, parseInline, renderInline } from "../../web/src/sync/chatMarkup";
import { mentionQueryAt, mentionedEmails, mentionsEveryone } from "../../web/src/sync/threadLogic";

const SIZE = 100_000;
const fill = (unit: string, head = "") => head + unit.repeat(Math.ceil((SIZE - head.length) / unit.length)).slice(0, SIZE - head.length);
const LINK = "https://example.com/a";

const shapes: [string, string][] = [
  ['link then ")"', fill(")", LINK)],
  ['")"', fill(")")],
  ['link then "("', fill("(", LINK)],
  ['"("', fill("(")],
  ['"*"', fill("*")],
  ['"*a " (no closers)', fill("*a ")],
  ['"_"', fill("_")],
  ['"_a" (no closers)', fill("_a")],
  ['"~"', fill("~")],
  ['"+"', fill("+")],
  ['"`"', fill("`")],
  ['"`a" (no closers)', fill("`a")],
  ['"["', fill("[")],
  ['"[a](" (no closers)', fill("[a](")],
  ['"[a](http://x" (no closers)', fill("[a](http://x")],
  ['"[a](" then link', fill(")", "[a](" + LINK)],
  ['"@"', fill("@")],
  ['"@Ann" mentions', fill("@Ann ")],
  ['"```" fences', fill("```")],
  ['"```" unclosed', fill("x", "```")],
  ['"```a" lines', fill("```a\n")],
  ['"> " quotes', fill("> ")],
  ['"> x" quote lines', fill("> x\n")],
  ['"- " bullets', fill("- ")],
  ["spaces", fill(" ")],
  ["line breaks", fill("\n")],
  ["short lines", fill("a\n")],
  ["digits", fill("1")],
  ["many links", fill(LINK + " ")],
  ["links back to back", fill("http://")],
  ["every marker", fill("*_~`[@(+>)]")],
  ["plain words", fill("lorem ipsum ")],
];

// A directory's worth of names to match mentions against.
const names = Array.from({ length: 500 }, (_, i) => `Person${i} Name${i % 37}`).concat(["Ann"]);
const terms = ["ann", ")", "*"];

// The readers: blocks, markup, links, search snippets and mentions.
function readAll(text: string): void {
  for (const b of parseBlocks(text)) if ("text" in b) parseInline(b.text, names);
  extractUrls(text);
  highlightTerms(searchSnippet(text, terms), terms);
  mentionsEveryone(text);
  mentionedEmails(text, [{ email: "ann@example.com", label: "Ann" }]);
  mentionQueryAt(text, text.length);
}

// Drawn as the composer's preview draws it: React elements, one per piece of markup.
function draw(text: string): void {
  renderInline(text, names, true);
}

// The fastest and the median of a few runs: the machine may be busy with other work, which only
// ever adds time.
function times(now: () => number, f: (text: string) => void, text: string, runs = 7): { min: number; median: number } {
  const all: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    f(text);
    all.push(now() - t0);
  }
  all.sort((a, b) => a - b);
  return { min: all[0], median: all[Math.floor(runs / 2)] };
}

const ms = (v: number) => v.toFixed(1).padStart(8) + " ms";

// Prints one line per shape (read; drawn as React elements for comparison) and the worst read.
export function runChatBench(engine: string, load: string, now: () => number, print: (line: string) => void): void {
  let worstMin: [string, number] = ["", 0];
  let worstMedian: [string, number] = ["", 0];
  print(`${engine}, load average ${load}`);
  print(`${"shape".padEnd(32)} ${"read min".padStart(11)} ${"read median".padStart(11)} ${"drawn median".padStart(12)}`);
  for (const [label, text] of shapes) {
    const read = times(now, readAll, text);
    const drawn = times(now, draw, text, 3);
    print(`${label.padEnd(32)} ${ms(read.min)} ${ms(read.median)}  ${ms(drawn.median)}`);
    if (read.min > worstMin[1]) worstMin = [label, read.min];
    if (read.median > worstMedian[1]) worstMedian = [label, read.median];
  }
  print(`worst read, fastest run: ${worstMin[0]} ${worstMin[1].toFixed(1)} ms (goal: under 50 ms, ratio ${(worstMin[1] / 50).toFixed(2)})`);
  print(`worst read, median run:  ${worstMedian[0]} ${worstMedian[1].toFixed(1)} ms (ratio to the goal ${(worstMedian[1] / 50).toFixed(2)})`);
}
