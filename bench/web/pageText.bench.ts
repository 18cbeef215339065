// The page's readers of descriptions and service answers over the hostile shapes at 500 KB (and
// answers of 100,000 records), each beside the same reader over plain text of the same length:
// the ratio says what the shape costs beyond its length. Run by hand from the repository:
// bench/web/run.sh (the window's own figures: ctest -R e2e.page_timer --verbose).
import { bench, describe } from "vitest";
import { loadavg } from "node:os";
import { HOSTILE_TEXTS, conversationsAnswer, messagesAnswer } from "../../web/src/test/hostileTexts";
import { parseEventDetails, parsePhotogNotes } from "../../web/src/shared/eventDescription";
import { moreReadable, readableStart } from "../../web/src/calendar/descriptionHtml";
import { textPieces } from "../../web/src/shared/textPieces";
import { wordPieces } from "../../web/src/shared/longWords";
import { parseOutsideJson } from "../../web/src/shared/markRuns";

const SIZE = 500_000;

// What an event's opening and "Show all" read of a description.
function readDescription(text: string): void {
  parseEventDetails(text);
  parsePhotogNotes(text);
  let r = readableStart(text);
  while (!r.done) r = moreReadable(r);
  textPieces(text);
  wordPieces(text);
}

function median(f: () => void, runs = 5): number {
  const all: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    f();
    all.push(performance.now() - t0);
  }
  return all.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

const ms = (v: number) => v.toFixed(1).padStart(9) + " ms";

describe("page texts", () => {
  bench("hostile 500 KB descriptions and 100,000-record answers", () => {
    console.log(`Node ${process.version}, load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
    const plain = "lorem ipsum ".repeat(SIZE / 12);
    const base = median(() => readDescription(plain));
    console.log(`${"shape".padEnd(40)} ${"ours".padStart(12)} ${"plain text".padStart(12)}  ratio`);
    for (const [name, make] of Object.entries(HOSTILE_TEXTS)) {
      const ours = median(() => readDescription(make(SIZE)));
      console.log(`${name.padEnd(40)} ${ms(ours)} ${ms(base)}  ${(ours / base).toFixed(2)}`);
    }
    for (const [name, answer] of [["100,000 conversations", conversationsAnswer(100_000)], ["100,000 messages", messagesAnswer(100_000)]] as const) {
      const text = JSON.stringify(answer);
      const ours = median(() => parseOutsideJson(text));
      const engine = median(() => JSON.parse(text));
      console.log(`${(name + " (JSON.parse beside)").padEnd(40)} ${ms(ours)} ${ms(engine)}  ${(ours / engine).toFixed(2)}`);
    }
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 });
});
