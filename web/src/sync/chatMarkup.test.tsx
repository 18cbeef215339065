// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { fireEvent, render } from "@testing-library/react";
import { highlightTerms, parseBlocks, parseInline, renderInline, renderMessageBody } from "./chatMarkup";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";

const NAMES = ["Ann Lee", "Ann"];

function drawn(node: ReactNode): HTMLElement {
  return render(<div>{node}</div>).container.firstChild as HTMLElement;
}

describe("inline markup", () => {
  it.each([
    ["plain text", [{ kind: "text", text: "plain text" }]],
    ["*bold* and _it_", [{ kind: "bold", marker: "*", children: [{ kind: "text", text: "bold" }] }, { kind: "text", text: " and " }, { kind: "italic", marker: "_", children: [{ kind: "text", text: "it" }] }]],
    ["* not bold*", [{ kind: "text", text: "* not bold*" }]],
    ["*two\nlines*", [{ kind: "text", text: "*two\nlines*" }]],
    ["++under++ ~gone~", [{ kind: "underline", marker: "++", children: [{ kind: "text", text: "under" }] }, { kind: "text", text: " " }, { kind: "strike", marker: "~", children: [{ kind: "text", text: "gone" }] }]],
    ["`*raw*`", [{ kind: "code", text: "*raw*" }]],
    ["[docs](https://x.com/d) end", [{ kind: "link", label: "docs", url: "https://x.com/d" }, { kind: "text", text: " end" }]],
    ["(see https://x.com/a).", [{ kind: "text", text: "(see " }, { kind: "bare", url: "https://x.com/a", tail: ")." }]],
    ["https://x.com/a).", [{ kind: "bare", url: "https://x.com/a", tail: ")." }]],
    ["hi @everyone!", [{ kind: "text", text: "hi " }, { kind: "mention", text: "@everyone", special: true }, { kind: "text", text: "!" }]],
    ["@Everyone", [{ kind: "mention", text: "@Everyone", special: true }]],
    ["@everyones", [{ kind: "text", text: "@everyones" }]],
    ["@ann lee, @Ann", [{ kind: "mention", text: "@ann lee", special: false }, { kind: "text", text: ", " }, { kind: "mention", text: "@Ann", special: false }]],
    ["*@Ann*", [{ kind: "bold", marker: "*", children: [{ kind: "mention", text: "@Ann", special: false }] }]],
    ["javascript:alert(1)", [{ kind: "text", text: "javascript:alert(1)" }]],
    ["[a](http://x [b](https://y.com/z)", [{ kind: "text", text: "[a](" }, { kind: "bare", url: "http://x", tail: "" }, { kind: "text", text: " " }, { kind: "link", label: "b", url: "https://y.com/z" }]],
    ["[a](http://x[b](https://y.com/z)", [{ kind: "link", label: "a", url: "http://x[b](https://y.com/z" }]],
    ["@@Ann, @ANN LEE!", [{ kind: "text", text: "@" }, { kind: "mention", text: "@Ann", special: false }, { kind: "text", text: ", " }, { kind: "mention", text: "@ANN LEE", special: false }, { kind: "text", text: "!" }]],
    ["@Ann Leeway", [{ kind: "mention", text: "@Ann", special: false }, { kind: "text", text: " Leeway" }]],
    ["**, __ ~~ ``", [{ kind: "text", text: "**, __ ~~ ``" }]],
    ["` spaced `, [ docs](https://x.com/d)", [{ kind: "code", text: " spaced " }, { kind: "text", text: ", " }, { kind: "link", label: " docs", url: "https://x.com/d" }]],
    ["*a *b*", [{ kind: "text", text: "*a " }, { kind: "bold", marker: "*", children: [{ kind: "text", text: "b" }] }]],
  ])("%j", (text, want) => expect(parseInline(text, NAMES)).toEqual(want));

  it("reads long runs of markup characters whole", () => {
    const closers = ")".repeat(20_000);
    expect(parseInline("(see https://x.com/a" + closers, NAMES)).toEqual([
      { kind: "text", text: "(see " }, { kind: "bare", url: "https://x.com/a", tail: closers },
    ]);
    for (const ch of ["*", "_", "~", "`", "[", "@", "("]) {
      const run = ch.repeat(20_000);
      expect(parseInline(run, NAMES)).toEqual([{ kind: "text", text: run }]);
    }
    const italics = "_a".repeat(10_000);
    const nodes = parseInline(italics, NAMES);
    expect(nodes).toHaveLength(5_000 * 2);
    expect(nodes[0]).toEqual({ kind: "italic", marker: "_", children: [{ kind: "text", text: "a" }] });
    expect(nodes[1]).toEqual({ kind: "text", text: "a" });
  });

  it("draws a message's HTML as its literal text", () => {
    const el = drawn(renderMessageBody("<img src=x onerror=alert(1)>", NAMES));
    expect(el.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(el.querySelector("img")).toBeNull();
  });

  it("opens links through the core, never by navigating the page", async () => {
    const fake = installFakeAccount();
    fake.handlers.set("open_app_url", () => null);
    const el = drawn(renderInline("go https://x.com/a). or [here](https://y.com/b)", NAMES));
    const links = [...el.querySelectorAll("a")];
    expect(links.map((a) => [a.textContent, a.getAttribute("href")])).toEqual([["https://x.com/a", "https://x.com/a"], ["here", "https://y.com/b"]]);
    expect(el.textContent).toBe("go https://x.com/a). or here");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    links[1].dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(fake.named("open_app_url")).toEqual([{ url: "https://y.com/b", fallbackUrl: "" }]);

    fake.handlers.set("open_app_url", () => Promise.reject("Refused"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(links[0]);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Failed to open link:", "Refused"));
    error.mockRestore();
    removeFakeAccount();
  });

  it("keeps every marker visible in raw mode without changing the font", () => {
    const el = drawn(renderInline("*b* _i_ ++u++ ~s~ `c` [t](https://x.com) @Ann", NAMES, true));
    expect(el.textContent).toBe("*b* _i_ ++u++ ~s~ `c` [t](https://x.com) @Ann");
    expect(el.querySelector("strong, em, code, a")).toBeNull();
    const mention = el.querySelector(".chat-mention") as HTMLElement;
    expect(mention.style.fontWeight).toBe("");
    expect(mention.style.padding).toBe("");
    expect(mention.style.color).not.toBe("");
  });
});

describe("message blocks", () => {
  it("reads a message of 100,000 line breaks or 50,000 fences", () => {
    const blocks = parseBlocks("\n".repeat(100_000));
    expect(blocks).toHaveLength(100_001);
    expect(blocks.every((b) => b.kind === "empty")).toBe(true);
    const fences = parseBlocks("```a```".repeat(50_000));
    expect(fences).toHaveLength(50_000);
    expect(fences[49_999]).toEqual({ kind: "code", text: "a" });
  });

  it("cuts out fenced code without blank lines around it and reads the line forms", () => {
    expect(parseBlocks("before\n```\nconst a = 1;\n```\nafter")).toEqual([
      { kind: "line", text: "before" },
      { kind: "code", text: "const a = 1;" },
      { kind: "line", text: "after" },
    ]);
    expect(parseBlocks("  - one\n* two\n*bold*\n3) three\n10. ten\n> quoted\n>tight\n\nend")).toEqual([
      { kind: "bullet", text: "one" },
      { kind: "bullet", text: "two" },
      { kind: "line", text: "*bold*" },
      { kind: "numbered", marker: "3)", text: "three" },
      { kind: "numbered", marker: "10.", text: "ten" },
      { kind: "quote", text: "quoted" },
      { kind: "quote", text: "tight" },
      { kind: "empty" },
      { kind: "line", text: "end" },
    ]);
  });

  it("draws code unparsed, bullets with a dot and empty lines with their height", () => {
    const el = drawn(renderMessageBody("```\n*not bold* <b>x</b>\n```\n- item\n\n> q", NAMES));
    expect(el.querySelector("pre")!.textContent).toBe("*not bold* <b>x</b>");
    expect(el.querySelector("pre strong, b")).toBeNull();
    expect(el.querySelector(".chat-bullet")!.textContent).toBe("• item");
    expect([...el.children].map((c) => c.textContent)).toEqual(["*not bold* <b>x</b>", "• item", " ", "q"]);
  });
});

describe("search highlights", () => {
  afterEach(() => document.body.replaceChildren());

  it("marks every occurrence regardless of case, taking terms literally", () => {
    const el = drawn(highlightTerms("A+B and a+b, not ab", ["a+b"]));
    expect([...el.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["A+B", "a+b"]);
    expect(el.textContent).toBe("A+B and a+b, not ab");
    expect(highlightTerms("same", [])).toBe("same");
  });
});
