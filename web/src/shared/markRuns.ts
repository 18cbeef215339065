// The web engine lays out a run of combining marks on one base character in time that grows with
// the square of the run: a letter followed by a few hundred thousand accents holds the page for a
// minute, and many short runs in a row still cost several times their letters. No writing system
// needs more than a handful (Vietnamese stacks two or three; an emoji tag sequence, the longest
// run in real text, seven), so a text from outside keeps at most MARK_RUN_LIMIT of them in a row
// and drops the rest.
export const MARK_RUN_LIMIT = 8;

// Everything that extends the character cluster before it: marks of every script, the other
// extenders (joiners, tags, halfwidth sound marks) and the zero-width joiner.
const EXTENDER = "[\\p{M}\\p{Grapheme_Extend}\\u200D]";
const LONG_RUN = new RegExp(`(${EXTENDER}{${MARK_RUN_LIMIT}})${EXTENDER}+`, "gu");
const LEADING_RUN = new RegExp(`^${EXTENDER}+`, "u");
const TRAILING_RUN = new RegExp(`${EXTENDER}+$`, "u");

const runLength = (run: string) => {
  let n = 0;
  for (const _ of run) n++;
  return n;
};

// The first `count` code points of a run.
function runStart(run: string, count: number): string {
  let cut = 0;
  let n = 0;
  for (const ch of run) {
    if (n++ >= count) break;
    cut += ch.length;
  }
  return run.slice(0, cut);
}

// The text with every run of extenders cut to MARK_RUN_LIMIT code points.
export function boundMarks(text: string): string {
  return text.replace(LONG_RUN, "$1");
}

// One piece of a text laid out after others (the text nodes of a document): the piece before it
// ended in `carried` extenders, so its own leading run continues theirs. Answers the piece bounded
// and the run its end carries on.
export function boundMarksAfter(text: string, carried: number): { text: string; carried: number } {
  const lead = carried > 0 ? (LEADING_RUN.exec(text)?.[0] ?? "") : "";
  const kept = runStart(lead, MARK_RUN_LIMIT - carried);
  const rest = boundMarks(text.slice(lead.length));
  if (rest === "") return { text: kept, carried: carried + runLength(kept) };
  return { text: kept + rest, carried: runLength(TRAILING_RUN.exec(rest)?.[0] ?? "") };
}

// Bounds the runs of every text node under `root`, a run carried on across the nodes' borders
// (inline markup between a letter and its marks does not end the cluster): from `carried` marks
// the tree before this one ended in; answers the marks this one ends in.
export function boundMarksInTree(root: Node, carried = 0): number {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const value = n.nodeValue ?? "";
    const r = boundMarksAfter(value, carried);
    if (r.text !== value) n.nodeValue = r.text;
    carried = r.carried;
  }
  return carried;
}

// Every string in a parsed value bounded, in place. A walk of its own rather than a reviver: the
// engine calls a reviver once a value, which made reading an answer of 10 MB cost three times its
// parse; the walk keeps its own stack, so a deep value costs no call depth either.
function boundStrings(root: unknown): unknown {
  if (typeof root === "string") return boundMarks(root);
  const stack: unknown[] = [root];
  while (stack.length > 0) {
    const v = stack.pop();
    if (typeof v !== "object" || v === null) continue;
    const o = v as Record<string, unknown>;
    for (const k of Object.keys(o)) {
      const x = o[k];
      if (typeof x === "object" && x !== null) stack.push(x);
      else if (typeof x === "string") {
        const bounded = boundMarks(x);
        // a key "__proto__" is an own property of a parsed object, never its prototype
        if (bounded !== x) Object.defineProperty(o, k, { value: bounded, writable: true, enumerable: true, configurable: true });
      }
    }
  }
  return root;
}

// JSON text from outside, parsed with its strings bounded; throws as JSON.parse does.
export function parseOutsideJson(text: string): unknown {
  return boundStrings(JSON.parse(text) as unknown);
}

// An answer that is JSON text or an already parsed value, as the core's commands give them; a
// parsed value is answered as a bounded copy.
export function outsideAnswer(answer: unknown): unknown {
  if (typeof answer === "string") return parseOutsideJson(answer);
  return answer === undefined ? undefined : parseOutsideJson(JSON.stringify(answer));
}
