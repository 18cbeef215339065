// The chat's message markup: parsed into a small tree, then drawn as React elements. Other people's
// text only ever becomes text nodes and http(s) links, so it can never run script in this page.
import type { CSSProperties, ReactNode } from "react";
import { invoke } from "../shared/bridge";
import { breakableText } from "../shared/longText";
import {
  HIGHLIGHT_BACKGROUND, LINK_COLOR, PERSON_MENTION_BACKGROUND, PERSON_MENTION_COLOR, SPECIAL_MENTION_BACKGROUND,
  SPECIAL_MENTION_COLOR, trimUrlTail,
} from "./chatText";

export type InlineNode =
  | { kind: "text"; text: string }
  | { kind: "mention"; text: string; special: boolean }
  | { kind: "code"; text: string }
  | { kind: "link"; label: string; url: string }
  | { kind: "bare"; url: string; tail: string }
  | { kind: "bold" | "italic" | "underline" | "strike"; marker: string; children: InlineNode[] };

const SPECIAL_NAMES = ["channel", "everyone"];
const isWordChar = (c: string | undefined) => c !== undefined && /\w/.test(c);

const CODE = /`([^`\n]+)`/y;
const BARE_LINK = /https?:\/\/[^\s<>"']+/iy;
// Inner text: starts and ends with a non-space, holds neither its marker nor a line break.
const STYLES: { marker: string; kind: "bold" | "italic" | "underline" | "strike"; re: RegExp }[] = [
  { marker: "*", kind: "bold", re: /\*([^\s*](?:[^*\n]*[^\s*])?)\*/y },
  { marker: "_", kind: "italic", re: /_([^\s_](?:[^_\n]*[^\s_])?)_/y },
  { marker: "++", kind: "underline", re: /\+\+([^\s+](?:[^+\n]*[^\s+])?)\+\+/y },
  { marker: "~", kind: "strike", re: /~([^\s~](?:[^~\n]*[^\s~])?)~/y },
];

function matchAt(re: RegExp, text: string, at: number): RegExpExecArray | null {
  re.lastIndex = at;
  return re.exec(text);
}

// The characters that can start markup; every other one is plain text.
const MARKUP_START = new Uint8Array(128);
for (const ch of "@`[*_+~hH") MARKUP_START[ch.charCodeAt(0)] = 1;

function nextMarkupStart(text: string, from: number): number {
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 128 && MARKUP_START[c] === 1) return i;
  }
  return text.length;
}

// Known names as a tree of their folded characters: finding the mention at an "@" walks the
// text once instead of comparing every name, so a run of "@" against a large directory stays fast.
interface NameNode {
  next: Map<string, NameNode>;
  ends: boolean;
}

// Lower case, with the final sigma folded to the plain one as whole-string lower-casing would.
function fold(ch: string): string {
  const c = ch.charCodeAt(0);
  if (c < 128) return c >= 65 && c <= 90 ? String.fromCharCode(c + 32) : ch;
  const lower = ch.toLowerCase();
  return lower === "ς" ? "σ" : lower;
}

function nameTree(names: readonly string[]): NameNode {
  const root: NameNode = { next: new Map(), ends: false };
  for (const name of names) {
    if (!name) continue;
    let node = root;
    for (const ch of name) {
      const key = fold(ch);
      let child = node.next.get(key);
      if (!child) node.next.set(key, (child = { next: new Map(), ends: false }));
      node = child;
    }
    node.ends = true;
  }
  return root;
}

// The same name list is read for every line of a message and every message of a thread.
const treeByNames = new WeakMap<readonly string[], NameNode>();

function treeOf(names: readonly string[]): NameNode {
  let tree = treeByNames.get(names);
  if (!tree) treeByNames.set(names, (tree = nameTree(names)));
  return tree;
}

// The length of the longest mention starting at `at` ("@" included), or 0.
function mentionAt(text: string, at: number, tree: NameNode): number {
  if (text[at] !== "@") return 0;
  let best = 0;
  let node: NameNode | undefined = tree;
  let i = at + 1;
  while (node && i < text.length) {
    const cp = text.codePointAt(i) as number;
    const ch = String.fromCodePoint(cp);
    node = node.next.get(fold(ch));
    i += ch.length;
    // a word boundary, or the end of the text, must follow the name
    if (node?.ends && (i === text.length || isWordChar(text[i - 1]) !== isWordChar(text[i]))) best = i - at;
  }
  return best;
}

