// Every reader of chat message text over hostile 100 KB messages (goal: each shape under 50 ms).
// Prints one line per shape (read, and drawn as React elements for comparison) and the worst read. Run by hand from the repository: bench/web/run.sh
import { bench, describe } from "vitest";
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

// The median of a few runs: the machine may be busy with other work.
function medianMs(f: (text: string) => void, text: string, runs = 5): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    f(text);
    times.push(performance.now() - t0);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

describe("chat text readers", () => {
  bench("hostile 100 KB shapes", () => {
    let worst: [string, number] = ["", 0];
    console.log(`${"shape".padEnd(32)} ${"read".padStart(8)}    ${"drawn".padStart(8)}`);
    for (const [label, text] of shapes) {
      const ms = medianMs(readAll, text);
      const drawn = medianMs(draw, text);
      console.log(`${label.padEnd(32)} ${ms.toFixed(1).padStart(8)} ms ${drawn.toFixed(1).padStart(8)} ms`);
      if (ms > worst[1]) worst = [label, ms];
    }
    console.log(`worst read: ${worst[0]} ${worst[1].toFixed(1)} ms (goal: under 50 ms, ratio ${(worst[1] / 50).toFixed(2)})`);
  }, { iterations: 1, warmupIterations: 0 });
});
