import { expect, it } from "vitest";
import { drawOrder } from "./cardSlices";

const cards = ["a", "b", "c", "d", "e", "f"].map((id, i) => ({ id, date: i < 3 ? "2025-04-07" : "2025-04-08", minutes: 540 + (i % 3) * 60 }));

it.each([
  ["no anchor: the list from its top", null, ["a", "b", "c", "d", "e", "f"]],
  ["an anchor inside the list: from there down, the cards above nearest first at half the pace", { date: "2025-04-08", minutes: 600 }, ["e", "d", "f", "c", "b", "a"]],
  ["an anchor between two start times takes the next card", { date: "2025-04-07", minutes: 590 }, ["b", "a", "c", "d", "e", "f"]],
  ["an anchor after the last card: from the bottom up", { date: "2025-04-09", minutes: 0 }, ["f", "e", "d", "c", "b", "a"]],
])("%s", (_, anchor, expected) => {
  expect(drawOrder(cards, anchor)).toEqual(expected);
});
