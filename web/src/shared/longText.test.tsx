// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mount, settle } from "../test/render";
import { BLOCK, LAID_OUT_AT_ONCE, PlainTextBlocks, TextInPieces, breakableText, moreBlocks, textBlocks, textStart } from "./longText";
import { PIECE } from "./textPieces";
import { WORD_PIECE } from "./longWords";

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
    // drawn a block a step
    for (let i = 0; i < 100 && el.textContent !== text; i++) await settle(5);
    expect(el.textContent).toBe(text);
    expect(el.querySelector("b")).toBeNull();
    // the unbroken word gets a break opportunity every WORD_PIECE letters, in every block and piece
    expect(el.querySelectorAll("wbr").length).toBeGreaterThan(Math.floor(50_000 / WORD_PIECE) - 3 - el.querySelectorAll("div").length);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (const word of (n as Text).data.split(" ")) expect(word.length).toBeLessThanOrEqual(WORD_PIECE);
    }
    m.unmount();
  });

  it("a text of many blocks is drawn a few blocks at a time, whole in the end", async () => {
    const text = "w".repeat(400_000);
    const m = await mount(<PlainTextBlocks text={text} className="t" />);
    const el = m.container.querySelector(".t")!;
    const first = el.childElementCount;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(textBlocks(text).length);
    for (let i = 0; i < 1_000 && el.textContent !== text; i++) await settle(5);
    expect(el.textContent).toBe(text);
    expect(el.childElementCount).toBe(textBlocks(text).length);
    m.unmount();
  });

  it("a text of megabytes is read a few blocks at a time: shown, it reads a bounded start; joined, the blocks are the text", async () => {
    const text = ("y".repeat(30_001) + "\n" + "e\u0301".repeat(4_000)).repeat(140);
    expect(text.length).toBeGreaterThan(5_000_000);
    // what the first draw and the step after it read of the text, in characters looked at
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const read = vi.spyOn(String.prototype, "charCodeAt");
    try {
      const m = await mount(<PlainTextBlocks text={text} className="t" />);
      const el = m.container.querySelector(".t")!;
      expect(el.childElementCount).toBe(1);
      expect(el.textContent!.length).toBeLessThanOrEqual(BLOCK);
      expect(read.mock.calls.length).toBeLessThan(10 * BLOCK);
      read.mockClear();
      await act(async () => vi.advanceTimersByTime(0));
      expect(el.childElementCount).toBe(2);
      expect(read.mock.calls.length).toBeLessThan(10 * BLOCK);
      m.unmount();
    } finally {
      read.mockRestore();
      vi.useRealTimers();
    }

    let cut = moreBlocks(text, { blocks: [], at: 0 }, 3);
    while (cut.at < text.length) {
      const at = cut.at;
      cut = moreBlocks(text, cut, 3);
      expect(cut.at - at).toBeGreaterThan(0);
      expect(cut.at - at).toBeLessThanOrEqual(3 * BLOCK);
    }
    expect(cut.blocks.join("")).toBe(text);
    expect(cut.blocks).toEqual(textBlocks(text));
  });

  it("React text gets the same break opportunities, short text none", async () => {
    const text = "z".repeat(10 * WORD_PIECE);
    const m = await mount(<p className="t">{breakableText(text, "k")}{breakableText(" and a short one", "s")}</p>);
    const el = m.container.querySelector(".t")!;
    expect(el.textContent).toBe(text + " and a short one");
    expect(el.querySelectorAll("wbr").length).toBe(9);
    m.unmount();
  });

  it("a title longer than a piece is drawn a piece a frame, whole in the end; a short one at once", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    try {
      const title = "Ann Lee - Photos " + ("e" + "\u0301".repeat(8)).repeat(1_000);
      const m = await mount(<p className="t"><TextInPieces text={title} /></p>);
      const el = m.container.querySelector(".t")!;
      const drawn = [el.textContent!.length];
      while (frames.length > 0) {
        frames.shift()!(0);
        drawn.push(el.textContent!.length);
      }
      expect(drawn.length).toBeGreaterThan(5);
      for (let i = 1; i < drawn.length; i++) expect(drawn[i] - drawn[i - 1]).toBeLessThanOrEqual(PIECE);
      expect(el.textContent).toBe(title);
      // a word carried on across the pieces keeps a break opportunity every WORD_PIECE letters
      const texts = Array.from(el.querySelectorAll("span")[0].childNodes).filter((n) => n.nodeType === 3);
      for (const t of texts) expect([...t.textContent!.split(" ").pop()!].filter((c) => c === "e").length).toBeLessThanOrEqual(WORD_PIECE);
      expect(el.querySelectorAll("wbr").length).toBeGreaterThanOrEqual(Math.floor(1_000 / WORD_PIECE));
      await act(async () => m.root.render(<p className="t"><TextInPieces text="Bo Chan - Photos" /></p>));
      expect(el.textContent).toBe("Bo Chan - Photos");
      m.unmount();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