export function sortedMentionNames(knownNames: readonly string[]): string[] {
  const all = [...SPECIAL_NAMES, ...knownNames.filter((n) => n.trim() !== "")];
  return [...new Set(all)].sort((a, b) => b.length - a.length);
}

const namesByKnown = new WeakMap<readonly string[], readonly string[]>();

export function parseInline(text: string, knownNames: readonly string[]): InlineNode[] {
  if (nextMarkupStart(text, 0) === text.length) return text ? [{ kind: "text", text }] : [];
  let names = namesByKnown.get(knownNames);
  if (!names) namesByKnown.set(knownNames, (names = sortedMentionNames(knownNames)));
  return parseWith(text, treeOf(names), { from: -1, at: -1 });
}

// Where the next character that ends a link's address lies, remembered while the parse moves on:
// every "[" of a long run of "[a](http://…" would otherwise scan the same address to its end.
interface AddressEnd {
  from: number;
  at: number;
}

const ADDRESS_END = /[\s<>"')]/g;

function addressEndAfter(text: string, pos: number, memo: AddressEnd): number {
  if (memo.from >= 0 && memo.from <= pos && (memo.at >= pos || memo.at < 0)) return memo.at < 0 ? text.length : memo.at;
  ADDRESS_END.lastIndex = pos;
  const m = ADDRESS_END.exec(text);
  memo.from = pos;
  memo.at = m ? m.index : -1;
  return m ? m.index : text.length;
}

const LINK_LABEL = /\[([^[\]\n]+)\]\(/y;
const LINK_SCHEME = /https?:\/\//iy;

// "[label](http(s)://address)" at `at`, as the label, the address and the whole length.
function bracketLinkAt(text: string, at: number, memo: AddressEnd): { label: string; url: string; length: number } | null {
  const label = matchAt(LINK_LABEL, text, at);
  if (!label) return null;
  const start = at + label[0].length;
  const scheme = matchAt(LINK_SCHEME, text, start);
  if (!scheme) return null;
  const end = addressEndAfter(text, start + scheme[0].length, memo);
  if (end === start + scheme[0].length || text[end] !== ")") return null;
  return { label: label[1], url: text.slice(start, end), length: end + 1 - at };
}

function innerNodes(text: string, tree: NameNode): InlineNode[] {
  return nextMarkupStart(text, 0) < text.length ? parseWith(text, tree, { from: -1, at: -1 }) : [{ kind: "text", text }];
}

function parseWith(text: string, tree: NameNode, memo: AddressEnd): InlineNode[] {
  const out: InlineNode[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  // Where each closing character next stands: markup whose closer is nowhere ahead is not tried.
  let nextAt: Map<string, number> | undefined;
  const closerAhead = (ch: string, from: number) => {
    nextAt ??= new Map();
    let at = nextAt.get(ch);
    if (at === undefined || (at >= 0 && at < from)) nextAt.set(ch, (at = text.indexOf(ch, from)));
    return at >= 0;
  };
  // The character after an opening marker must not close or break it (nor, for a style, be a space).
  const opens = (at: number, spaceOk: boolean, not: string, not2 = not) => {
    const after = text[at];
    return after !== undefined && after !== "\n" && (spaceOk || after !== " ") && after !== not && after !== not2;
  };
  let i = 0;
  while (i < text.length) {
    // Plain characters are taken a run at a time; only these can start markup.
    const stop = nextMarkupStart(text, i);
    if (stop > i) {
      plain += text.slice(i, stop);
      i = stop;
      if (i === text.length) break;
    }
    const mention = mentionAt(text, i, tree);
    if (mention) {
      flush();
      const t = text.slice(i, i + mention);
      out.push({ kind: "mention", text: t, special: SPECIAL_NAMES.includes(t.slice(1).toLowerCase()) });
      i += mention;
      continue;
    }
    const c = text[i];
    let m: RegExpExecArray | null;
    if (c === "`" && opens(i + 1, true, "`") && closerAhead("`", i + 2) && (m = matchAt(CODE, text, i))) {
      flush();
      out.push({ kind: "code", text: m[1] });
      i += m[0].length;
      continue;
    }
    let link: ReturnType<typeof bracketLinkAt>;
    if (c === "[" && opens(i + 1, true, "[", "]") && closerAhead("]", i + 2) && (link = bracketLinkAt(text, i, memo))) {
      flush();
      out.push({ kind: "link", label: link.label, url: link.url });
      i += link.length;
      continue;
    }
    const style = c === "*" ? STYLES[0] : c === "_" ? STYLES[1] : c === "+" && text[i + 1] === "+" ? STYLES[2] : c === "~" ? STYLES[3] : undefined;
    const after = i + (style?.marker.length ?? 0);
    if (style && opens(after, false, c) && closerAhead(c, after + 1) && (m = matchAt(style.re, text, i))) {
      flush();
      out.push({ kind: style.kind, marker: style.marker, children: innerNodes(m[1], tree) });
      i += m[0].length;
      continue;
    }
    if ((c === "h" || c === "H") && (m = matchAt(BARE_LINK, text, i))) {
      flush();
      const url = trimUrlTail(m[0]);
      out.push({ kind: "bare", url, tail: m[0].slice(url.length) });
      i += m[0].length;
      continue;
    }
    plain += c;
    i++;
  }
  flush();
  return out;
}

export function openLink(url: string): void {
  invoke("open_app_url", { url, fallbackUrl: "" }).catch((e) => console.error("Failed to open link:", e));
}

function linkElement(key: string, url: string, label: string, raw: boolean): ReactNode {
  const style: CSSProperties = { color: LINK_COLOR, textDecoration: raw ? undefined : "underline", cursor: "pointer" };
  // The composer's preview lies under the input: it only shows the colour.
  if (raw) return <span key={key} style={style}>{label}</span>;
  return (
    <a
      key={key}
      href={url}
      style={style}
      rel="noreferrer"
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        openLink(url);
      }}
    >
      {label}
    </a>
  );
}

function drawNodes(nodes: readonly InlineNode[], raw: boolean, prefix: string): ReactNode[] {
  return nodes.map((n, i) => {
    const key = `${prefix}-${i}`;
    switch (n.kind) {
      case "text":
        // raw draws under the composer's own text, which must break where it does
        return raw ? n.text : breakableText(n.text, key);
      case "mention": {
        const style: CSSProperties = n.special
          ? { color: SPECIAL_MENTION_COLOR, background: SPECIAL_MENTION_BACKGROUND }
          : { color: PERSON_MENTION_COLOR, background: PERSON_MENTION_BACKGROUND };
        if (!raw) Object.assign(style, { fontWeight: 600, borderRadius: 3, padding: "0 2px" });
        return <span key={key} className="chat-mention" style={style}>{n.text}</span>;
      }
      case "code":
        return raw ? (
          <span key={key} style={{ background: "rgba(127, 127, 127, 0.2)" }}>{"`" + n.text + "`"}</span>
        ) : (
          <code
            key={key}
            style={{ fontFamily: "ui-monospace, monospace", fontSize: "0.9em", background: "rgba(127, 127, 127, 0.2)", borderRadius: 3, padding: "0 3px" }}
          >
            {n.text}
          </code>
        );
      case "link":
        return linkElement(key, n.url, raw ? `[${n.label}](${n.url})` : n.label, raw);
      case "bare":
        return [linkElement(key, n.url, n.url, raw), n.tail];
      default: {
        const inner = drawNodes(n.children, raw, key);
        const content = raw ? [n.marker, ...inner, n.marker] : inner;
        const style: CSSProperties =
          n.kind === "bold" ? { fontWeight: raw ? undefined : 700 }
          : n.kind === "italic" ? { fontStyle: raw ? undefined : "italic" }
          : n.kind === "underline" ? { textDecoration: "underline" }
          : { textDecoration: "line-through" };
        const Tag = raw ? "span" : n.kind === "bold" ? "strong" : n.kind === "italic" ? "em" : "span";
        return <Tag key={key} style={style}>{content}</Tag>;
      }
    }
  });
}

export function renderInline(text: string, knownNames: readonly string[], raw = false, keyPrefix = "i"): ReactNode[] {
  return drawNodes(parseInline(text, knownNames), raw, keyPrefix);
}

// ---- blocks ----

export type Block =
  | { kind: "code"; text: string }
  | { kind: "bullet" | "quote" | "line"; text: string }
  | { kind: "numbered"; marker: string; text: string }
  | { kind: "empty" };

const FENCE = /```([\s\S]*?)```/g;

// One shared block for every blank line: a message of line breaks holds many.
const EMPTY_LINE: Block = Object.freeze({ kind: "empty" });

// Only the form that the line's first visible character can start is tried.
function lineBlock(line: string): Block {
  const first = line === "" ? null : /\S/.exec(line);
  if (!first) return EMPTY_LINE;
  const c = first[0];
  let m: RegExpExecArray | null;
  if ((c === "-" || c === "*") && (m = /^\s*[-*]\s+([\s\S]*)$/.exec(line))) return { kind: "bullet", text: m[1] };
  if (c >= "0" && c <= "9" && (m = /^\s*(\d+[.)])\s+([\s\S]*)$/.exec(line))) return { kind: "numbered", marker: m[1], text: m[2] };
  if (c === ">" && (m = /^\s*> ?([\s\S]*)$/.exec(line))) return { kind: "quote", text: m[1] };
  return { kind: "line", text: line };
}

