// The full description of an event as HTML the page can hold safely: the description comes
// from outside, and this page can call the file, transfer and token commands, so only text
// formatting and links survive, and a link only with a web, mail or phone address.
import DOMPurify from "dompurify";
import { boundMarks, boundMarksAfter, boundMarksInTree } from "../shared/markRuns";
import { breakLongWordsInTree } from "../shared/longWords";
import { BLOCK, LAID_OUT_AT_ONCE, blockEnd, textStart, type BlocksRead } from "../shared/longText";
import { PIECE, drawInPieces } from "../shared/textPieces";
import { replaceTags } from "../shared/tagScan";

const ALLOWED_TAGS = ["b", "i", "u", "em", "strong", "br", "p", "div", "span", "ul", "ol", "li", "a"];
const SAFE_HREF = /^(?:https?|mailto|tel):/i;
const BARE_URL = /https?:\/\/[^\s<>"']+/gi;

// HTML when a ">" comes after the first tag's start ("<", maybe "/", a letter). Asked so rather
// than with one expression: a text of tags never closed is then read once, not once a "<".
const TAG_START = /<\/?[a-z]/i;
function looksLikeHtml(text: string): boolean {
  const m = TAG_START.exec(text);
  return m !== null && text.lastIndexOf(">") >= m.index + m[0].length;
}

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Bare web addresses in text nodes outside a link become links.
function linkify(root: Node, doc: Document): void {
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!(n.parentElement && n.parentElement.closest("a"))) texts.push(n as Text);
  }
  for (const t of texts) {
    const value = t.nodeValue ?? "";
    const matches = [...value.matchAll(BARE_URL)];
    if (matches.length === 0) continue;
    const frag = doc.createDocumentFragment();
    let last = 0;
    for (const m of matches) {
      const at = m.index ?? 0;
      // trailing punctuation belongs to the sentence, not the address
      const url = m[0].replace(/[.,;:!?)\]]+$/, "");
      if (at > last) frag.appendChild(doc.createTextNode(value.slice(last, at)));
      const a = doc.createElement("a");
      a.setAttribute("href", url);
      a.textContent = url;
      frag.appendChild(a);
      last = at + url.length;
    }
    if (last < value.length) frag.appendChild(doc.createTextNode(value.slice(last)));
    t.parentNode?.replaceChild(frag, t);
  }
}

export const CLEANING = {
  ALLOWED_TAGS,
  ALLOWED_ATTR: ["href"],
  ALLOWED_URI_REGEXP: SAFE_HREF,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  RETURN_DOM_FRAGMENT: true as const,
};

type Purify = ReturnType<typeof DOMPurify>;

// The description's nodes as the sanitizer parses a text: an inert document of its own (nothing in
// it runs or loads), leading blanks kept as a text node of their own.
function parsedDescription(description: string, doc: Document): Node[] {
  const source = looksLikeHtml(description) ? description : escapeText(description).replace(/\r?\n/g, "<br>");
  const Parser = doc.defaultView?.DOMParser ?? DOMParser;
  const body = new Parser().parseFromString(source, "text/html").body;
  const blanks = /^[\r\n\t ]+/.exec(source);
  if (blanks) body.insertBefore(body.ownerDocument.createTextNode(blanks[0]), body.firstChild);
  return Array.from(body.childNodes);
}

// What the marks and words of the nodes cleaned so far end in: the next ones go on from there.
interface Carried {
  marks: number;
  letters: number;
}

// Some of the description's nodes (side by side, in their order) cleaned: the sanitizer's rules,
// then what the page adds.
function cleaned(purify: Purify, nodes: Node[], doc: Document, carried: Carried): DocumentFragment {
  const batch = nodes[0].ownerDocument!.createDocumentFragment();
  for (const n of nodes) batch.appendChild(n);
  const frag = purify.sanitize(batch, CLEANING) ?? doc.createDocumentFragment();
  linkify(frag, doc);
  // character references decode to marks only here, and a run may go on across tags
  carried.marks = boundMarksInTree(frag, carried.marks);
  carried.letters = breakLongWordsInTree(frag, carried.letters);
  // a link kept without an address would navigate the page itself
  for (const a of Array.from(frag.querySelectorAll("a"))) {
    const href = a.getAttribute("href");
    if (!href || !SAFE_HREF.test(href.trim())) a.removeAttribute("href");
  }
  return frag;
}

/** The description as a fragment of inert nodes, ready to append. */
export function sanitizedDescription(description: string, doc: Document = document): DocumentFragment {
  const nodes = parsedDescription(description, doc);
  return nodes.length > 0 ? cleaned(DOMPurify(doc.defaultView ?? window), nodes, doc, { marks: 0, letters: 0 }) : doc.createDocumentFragment();
}

