// The full description of an event as HTML the page can hold safely: the description comes
// from outside, and this page can call the file, transfer and token commands, so only text
// formatting and links survive, and a link only with a web, mail or phone address.
import DOMPurify from "dompurify";
import { boundMarks, boundMarksInTree } from "../shared/markRuns";
import { breakLongWordsInTree } from "../shared/longWords";

const ALLOWED_TAGS = ["b", "i", "u", "em", "strong", "br", "p", "div", "span", "ul", "ol", "li", "a"];
const SAFE_HREF = /^(?:https?|mailto|tel):/i;
const BARE_URL = /https?:\/\/[^\s<>"']+/gi;

const looksLikeHtml = (text: string) => /<\/?[a-z][^>]*>/i.test(text);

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

/** The description as a fragment of inert nodes, ready to append. */
export function sanitizedDescription(description: string, doc: Document = document): DocumentFragment {
  const source = looksLikeHtml(description) ? description : escapeText(description).replace(/\r?\n/g, "<br>");
  const purify = DOMPurify(doc.defaultView ?? window);
  const frag = purify.sanitize(source, {
    ALLOWED_TAGS,
    ALLOWED_ATTR: ["href"],
    ALLOWED_URI_REGEXP: SAFE_HREF,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
  linkify(frag, doc);
  // character references decode to marks only here, and a run may go on across tags
  boundMarksInTree(frag);
  breakLongWordsInTree(frag);
  // a link kept without an address would navigate the page itself
  for (const a of Array.from(frag.querySelectorAll("a"))) {
    const href = a.getAttribute("href");
    if (!href || !SAFE_HREF.test(href.trim())) a.removeAttribute("href");
  }
  return frag;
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
const DROPPED = /<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;
const COMMENT = /<!--[\s\S]*?-->/g;
const LINE_END = /<br\s*\/?>|<\/(?:p|div|li|h[1-6]|tr)\s*>/gi;
const TAG = /<\/?[a-z][^>]*>/gi;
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

export function readableText(description: string): string {
  if (!looksLikeHtml(description)) return description;
  const text = description.replace(DROPPED, "").replace(COMMENT, "").replace(LINE_END, "\n").replace(TAG, "").replace(REFERENCE, decodeReference);
  // decoded references can make a run of combining marks again
  return boundMarks(text);
}
