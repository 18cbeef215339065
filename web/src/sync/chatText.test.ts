// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  attachmentUrl, convertHeicToJpeg, dayDividerLabel, displayName, extensionLabel, extractUrls, formatFileSize, formatListTime, initialsOf,
  isSameDay, mergeLatestPage, moveToTop, participantsLabel, patchById, prefixSelectedLines, resolveMimeType, searchSnippet,
  trimUrlTail, typingLabel, wrapSelection,
} from "./chatText";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";

describe("names", () => {
  it.each([
    [["Ann", "Lee", "ann@x.com"], "Ann Lee", "AL"],
    [["", "", "ann@x.com"], "ann@x.com", "AN"],
    [["  ", null, ""], "Unknown", "UN"],
    [["Mary Ann", "", ""], "Mary Ann", "MA"],
    [["Bo", "", ""], "Bo", "BO"],
  ] as const)("%j is %s with %s", (args, name, initials) => {
    expect(displayName(...args)).toBe(name);
    expect(initialsOf(...args)).toBe(initials);
  });

  it("labels participants and typing", () => {
    const p = (firstName: string) => ({ email: firstName.toLowerCase() + "@x.com", firstName, lastName: "" });
    expect(participantsLabel([])).toBe("Unknown");
    expect(participantsLabel([p("A"), p("B"), p("C")])).toBe("A, B, C");
    expect(participantsLabel([p("A"), p("B"), p("C"), p("D"), p("E")])).toBe("A, B +3");
    expect(participantsLabel([{ email: "z@x.com" }])).toBe("z@x.com");
    expect(typingLabel([])).toBe("");
    expect(typingLabel(["Ann"])).toBe("Ann is typing…");
    expect(typingLabel(["Ann", "Bo"])).toBe("Ann and Bo are typing…");
    expect(typingLabel(["Ann", "Bo", "Cy"])).toBe("3 people are typing…");
  });
});

describe("links", () => {
  it.each([
    ["https://x.com/a).", "https://x.com/a"],
    ["https://x.com/wiki/A_(b)", "https://x.com/wiki/A_(b)"],
    ["https://x.com/a?!'\"", "https://x.com/a"],
    ["https://x.com/a)),", "https://x.com/a"],
    ["https://x.com/", "https://x.com/"],
  ])("trims %s to %s", (url, want) => expect(trimUrlTail(url)).toBe(want));

  it("trims a link followed by 20,000 \")\" to the link", () => {
    const closers = ")".repeat(20_000);
    expect(trimUrlTail("https://x.com/a" + closers)).toBe("https://x.com/a");
    expect(trimUrlTail("https://x.com/wiki/A_(b" + closers)).toBe("https://x.com/wiki/A_(b)");
    expect(extractUrls(`see (https://x.com/a${closers} and https://y.com/b`)).toEqual(["https://x.com/a", "https://y.com/b"]);
  });

  it("extracts the first distinct links, trimmed, up to the limit", () => {
    const text = "see (https://a.com/x), https://b.com. and https://a.com/x again http://c.com https://d.com";
    expect(extractUrls(text)).toEqual(["https://a.com/x", "https://b.com", "http://c.com"]);
    expect(extractUrls(text, 1)).toEqual(["https://a.com/x"]);
    expect(extractUrls("no links, ftp://x.com <https://e.com>")).toEqual(["https://e.com"]);
  });
});

describe("search snippets", () => {
  const long = "a".repeat(100) + " needle " + "b".repeat(100);
  it.each([
    ["short", ["x"], "short"],
    [long, ["zzz"], long.slice(0, 140) + "…"],
    [long, ["NEEDLE"], "…" + long.slice(61, 201) + "…"],
    ["needle " + "c".repeat(200), ["needle"], ("needle " + "c".repeat(200)).slice(0, 140) + "…"],
    ["c".repeat(200) + "needle", ["needle"], "…" + ("c".repeat(200) + "needle").slice(160)],
  ])("%#", (text, terms, want) => expect(searchSnippet(text, terms)).toBe(want));
});

describe("editing the composer text", () => {
  afterEach(() => vi.useRealTimers());

  function field(value: string, start: number, end: number) {
    const t = document.createElement("textarea");
    document.body.append(t);
    t.value = value;
    t.setSelectionRange(start, end);
    return t;
  }

  it("wraps the selection, or the placeholder, and selects the inner text", () => {
    vi.useFakeTimers();
    let text = "say hello now";
    const t = field(text, 4, 9);
    wrapSelection(t, text, (v) => (text = v), "*", "*", "bold text");
    expect(text).toBe("say *hello* now");
    t.value = text;
    vi.runAllTimers();
    expect([t.selectionStart, t.selectionEnd]).toEqual([5, 10]);
    expect(document.activeElement).toBe(t);

    let empty = "ab";
    const u = field(empty, 1, 1);
    wrapSelection(u, empty, (v) => (empty = v), "[", "](https://)", "link");
    expect(empty).toBe("a[link](https://)b");
  });

  it("prefixes each selected line, numbering from 0", () => {
    vi.useFakeTimers();
    let text = "intro\none\ntwo\nend";
    const t = field(text, 8, 11);
    prefixSelectedLines(t, text, (v) => (text = v), (i) => `${i + 1}. `);
    expect(text).toBe("intro\n1. one\n2. two\nend");
    t.value = text;
    vi.runAllTimers();
    expect(text.slice(t.selectionStart, t.selectionEnd)).toBe("1. one\n2. two");
  });
});