// The nodes cleaned at a time: the sanitizer's cost grows with the elements, the page's with the text.
export const CLEANED_AT_ONCE = 4_000;
const weight = (n: Node) => (n.textContent?.length ?? 0) + (n.nodeType === 1 ? 20 * (1 + (n as Element).getElementsByTagName("*").length) : 0);

/**
 * Draws the description into `target` as `sanitizedDescription` makes it, cleaned a few nodes at a
 * time: the text is parsed at once, its nodes (each with all it holds) are cleaned about
 * CLEANED_AT_ONCE at a time and drawn a piece a frame before the next are. Answers a function that
 * stops the drawing.
 */
export function drawDescription(target: Node, description: string, onDone?: () => void, atOnce = CLEANED_AT_ONCE): () => void {
  const doc = target.ownerDocument ?? (target as Document);
  const nodes = parsedDescription(description, doc);
  const purify = DOMPurify(doc.defaultView ?? window);
  const carried = { marks: 0, letters: 0 };
  let next = 0;
  let stopDrawing = () => {};
  let frame = 0;
  const step = () => {
    if (next >= nodes.length) {
      onDone?.();
      return;
    }
    const batch: Node[] = [];
    for (let budget = atOnce; next < nodes.length && (batch.length === 0 || budget > 0); next++) {
      budget -= weight(nodes[next]);
      batch.push(nodes[next]);
    }
    stopDrawing = drawInPieces(target, cleaned(purify, batch, doc, carried), PIECE, () => {
      frame = requestAnimationFrame(step);
    });
  };
  step();
  return () => {
    stopDrawing();
    cancelAnimationFrame(frame);
  };
}

// The engine lays out nested blocks in time that grows with their depth and their number (twenty
// thousand nested "<div>" in the first 100,000 characters held the page half a second): the start
// drawn as HTML ends before its TAGS_AT_ONCE-th tag too, the rest shown by "Show all" as text.
export const TAGS_AT_ONCE = 2_000;

/** The start of a description drawn as HTML: at most `limit` characters and TAGS_AT_ONCE tags. */
export function htmlStart(description: string, limit = LAID_OUT_AT_ONCE): string {
  const start = textStart(description, limit);
  let tags = 0;
  for (let at = start.indexOf("<"); at >= 0; at = start.indexOf("<", at + 1)) {
    const c = start.charCodeAt(at + 1) | 0x20;
    if (((c >= 97 && c <= 122) || c === 0x2f /* / */) && ++tags > TAGS_AT_ONCE) return start.slice(0, at);
  }
  return start;
}

/** The address a click on a description link opens; null for none. */
export function linkTarget(target: EventTarget | null): string | null {
  const el = target instanceof Element ? target.closest("a") : null;
  const href = el?.getAttribute("href")?.trim() ?? "";
  return SAFE_HREF.test(href) ? href : null;
}

// What an HTML description reads as without its markup, for a text too long to lay out as HTML:
// line breaks and the ends of blocks become new lines, script and style go with their content,
// every other tag goes, and character references are decoded. A plain text is answered as it is.
//
// Each step is one pass that costs the text's length: as /<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi,
// /<!--[\s\S]*?-->/g and /<\/?[a-z][^>]*>/gi would replace, but an end looked for once from each
// start, and once none is left, no start after it is tried again (read so, a text of starts never
// closed cost the square of its length).
const LINE_END = /<br\s*\/?>|<\/(?:p|div|li|h[1-6]|tr)\s*>/gi;
const BLOCK_OPEN = /<(script|style)\b/gi;
const BLOCK_CLOSE: Record<string, RegExp> = { script: /<\/script\s*>/gi, style: /<\/style\s*>/gi };

function withoutBlocks(text: string): string {
  let out = "";
  let kept = 0;
  // the names whose blocks can no longer close
  const dead = new Set<string>();
  BLOCK_OPEN.lastIndex = 0;
  for (let m = BLOCK_OPEN.exec(text); m && dead.size < 2; m = BLOCK_OPEN.exec(text)) {
    const name = m[1].toLowerCase();
    if (dead.has(name)) continue;
    const gt = text.indexOf(">", m.index + m[0].length);
    const close = BLOCK_CLOSE[name];
    close.lastIndex = gt + 1;
    const end = gt < 0 ? null : close.exec(text);
    if (!end) {
      dead.add(name);
      BLOCK_OPEN.lastIndex = m.index + 1;
      continue;
    }
    out += text.slice(kept, m.index);
    kept = BLOCK_OPEN.lastIndex = end.index + end[0].length;
  }
  return kept === 0 ? text : out + text.slice(kept);
}

function withoutComments(text: string): string {
  let out = "";
  let kept = 0;
  for (let at = text.indexOf("<!--"); at >= 0; at = text.indexOf("<!--", kept)) {
    const end = text.indexOf("-->", at + 4);
    if (end < 0) break;
    out += text.slice(kept, at);
    kept = end + 3;
  }
  return kept === 0 ? text : out + text.slice(kept);
}

