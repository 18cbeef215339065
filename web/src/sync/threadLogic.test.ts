import { describe, expect, it } from "vitest";
import {
  canModify, insertMention, mentionQueryAt, mentionSuggestions, mentionedEmails, mentionsEveryone, messageRows, oversizeBanner,
  uploadFailureText, type Message,
} from "./threadLogic";
import { checkedMessages } from "./chatRecords";

const at = (h: number, m: number, d = 10) => new Date(2026, 2, d, h, m).getTime();
const msg = (id: number, senderEmail: string, createdAt: number): Message => ({ id, senderEmail, body: `m${id}`, createdAt });

describe("message rows", () => {
  it("joins the same sender's messages under five minutes apart on the same day", () => {
    const rows = messageRows(
      [msg(1, "a", at(9, 0)), msg(2, "a", at(9, 4)), msg(3, "a", at(9, 10)), msg(4, "b", at(9, 11)), msg(5, "b", at(23, 58)), msg(6, "b", at(0, 1, 11))],
      null,
      at(12, 0, 11),
    );
    expect(rows.map((r) => (r.kind === "message" ? `${r.message.id}${r.joined ? "j" : ""}` : r.kind === "day" ? r.label : "new"))).toEqual([
      "Yesterday", "1", "2j", "3", "4", "5", "Today", "6",
    ]);
  });

  it.each<[string, unknown]>([
    ["no time", undefined],
    ["a time as text", "yesterday"],
    ["a time of 0", 0],
    ["a time that is not a number", Number.NaN],
    ["a null time", null],
  ])("a message with %s is under \"Unknown date\", never the epoch's day", (_what, createdAt) => {
    const raw = [
      { id: 1, senderEmail: "a", body: "m1", createdAt: at(9, 0) },
      { id: 2, senderEmail: "a", body: "m2", createdAt },
      { id: 3, senderEmail: "a", body: "m3", createdAt: at(9, 1) },
    ];
    const checked = checkedMessages(raw, "test");
    expect(checked[1]).toMatchObject({ createdAt: 0, timeUnknown: true });
    expect(checked[0].timeUnknown).toBeUndefined();
    const rows = messageRows(checked, null, at(12, 0));
    expect(rows.map((r) => (r.kind === "message" ? `${r.message.id}${r.joined ? "j" : ""}` : r.kind === "day" ? r.label : "new"))).toEqual([
      "Today", "1", "Unknown date", "2", "Today", "3",
    ]);
  });

  it("puts the New divider before the first message past the marker", () => {
    const rows = messageRows([msg(4, "a", at(9, 0)), msg(5, "a", at(9, 1)), msg(6, "a", at(9, 2))], 4, at(12, 0));
    expect(rows.map((r) => (r.kind === "message" ? String(r.message.id) : r.kind))).toEqual(["day", "4", "new", "5", "6"]);
    expect(messageRows([msg(4, "a", at(9, 0))], null, at(12, 0)).some((r) => r.kind === "new")).toBe(false);
  });

  it("lets the sender, or an admin in a channel, change a message", () => {
    const m = msg(1, "a@x.com", 0);
    expect([canModify(m, "a@x.com", false, false), canModify(m, "b@x.com", true, true), canModify(m, "b@x.com", false, true)]).toEqual([true, true, false]);
  });
});

describe("mentions", () => {
  const people = [
    { email: "me@x.com", firstName: "Me", lastName: "Self" },
    { email: "robin@x.com", firstName: "Robin", lastName: "Hart" },
    { email: "rob@x.com", firstName: "Rob", lastName: "Stone" },
    { email: "ann@x.com", firstName: "Ann", lastName: "Lee" },
  ];

  it.each([
    ["hi @ro", 6, { at: 3, query: "ro" }],
    ["hi @", 4, { at: 3, query: "" }],
    ["hi @ ro", 7, null],
    ["mail a@b", 8, { at: 6, query: "b" }],
    ["no mention", 10, null],
  ])("%j with the caret at %i", (text, caret, want) => expect(mentionQueryAt(text, caret)).toEqual(want));

  it("suggests the channel first, then the people whose name holds the query", () => {
    expect(mentionSuggestions("RO", people, false, "me@x.com").map((s) => s.label)).toEqual(["Robin Hart", "Rob Stone"]);
    expect(mentionSuggestions("ch", people, true, "me@x.com").map((s) => s.label)).toEqual(["channel"]);
    expect(mentionSuggestions("", people, true, "me@x.com").map((s) => s.label)).toEqual(["channel", "Robin Hart", "Rob Stone", "Ann Lee"]);
    const many = Array.from({ length: 12 }, (_, i) => ({ email: `p${i}@x.com`, firstName: `P${i}`, lastName: "" }));
    expect(mentionSuggestions("p", many, true, "me@x.com")).toHaveLength(8);
  });

  it("replaces the query by the label and a space", () => {
    expect(insertMention("hi @ro there", { at: 3, query: "ro" }, 6, "Robin Hart")).toEqual({ text: "hi @Robin Hart  there", caret: 15 });
  });

  it("counts only the picks still in the text, once each", () => {
    const picks = [{ email: "robin@x.com", label: "Robin Hart" }, { email: "ann@x.com", label: "Ann Lee" }, { email: "robin@x.com", label: "Robin Hart" }];
    expect(mentionedEmails("thanks @Robin Hart and Ann", picks)).toEqual(["robin@x.com"]);
  });

  it.each([
    ["@channel look", true],
    ["hey @Everyone!", true],
    ["mail@channel.com", false],
    ["@everyones", false],
    ["@chan", false],
  ])("%j mentions everyone: %s", (text, want) => expect(mentionsEveryone(text)).toBe(want));
});

describe("attachment texts", () => {
  it("explains refused and failed files", () => {
    expect(oversizeBanner(["big.mov"])).toBe('"big.mov" is too large — the limit is 250MB.');
    expect(oversizeBanner(["a", "b"])).toBe("2 files are too large — the limit is 250MB.");
    expect(uploadFailureText(500, { error: "Disk full" })).toBe("Disk full");
    expect(uploadFailureText(413, null)).toBe("Files must be under 250MB");
    expect(uploadFailureText("network", null)).toBe("Upload failed — check your connection");
    expect(uploadFailureText(200, null)).toBe("Upload failed");
  });
});