function linesOf(segment: string): Block[] {
  return segment === "" ? [] : segment.split("\n").map(lineBlock);
}

const dropFirstBreak = (t: string) => (t.startsWith("\n") ? t.slice(1) : t);
const dropLastBreak = (t: string) => (t.endsWith("\n") ? t.slice(0, -1) : t);

export function parseBlocks(text: string): Block[] {
  const out: Block[] = [];
  let last = 0;
  for (const m of text.matchAll(FENCE)) {
    // The line breaks beside a fence belong to it, not to a blank line above or below the box.
    let before = text.slice(last, m.index);
    if (last > 0) before = dropFirstBreak(before);
    for (const b of linesOf(dropLastBreak(before))) out.push(b);
    out.push({ kind: "code", text: dropLastBreak(dropFirstBreak(m[1])) });
    last = m.index + m[0].length;
  }
  for (const b of linesOf(last > 0 ? dropFirstBreak(text.slice(last)) : text)) out.push(b);
  return out;
}

// Drawn bodies by the names they were drawn with and their text: a long thread draws the same
// bodies again as it scrolls, and a page or a live change replaces message objects whose text
// did not change. Bounded; emptied whole when full.
const DRAWN_BODIES_LIMIT = 5000;
const drawnBodies = new Map<string, Map<string, ReactNode>>();
let drawnBodyCount = 0;