const linesAndComments = (text: string) => withoutComments(withoutBlocks(text)).replace(LINE_END, "\n");
const REFERENCE = /&(#[0-9]{1,7}|#x[0-9a-f]{1,6}|[a-z]+);/gi;
const NAMED: Record<string, string> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " ", copy: "©", reg: "®", hellip: "…", mdash: "—", ndash: "–",
  lsquo: "‘", rsquo: "’", ldquo: "“", rdquo: "”", bull: "•",
};

function decodeReference(whole: string, ref: string): string {
  if (ref[0] !== "#") return NAMED[ref.toLowerCase()] ?? whole;
  const code = ref[1] === "x" || ref[1] === "X" ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
  return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
}

// Script, style and comments, line ends and tags out; references are decoded after.
const withoutMarkup = (html: string) => replaceTags(linesAndComments(html), "", true);

export function readableText(description: string): string {
  if (!looksLikeHtml(description)) return description;
  // decoded references can make a run of combining marks again
  return boundMarks(withoutMarkup(description).replace(REFERENCE, decodeReference));
}

// ---------------------------------------------------------------------------------------------
// The readable text of a long description read a few pieces at a time: a click that shows all of
// megabytes strips the markup of a bounded start, never of the whole text at once. The pieces are
// cut where no script or style block, comment or tag goes on across the cut, so each comes out as
// it does in the whole; a reference or a run of marks that a cut ends goes on into the next piece.

// The first match at or after a place (and, when asked so, before another); an answer that
// cannot have changed is given again, so a search that went far ahead (a comment's end megabytes
// on) is made once for all the steps after it.
interface Found {
  at: number;
  end: number;
  name: string;
}
class Finder {
  private last = new Map<string, { from: number; until: number; found: Found | null }>();
  constructor(readonly text: string) {}
  find(key: string, re: RegExp, from: number, until = Infinity): Found | null {
    const seen = this.last.get(key);
    if (seen && seen.from <= from && (seen.found ? from <= seen.found.at : until <= seen.until)) {
      return seen.found && seen.found.at < until ? seen.found : null;
    }
    // a bounded search reads a little past its bound, so a match begun before it is seen whole
    // (the searches look at nothing before their match)
    const base = until === Infinity ? 0 : from;
    const within = until === Infinity ? this.text : this.text.slice(from, until + 16);
    re.lastIndex = from - base;
    const m = re.exec(within);
    const at = m ? m.index + base : -1;
    const found = m && at < until ? { at, end: at + m[0].length, name: (m[1] ?? "").toLowerCase() } : null;
    this.last.set(key, { from, until: found ? Infinity : until, found });
    return found;
  }
}

const COMMENT_OPEN = /<!--/g;
const COMMENT_CLOSE = /-->/g;
const ELEMENT_OPEN = /<(script|style)\b/gi;
const CLOSES: Record<string, RegExp> = { script: /<\/script\s*>/gi, style: /<\/style\s*>/gi };
const GT = />/g;
// a tag begun after the last ">" (or one a cut may still make: "<" or "</" at the end)
const OPEN_TAG = /<\/?(?:[a-z]|$)/gi;

function tagLeftOpen(text: string): boolean {
  OPEN_TAG.lastIndex = text.lastIndexOf(">") + 1;
  return OPEN_TAG.test(text);
}

// A character a cut may not follow: it may begin a comment with what comes after the cut (or
// after a script block the cut's piece ends with), or it is the first half of a pair.
function endsBadly(text: string, at: number): boolean {
  const c = text.charCodeAt(at - 1);
  return c === 60 /* < */ || c === 33 /* ! */ || c === 45 /* - */ || (c >= 0xd800 && c <= 0xdbff);
}

// A "<" that begins no script or style block: a cut before it splits no comment's start (none holds
// "<" after its first character), so a run of "<!--" never closed is cut like any text.
const BLOCK_AT = /^<(?:script|style)(?![a-z0-9_])/i;
const beginsTag = (text: string, at: number) => text.charCodeAt(at) === 60 && !BLOCK_AT.test(text.slice(at, at + 8));

