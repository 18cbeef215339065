// @vitest-environment jsdom
import { expect, it } from "vitest";
import DOMPurify from "dompurify";
import { CLEANING, TAGS_AT_ONCE, drawDescription, htmlStart, linkTarget, moreReadable, readableStart, readableText, sanitizedDescription } from "./descriptionHtml";
import { MARK_RUN_LIMIT, boundMarksInTree } from "../shared/markRuns";
import { breakLongWordsInTree } from "../shared/longWords";
import { BLOCK } from "../shared/longText";

function render(html: string): HTMLDivElement {
  const div = document.createElement("div");
  div.appendChild(sanitizedDescription(html));
  return div;
}

const HOSTILE =
  '<b>Gate 1234</b> <img src=x onerror="window.pwned=1"><script>window.pwned=2</script>' +
  '<a href="javascript:window.pwned=3">tap</a> <div style="position:fixed;inset:0" onclick="window.pwned=4">cover</div>' +
  '<a href="https://example.com/tour" onmouseover="window.pwned=5" target="_blank">tour</a>' +
  '<iframe src="https://evil.test"></iframe><svg><a href="javascript:x">s</a></svg><form action="https://evil.test"><input name=a></form>' +
  '<a href="data:text/html,hi">data</a><a href="file:///etc/passwd">file</a><a href="/relative">rel</a><span data-x="1" class="c" id="i">kept</span>';

it("keeps text formatting and web links, and nothing that could run or cover the page", () => {
  const div = render(HOSTILE);
  expect(div.querySelectorAll("script, img, iframe, svg, form, input, style, object, embed")).toHaveLength(0);
  for (const el of Array.from(div.querySelectorAll("*"))) {
    const attrs = Array.from(el.attributes).map((a) => a.name);
    expect(attrs.filter((a) => a !== "href"), el.outerHTML).toEqual([]);
  }
  const hrefs = Array.from(div.querySelectorAll("a[href]")).map((a) => a.getAttribute("href"));
  expect(hrefs).toEqual(["https://example.com/tour"]);
  expect(div.querySelector("b")?.textContent).toBe("Gate 1234");
  expect(div.textContent).toContain("cover");
  expect(div.textContent).toContain("kept");
  expect((window as { pwned?: number }).pwned).toBeUndefined();
});

it("turns bare web addresses into links outside existing ones, and plain text keeps its lines", () => {
  const div = render('See https://tour.test/a?b=1. and <a href="https://x.test">https://y.test</a> or mailto <a href="mailto:a@b.test">me</a>');
  expect(Array.from(div.querySelectorAll("a")).map((a) => a.getAttribute("href"))).toEqual(["https://tour.test/a?b=1", "https://x.test", "mailto:a@b.test"]);
  expect(div.textContent).toContain("b=1. and");

  const plain = render("Line one <not a tag\nhttp://plain.test");
  expect(plain.querySelectorAll("br")).toHaveLength(1);
  expect(plain.textContent).toContain("Line one <not a tag");
  expect(plain.querySelector("a")?.getAttribute("href")).toBe("http://plain.test");
});

it("a click opens only a web, mail or phone address", () => {
  const div = render('<a href="tel:2145550100"><b>call</b></a><a>none</a>');
  expect(linkTarget(div.querySelector("b"))).toBe("tel:2145550100");
  expect(linkTarget(div.querySelectorAll("a")[1])).toBeNull();
  expect(linkTarget(div)).toBeNull();
});

it.each([
  ["typed marks", "Gate a" + "\u0301".repeat(5_000) + " code"],
  ["character references", "<p>Gate a" + "&#x301;".repeat(5_000) + " code</p>"],
  ["marks split by tags", "<p>Gate a" + "<b>&#769;&#769;&#769;</b>".repeat(500) + " code</p>"],
])("a run of combining marks is cut to the bound, the text around it kept (%s)", (_what, html) => {
  const text = render(html).textContent ?? "";
  expect(text).toBe("Gate a" + "\u0301".repeat(MARK_RUN_LIMIT) + " code");
});

it.each([
  ["lines and blocks", "<b>Services:</b> Full Shoot<br>Phone: 713<br/><p>Gate</p><div>Code</div><ul><li>a</li><li>b</li></ul>", "Services: Full Shoot\nPhone: 713\nGate\nCode\na\nb\n"],
  ["references decoded once", "Tom &amp; Jerry&nbsp;&lt;b&gt; &#233;t&#xE9; &copy; &bogus; &#0; &#xD800;<br>", "Tom & Jerry <b> été © &bogus; &#0; &#xD800;\n"],
  ["script, style and comments go with their content", "a<script>window.pwned=1</script><style>p{}</style><!-- <b>x</b> -->b", "ab"],
  ["a lone angle bracket in HTML stays", "<p>price < 5 and 7 > 3</p>", "price < 5 and 7 > 3\n"],
  ["plain text untouched", "Line one <not a tag\n&amp; more", "Line one <not a tag\n&amp; more"],
])("the readable text of a description: %s", (_, html, want) => {
  expect(readableText(html)).toBe(want);
});

