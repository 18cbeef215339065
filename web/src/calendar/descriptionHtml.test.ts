// @vitest-environment jsdom
import { expect, it } from "vitest";
import { linkTarget, readableText, sanitizedDescription } from "./descriptionHtml";
import { MARK_RUN_LIMIT } from "../shared/markRuns";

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