// The piece of `text` that begins at `at` (a cut) and ends about `size` later, its markup
// removed. A script or style block or a comment that begins in it ends in it; a comment with a
// script or style block inside, or a block that could join the text around it into a comment's
// start, makes the rest one piece.
function markupPiece(text: string, at: number, size: number, finder: Finder): { end: number; text: string } {
  const n = text.length;
  const rest = () => ({ end: n, text: withoutMarkup(text.slice(at)) });
  let pos = at; // no block or comment is open here
  let end = at + size;
  for (let tries = 0; ; tries++) {
    if (end >= n) return rest();
    for (;;) {
      const c = finder.find("comment", COMMENT_OPEN, pos, end);
      const e = finder.find("element", ELEMENT_OPEN, pos, end);
      const open = c && (!e || c.at < e.at) ? c : e;
      if (!open) break;
      if (open === c) {
        const close = finder.find("comment end", COMMENT_CLOSE, open.end);
        const inner = finder.find("element in comment", ELEMENT_OPEN, open.at + 1);
        // a comment never closed is text (unless a block removed first could close it)
        if (!close && !inner) pos = open.end;
        else if (!close || (inner && inner.at < close.end)) return rest();
        else pos = close.end;
      } else {
        const gt = finder.find(">", GT, open.end);
        const close = gt && finder.find(open.name, CLOSES[open.name], gt.end);
        // a block never closed is a tag and text
        if (!close) pos = open.at + 1;
        else if (endsBadly(text, open.at)) return rest();
        else pos = close.end;
      }
      end = Math.max(end, pos);
    }
    if (end >= n) return rest();
    // after a ">" near the end, else after a blank, else where a cut may be
    const least = Math.max(pos, at + 1);
    let cut = -1;
    for (let i = end; i >= least && i > end - 256 && cut < 0; i--) if (text.charCodeAt(i - 1) === 62) cut = i;
    for (let i = end; i >= least && i > end - 256 && cut < 0; i--) {
      const ch = text.charCodeAt(i - 1);
      if (ch === 32 || ch === 10 || ch === 9) cut = i;
    }
    for (let i = end; i >= least && cut < 0; i--) if (!endsBadly(text, i) || beginsTag(text, i)) cut = i;
    if (cut < 0) {
      // a run of such characters: on to its end, and what begins there looked at again
      end++;
      while (end < n && endsBadly(text, end)) end++;
      continue;
    }
    const s3 = linesAndComments(text.slice(at, cut));
    // a tag left open goes on to a ">" after the cut, if there is one: the cut is made after it,
    // and when that is not enough either the piece is made twice as long
    const gt = tagLeftOpen(s3) ? finder.find(">", GT, cut) : null;
    if (!gt) return { end: cut, text: replaceTags(s3, "", true) };
    end = tries === 0 ? gt.end : Math.max(gt.end, at + 2 * (end - at));
  }
}

export interface ReadableRead extends BlocksRead {
  finder: Finder;
  html: boolean;
  // where the next piece begins
  at: number;
  // read but not yet given out: the end of a piece that may begin a reference, a first half of a
  // pair; and, made readable, text not yet cut into blocks, the run of marks it ends in
  held: string;
  pending: string;
  marks: number;
}

// The text read before a block is cut from it: a block ends where the character it ends with
// cannot go on, and that is seen only with the text after it.
const LOOK_AHEAD = 1_000;
// a piece a step, as the blocks it makes are drawn a block a step
const PIECES_AT_FIRST = 1;
const PIECES_A_STEP = 1;

/** What "Show all" of a description draws first: its readable text's first blocks. */
export function readableStart(description: string, size = BLOCK): ReadableRead {
  const start = { blocks: [], done: false, finder: new Finder(description), html: looksLikeHtml(description), at: 0, held: "", pending: "", marks: 0 };
  return moreReadable(start, PIECES_AT_FIRST, size);
}

/** The readable text's next blocks, `count` pieces of the description read for them. Joined, the
 *  blocks of all the steps are the description's readable text. */
export function moreReadable(read: ReadableRead, count = PIECES_A_STEP, size = BLOCK): ReadableRead {
  const text = read.finder.text;
  const blocks = read.blocks.slice();
  let { at, held, pending, marks } = read;
  for (let i = 0; i < count && at < text.length; i++) {
    if (!read.html) {
      const end = Math.min(text.length, at + size);
      pending += text.slice(at, end);
      at = end;
    } else {
      const piece = markupPiece(text, at, size, read.finder);
      at = piece.end;
      const s = held + piece.text;
      let keep = s.length;
      if (at < text.length) {
        // no reference that decodes to something is longer than ten
        const amp = s.lastIndexOf("&");
        if (amp >= 0 && amp > s.length - 10) keep = amp;
        const c = s.charCodeAt(keep - 1);
        if (c >= 0xd800 && c <= 0xdbff) keep--;
      }
      held = s.slice(keep);
      const r = boundMarksAfter(s.slice(0, keep).replace(REFERENCE, decodeReference), marks);
      pending += r.text;
      marks = r.carried;
    }
    const done = at >= text.length;
    while (pending.length > 0 && (done || pending.length > size + LOOK_AHEAD)) {
      const cut = blockEnd(pending, 0, size);
      blocks.push(pending.slice(0, cut));
      pending = pending.slice(cut);
    }
  }
  return { ...read, blocks, done: at >= text.length && pending === "", at, held, pending, marks };
}