it("a readable text's decoded marks are bounded like the shown ones", () => {
  const text = readableText("<p>b" + "&#x1DC0;".repeat(500) + "</p>");
  expect([...text].length).toBe(1 + MARK_RUN_LIMIT + 1);
});

// The readable text read in pieces of `size`, a piece a step; answers the blocks and how far
// into the description each step read.
function readInPieces(description: string, size: number): { blocks: string[]; reached: number[] } {
  let read = readableStart(description, size);
  const reached = [read.at];
  while (!read.done) {
    read = moreReadable(read, 1, size);
    reached.push(read.at);
  }
  return { blocks: read.blocks, reached };
}

const LINK = '<a href="https://example.com/t?a=1&amp;b=2" target="_blank" title="the tour">tour</a>';
it.each([
  ["prose as bookings send it", ("<b>Services:</b> Full Shoot&nbsp;&amp; Twilight<br>Gate " + LINK + " &#233;t&#xE9; &copy;<br/>").repeat(3)],
  ["paragraphs, lists and blocks", "<p>Gate</p><div>Code <i>12</i></div><ul><li>a</li><li>b</li></ul><h2>x</h2><table><tr><td>1</td></tr></table>"],
  ["script and style blocks in any case, markup inside", 'a<script type="x">if (a < b) { c = "</div>"; }</script>b<STYLE>p > b {}</style >c<Script>x</SCRIPT>d'],
  ["comments, one holding tags, one never closed", "a<!-- <b>x</b> -- > -->b<!---->c<br><!-- open <b>bold</b> end"],
  ["a block in a comment, a comment in a block", "a<!-- <script>x</script> -->b<script><!-- y --></script>c<!-- z --> d"],
  ["a comment's end inside a block, or made by removing one", "a<!-- <script>--></script> x -->b <!-- c --<style></style>> d --> e"],
  ["blocks never closed", "a<script>no end <b>bold</b> c<style and <script"],
  ["removed blocks joining the halves of a tag or of a comment's start", "<<script>x</script>b>bold<!<style>y</style>-- z -->w -<script></script>->v"],
  ["tags never closed, lone angle brackets", 'price < 5 and 7 > 3 <b and more <br with no end <a href="x" title="a b c"'],
  ["a tag holding line ends and blanks", "<b " + "<br>".repeat(6) + " x>y</b " + " ".repeat(30) + "><br  / >"],
  ["references cut anywhere, one split by a tag", "&am<b></b>p; &#x1F600; &#128512; &#x10FFFF;&#xD800;&bogus; &&amp;amp; &#1234567;&#12345678; &aaaaaaaaaaaaaaaaaaaa; &amp"],
  ["marks typed, as references, split by tags", "<p>a" + "&#769;".repeat(20) + "<b>" + "\u0301".repeat(12) + "</b>e\u0301\u0301 o" + "<i>&#x1DC0;</i>".repeat(12) + "</p>"],
  ["pairs split by tags", "<b>x</b>\uD83D<b>\uDE00</b> e" + "\uDB40<i></i>\uDD00".repeat(10) + "!"],
  ["line ends right at the cuts", "<br><br/><br />a</p >b</P>c</li  >d</tr>"],
  ["a tag open to the end", "<b" + " x".repeat(40) + "> y <i" + "z".repeat(60)],
  ["plain text", "Line one <not a tag\n&amp; more " + "w".repeat(50)],
  ["runs of comment starts never closed, before tags and blocks", "<!--".repeat(12) + "<b>x</b><!-<!<script>y</script>--z--><<<!-<b>-<!--<style>s</style>" + "<!--".repeat(12) + "w"],
  ["a run of comment starts, one closed at the end", "<!--".repeat(30) + "x -->y<!--"],
])("read in pieces, the readable text is the whole's, wherever the cuts fall (%s)", (_what, html) => {
  const whole = readableText(html);
  for (let size = 1; size <= 48; size++) expect(readInPieces(html, size).blocks.join(""), `pieces of ${size}`).toBe(whole);
});

