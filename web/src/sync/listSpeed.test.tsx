// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { renderMessageBody } from "./chatMarkup";
import { LEARN_FROM, RowSizeGuess, rowKind } from "./rowSizes";
import type { Message, Row } from "./threadLogic";

const NAMES = ["Ann Lee"];

describe("drawn message bodies", () => {
  it("reuses the drawing of an unchanged body and draws a changed one anew", () => {
    const first = renderMessageBody("hi *there* @Ann Lee", NAMES);
    // the same text with the same names, even from a new names list: not parsed again
    expect(renderMessageBody("hi *there* @Ann Lee", [...NAMES])).toBe(first);
    const edited = renderMessageBody("hi *there* @Ann Lee (fixed)", NAMES);
    expect(edited).not.toBe(first);
    const { container } = render(<div>{edited}</div>);
    expect(container.textContent).toBe("hi there @Ann Lee (fixed)");
    expect(container.querySelector("strong")?.textContent).toBe("there");
  });

  it("draws again when the names a mention may match change", () => {
    const known = render(<div>{renderMessageBody("ping @Robin Hart", ["Robin Hart"])}</div>).container;
    const unknown = render(<div>{renderMessageBody("ping @Robin Hart", NAMES)}</div>).container;
    expect(known.querySelector(".chat-mention")?.textContent).toBe("@Robin Hart");
    expect(unknown.querySelector(".chat-mention")).toBeNull();
  });

  it("keeps drawing right once its store is full", () => {
    const first = renderMessageBody("kept", NAMES);
    for (let i = 0; i < 6000; i++) renderMessageBody(`filler ${i}`, NAMES);
    const again = renderMessageBody("kept", NAMES);
    expect(render(<div>{again}</div>).container.textContent).toBe("kept");
    expect(render(<div>{first}</div>).container.textContent).toBe("kept");
  });

  it("leaves the composer's raw preview out of the store", () => {
    expect(renderMessageBody("*a*", NAMES, true)).not.toBe(renderMessageBody("*a*", NAMES, true));
  });
});

describe("row size guesses", () => {
  const m: Message = { id: 1, senderEmail: "a@x.com", body: "x", createdAt: 0 };
  const rows: Row[] = [
    { kind: "day", key: "day-1", label: "Today" },
    { kind: "new", key: "new-1" },
    { kind: "message", key: "m-1", message: m, joined: false },
    { kind: "message", key: "m-2", message: { ...m, id: 2 }, joined: true },
  ];

  it("tells the kinds of row apart", () => {
    expect(rows.map(rowKind)).toEqual(["day", "new", "message", "joined"]);
    expect(rowKind(undefined)).toBe("day");
  });

  it("takes the size most rows of a kind had, then keeps it", () => {
    const g = new RowSizeGuess();
    expect(g.guess("message")).toBe(58);
    g.learn("message", 90); // a long first message does not set the guess for long
    g.learn("message", 45);
    g.learn("message", 45);
    expect(g.guess("message")).toBe(45);
    expect(g.guess("joined")).toBe(24);
    g.learn("joined", 0); // a row not laid out yet tells nothing
    expect(g.guess("joined")).toBe(24);
    for (let i = 3; i < LEARN_FROM; i++) g.learn("message", 45);
    // settled: later rows, however many, no longer move the rows not drawn yet
    for (let i = 0; i < 50; i++) g.learn("message", 120);
    expect(g.guess("message")).toBe(45);
  });
});
