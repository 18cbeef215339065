// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mount } from "../test/render";
import { LAID_OUT_AT_ONCE, PlainTextBlocks, textBlocks, textStart } from "./longText";

describe("long texts", () => {
  it.each([
    ["unbroken", "x".repeat(45_000), 4_000],
    ["lines", ("a line of text\n").repeat(3_000), 4_000],
    ["emoji across every cut", "😀".repeat(10_001), 4_001],
    ["short", "hi", 4_000],
  ])("blocks give the text back whole, within their size, never splitting a pair (%s)", (_what, text, size) => {
    const blocks = textBlocks(text, size);
    expect(blocks.join("")).toBe(text);
    for (const b of blocks) {
      expect(b.length).toBeLessThanOrEqual(size);
      expect(b.length).toBeGreaterThan(0);
      const last = b.charCodeAt(b.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
  });

  it("cuts a block after a line break when one is near", () => {
    const text = "a".repeat(3_000) + "\n" + "b".repeat(3_000);
    expect(textBlocks(text, 4_000)[0]).toBe("a".repeat(3_000) + "\n");
  });

  it("the start is bounded and keeps a pair whole", () => {
    expect(textStart("x".repeat(LAID_OUT_AT_ONCE + 5))).toHaveLength(LAID_OUT_AT_ONCE);
    const emoji = "😀".repeat(LAID_OUT_AT_ONCE);
    expect(textStart(emoji, 7)).toBe("😀".repeat(3));
    expect(textStart("short")).toBe("short");
  });

  it("draws the whole text as plain text, markup included", async () => {
    const text = "<b>not bold</b> " + "y".repeat(50_000);
    const m = await mount(<PlainTextBlocks text={text} className="t" />);
    const el = m.container.querySelector(".t")!;
    expect(el.textContent).toBe(text);
    expect(el.querySelector("b")).toBeNull();
    m.unmount();
  });
});