export function renderMessageBody(text: string, knownNames: readonly string[], raw = false): ReactNode {
  if (raw) return renderInline(text, knownNames, true);
  const namesKey = knownNames.join("\n");
  let byText = drawnBodies.get(namesKey);
  const hit = byText?.get(text);
  if (hit !== undefined) return hit;
  if (drawnBodyCount >= DRAWN_BODIES_LIMIT) {
    drawnBodies.clear();
    drawnBodyCount = 0;
    byText = undefined;
  }
  if (!byText) drawnBodies.set(namesKey, (byText = new Map()));
  const drawn = drawBody(text, knownNames);
  byText.set(text, drawn);
  drawnBodyCount++;
  return drawn;
}

function drawBody(text: string, knownNames: readonly string[]): ReactNode {
  return parseBlocks(text).map((b, i) => {
    const key = `b${i}`;
    switch (b.kind) {
      case "code":
        return (
          <pre
            key={key}
            className="chat-code-block"
            style={{ fontFamily: "ui-monospace, monospace", whiteSpace: "pre-wrap", overflowX: "auto", margin: "4px 0", padding: 8, borderRadius: 4, background: "rgba(127, 127, 127, 0.15)" }}
          >
            {b.text}
          </pre>
        );
      case "bullet":
        return <div key={key} className="chat-bullet">{"• "}{renderInline(b.text, knownNames, false, key)}</div>;
      case "numbered":
        return <div key={key} className="chat-numbered">{b.marker + " "}{renderInline(b.text, knownNames, false, key)}</div>;
      case "quote":
        return (
          <div key={key} className="chat-quote" style={{ borderLeft: "3px solid currentColor", paddingLeft: 8, opacity: 0.8 }}>
            {renderInline(b.text, knownNames, false, key)}
          </div>
        );
      case "empty":
        return <div key={key}>{" "}</div>;
      default:
        return <div key={key}>{renderInline(b.text, knownNames, false, key)}</div>;
    }
  });
}

// ---- search highlights ----

export function highlightTerms(text: string, terms: readonly string[]): ReactNode {
  const wanted = terms.filter((t) => t !== "");
  if (wanted.length === 0) return text;
  const escaped = wanted.map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).sort((a, b) => b.length - a.length);
  const parts = text.split(new RegExp(`(${escaped.join("|")})`, "gi"));
  return parts.map((p, i) => (i % 2 === 1 ? <mark key={i} style={{ background: HIGHLIGHT_BACKGROUND, color: "inherit" }}>{p}</mark> : p));
}
