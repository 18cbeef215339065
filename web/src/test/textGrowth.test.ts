// The readers of outside texts and answers do work in proportion to what they read: each reads
// every hostile shape once at ten times a size and ten times at the size, and the one long read
// may not cost much more than the ten short ones. A reader whose work grows with the square of
// its input costs ten times more there; a linear one about as much, a little more on a busy
// machine (a long read's memory is slower to reach), so a pair of reads is asked a few times.
import { describe, expect, it } from "vitest";
import { HOSTILE_TEXTS, conversationsAnswer, messagesAnswer } from "./hostileTexts";
import { billingWindow, notesStateOf, parseEventDetails, parsePhotogNotes, readProcessingInstructions, writeProcessingInstructions } from "../shared/eventDescription";
import { moreReadable, readableStart } from "../calendar/descriptionHtml";
import { textPieces } from "../shared/textPieces";
import { wordPieces } from "../shared/longWords";
import { boundMarks, parseOutsideJson } from "../shared/markRuns";
import { textBlocks } from "../shared/longText";
import { displayName, initialsOf, participantsLabel } from "../sync/chatText";
import { estimateShootRevenue } from "../shared/shootRevenue";
import { parseShootCounts } from "../shared/uploadTracker/shootCounts";

const SIZE = 30_000;
const GROWTH = 5;
const TRIES = 4;

// The least of a few runs (a collection or a compile may fall in any one of them).
function cost(work: () => void): number {
  let best = Infinity;
  for (let t = 0; t < 3; t++) {
    const start = performance.now();
    work();
    best = Math.min(best, performance.now() - start);
  }
  return best;
}

function growsLinearly(read: (text: string) => unknown, make: (n: number) => string) {
  const short = make(SIZE), long = make(10 * SIZE);
  read(short);
  let seen = "";
  for (let t = 0; t < TRIES; t++) {
    const tenShort = cost(() => {
      for (let i = 0; i < 10; i++) read(short);
    });
    const oneLong = cost(() => read(long));
    // a ms more: a read of the short text may take less than the clock's step
    if (oneLong < GROWTH * tenShort + 2) return;
    seen += ` ${tenShort.toFixed(1)} and ${oneLong.toFixed(1)} ms;`;
  }
  expect.fail(`10 reads of ${SIZE}, then one of ${10 * SIZE}:${seen}`);
}

// Everything "Show all" reads, step after step.
function readAll(text: string) {
  let r = readableStart(text);
  while (!r.done) r = moreReadable(r);
}

const READERS: [string, (text: string) => unknown][] = [
  ["the event window's details", parseEventDetails],
  ["the photographer notes", parsePhotogNotes],
  ["the processing instructions", readProcessingInstructions],
  ["the processing instructions written", (t) => writeProcessingInstructions(t, "none")],
  ["the billing window", billingWindow],
  ["the card's revenue", (t) => estimateShootRevenue({ summary: "Shoot", description: t, tags: [] })],
  ["the shoot's counts", parseShootCounts],
  // a new text each read: the flags are kept per text
  ["the notes state", (t) => notesStateOf(t + String(Math.random()), ["Floor Plan"])],
  ["the readable text", readAll],
  ["pieces", textPieces],
  ["blocks", textBlocks],
  ["long words", wordPieces],
  ["mark runs", boundMarks],
  ["a name", (t) => [displayName(t, t, t), initialsOf(t, t, t), participantsLabel([{ email: t, firstName: t, lastName: "" }])]],
];

describe.each(Object.entries(HOSTILE_TEXTS))("%s", (_shape, make) => {
  it.each(READERS)("%s grows linearly", (_reader, read) => growsLinearly(read, make));
});

it.each([
  ["conversations", conversationsAnswer],
  ["messages", messagesAnswer],
])("an answer of %s is read in proportion to its length", (_what, answer) => {
  growsLinearly((text) => parseOutsideJson(text), (n) => JSON.stringify(answer(Math.ceil(n / 10))));
});