describe("time labels", () => {
  const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
  it.each([
    [at(2026, 3, 9, 23, 59), at(2026, 3, 10, 0, 1), "Yesterday"],
    [at(2026, 3, 10, 0, 0), at(2026, 3, 10, 23, 59), "Today"],
    [at(2026, 3, 8), at(2026, 3, 10), "Sunday, March 8th"],
    [at(2026, 3, 1), at(2026, 3, 10), "Sunday, March 1st"],
    [at(2026, 3, 2), at(2026, 3, 10), "Monday, March 2nd"],
    [at(2026, 2, 23), at(2026, 3, 10), "Monday, February 23rd"],
    [at(2026, 2, 11), at(2026, 3, 10), "Wednesday, February 11th"],
    [at(2026, 2, 12), at(2026, 3, 10), "Thursday, February 12th"],
    [at(2026, 2, 13), at(2026, 3, 10), "Friday, February 13th"],
  ])("%s under %s is %s", (t, now, want) => expect(dayDividerLabel(t, now)).toBe(want));

  // a list entry's time that cannot be read is said to be unknown, never drawn as a day of 1970
  it.each([[0], [-5], [Number.NaN], [null], [undefined], ["not a time"], [""]])("a list time of %j is an unknown date", (t) =>
    expect(formatListTime(t as number, at(2026, 3, 10))).toBe("Unknown date"),
  );
  it("a readable list time is the clock today, else the day", () => {
    expect(formatListTime(at(2026, 3, 10, 9, 5), at(2026, 3, 10))).toMatch(/^9:05/);
    expect(formatListTime(at(2026, 3, 8), at(2026, 3, 10))).toBe("Mar 8");
  });

  it("compares local dates", () => {
    expect(isSameDay(at(2026, 3, 10, 0, 0), at(2026, 3, 10, 23, 59))).toBe(true);
    expect(isSameDay(at(2026, 3, 10, 23, 59), at(2026, 3, 11, 0, 0))).toBe(false);
  });
});

describe("attachments", () => {
  afterEach(removeFakeAccount);

  it("builds the preview and download addresses with the user encoded", () => {
    installFakeAccount();
    expect(attachmentUrl("att-1", "a+b@x.com")).toBe("http://notify.test/sync/attachments/att-1?user=a%2Bb%40x.com");
    expect(attachmentUrl("att/../x", "a@x.com", true)).toBe("http://notify.test/sync/attachments/att%2F..%2Fx?user=a%40x.com&download=1");
  });

  it.each([
    ["photo.JPG", "", "JPG", "image/jpeg"],
    ["clip.mov", "application/octet-stream", "MOV", "video/quicktime"],
    ["doc.pdf", "text/plain", "PDF", "text/plain"],
    [".bashrc", "", "", "application/octet-stream"],
    ["name.", "", "", "application/octet-stream"],
    ["archive.zip", "", "ZIP", "application/octet-stream"],
    ["x.3gp", "", "3GP", "video/3gpp"],
  ])("%s (%s) is %s, %s", (name, given, label, type) => {
    expect(extensionLabel(name)).toBe(label);
    expect(resolveMimeType(name, given)).toBe(type);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "2 KB"],
    [1_572_864, "1.5 MB"],
    [1_073_741_824 * 2.25, "2.3 GB"],
  ])("%s bytes show as %s", (n, want) => expect(formatFileSize(n)).toBe(want));

  it("converts a HEIC file to JPEG by its extension, and keeps it when decoding fails", async () => {
    const encode = vi.fn(async () => new Blob(["jpeg"], { type: "image/jpeg" }));
    const heic = new File(["x"], "IMG_1.HEIC", { type: "" });
    const out = await convertHeicToJpeg(heic, encode);
    expect([out.name, out.type]).toEqual(["IMG_1.jpg", "image/jpeg"]);
    expect(encode).toHaveBeenCalledWith(heic, 0.92);

    const png = new File(["x"], "a.png", { type: "image/png" });
    expect(await convertHeicToJpeg(png, encode)).toBe(png);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const typed = new File(["x"], "live", { type: "image/heif-sequence" });
    expect(await convertHeicToJpeg(typed, async () => Promise.reject(new Error("no decoder")))).toBe(typed);
    expect(warn.mock.calls[0][0]).toBe("HEIC-to-JPEG conversion failed, uploading the original file instead:");
    warn.mockRestore();
  });
});

describe("list updates", () => {
  const list = [{ id: 1, v: "a" }, { id: 2, v: "b" }, { id: 3, v: "c" }];
  it("patches and moves by identifier", () => {
    expect(patchById(list, 2, { v: "B" })).toEqual([{ id: 1, v: "a" }, { id: 2, v: "B" }, { id: 3, v: "c" }]);
    expect(moveToTop(list, 3, { v: "C" })).toEqual([{ id: 3, v: "C" }, { id: 1, v: "a" }, { id: 2, v: "b" }]);
    expect(moveToTop(list, 9, { v: "x" })).toBe(list);
  });

  it("merges the newest page after the older cached messages, and keeps those that came in while it loaded", () => {
    const cached = new Set([1, 2, 3]);
    expect(mergeLatestPage(list, [], cached)).toEqual([]);
    expect(mergeLatestPage(list, [{ id: 2, v: "B" }, { id: 4, v: "d" }], cached)).toEqual([{ id: 1, v: "a" }, { id: 2, v: "B" }, { id: 4, v: "d" }]);
    const arrived = [...list, { id: 4, v: "live" }, { id: 5, v: "e" }];
    expect(mergeLatestPage(arrived, [{ id: 2, v: "B" }, { id: 4, v: "d" }], cached)).toEqual([{ id: 1, v: "a" }, { id: 2, v: "B" }, { id: 4, v: "d" }, { id: 5, v: "e" }]);
    expect(mergeLatestPage(arrived, [], cached)).toEqual([{ id: 4, v: "live" }, { id: 5, v: "e" }]);
  });
});