it("a long description is read a few pieces a step, in blocks of at most a block", () => {
  const line = (i: number) => `<b>Room ${i}:</b> kitchen &amp; living room,&nbsp;see ${LINK} for the layout.<br>`;
  const parts: string[] = [];
  for (let i = 0, n = 0; n < 5 * 1024 * 1024; i++) n += (parts[i] = line(i)).length;
  const html = parts.join("");
  const { blocks, reached } = readInPieces(html, BLOCK);
  expect(blocks.join("")).toBe(readableText(html));
  for (const b of blocks) expect(b.length).toBeLessThanOrEqual(BLOCK);
  // the first step reads three pieces, every step after it one
  expect(reached[0]).toBeLessThanOrEqual(3 * BLOCK + 200);
  for (let i = 1; i < reached.length; i++) expect(reached[i] - reached[i - 1]).toBeLessThanOrEqual(BLOCK + 200);
});

it.each([
  ["comment starts", (n: number) => "<b>x</b>" + "<!--".repeat(n / 4)],
  ["angle brackets", (n: number) => "<b>x</b>" + "<".repeat(n)],
  ["comment starts and tags", (n: number) => "<b>x</b>" + "<!--<b>".repeat(n / 7)],
])("a run of %s never closed is read a piece a step too", (_what, make) => {
  const html = make(20 * BLOCK);
  const { blocks, reached } = readInPieces(html, BLOCK);
  expect(blocks.join("")).toBe(readableText(html));
  expect(reached[0]).toBeLessThanOrEqual(3 * BLOCK + 200);
  for (let i = 1; i < reached.length; i++) expect(reached[i] - reached[i - 1]).toBeLessThanOrEqual(BLOCK + 200);
});

// Drawn a few nodes at a time (`atOnce` of 1: every node of the description cleaned on its own),
// the description's markup as drawn once the drawing is done.
async function drawnInSteps(html: string, atOnce: number): Promise<string> {
  const target = document.createElement("div");
  await new Promise<void>((done) => drawDescription(target, html, done, atOnce));
  return target.innerHTML;
}
const drawnWhole = (html: string) => render(html).innerHTML;

it.each([
  ["hostile markup", HOSTILE],
  ["prose as bookings send it, with bare addresses", ("<b>Services:</b> Full Shoot&nbsp;&amp; more<br>Gate " + LINK + " or https://tour.test/a?b=1. <i>x</i><br>").repeat(4)],
  ["marks split by tags", "<p>a</p>e" + "<b>&#769;&#769;</b><i>&#769;&#769;&#769;</i>".repeat(6) + " o"],
  ["a long word across tags", "x".repeat(50) + "<b>" + "y".repeat(50) + "</b><i>" + "z".repeat(50) + "</i>" + "w".repeat(50)],
  ["plain text with leading blanks", "  \n Line one <not a tag\nhttp://plain.test " + "v".repeat(200)],
  ["one block holding all", "<div>" + ("<b>x</b> y<br>").repeat(20) + "</div>"],
  ["tables, stray text in them", "x<table><tr><td>1</td>stray<td>2</td></tr></table>y<li>z"],
  ["other namespaces, templates, noscript", '<svg><a href="javascript:x">s</a><foreignObject><b>f</b></foreignObject></svg><math><mi>x</mi></math><template><b>t</b></template><noscript><b>n</b></noscript>k'],
  ["misnested and unclosed tags", "<b><i>1</b>2</i>3<p>4<p>5<a href='https://x.test'>six <b>seven"],
])("drawn a few nodes at a time, the description is the one cleaned whole (%s)", async (_what, html) => {
  const whole = drawnWhole(html);
  expect(whole.length).toBeGreaterThan(0);
  expect(await drawnInSteps(html, 1)).toBe(whole);
  expect(await drawnInSteps(html, 50)).toBe(whole);
});

it("the nodes are the sanitizer's own parse: cleaned whole they are what it makes of the text", () => {
  for (const html of [HOSTILE, "  <b>lead</b> blanks", "<b><i>1</b>2</i>3<p>4", "x<table><tr>stray<td>1</td></tr></table>"]) {
    const frag = DOMPurify(window).sanitize(html, CLEANING)!;
    boundMarksInTree(frag);
    breakLongWordsInTree(frag);
    const div = document.createElement("div");
    div.appendChild(frag);
    expect(drawnWhole(html)).toBe(div.innerHTML);
  }
});

it.each([
  ["nested blocks", "<div>".repeat(100_000) + "x", TAGS_AT_ONCE * 5],
  ["closing tags", "</b>".repeat(50_000), TAGS_AT_ONCE * 4],
  ["tags in prose", "a <b>b</b> ".repeat(20_000), TAGS_AT_ONCE * 5.5 + 2],
  ["text with lone angle brackets", "1 < 2 ".repeat(30_000), 100_000],
])("the start drawn as HTML holds at most a bound of tags (%s)", (_what, html, length) => {
  const start = htmlStart(html);
  expect(start.length).toBe(length);
  expect(html.startsWith(start)).toBe(true);
});
