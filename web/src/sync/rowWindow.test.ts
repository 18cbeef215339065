// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { ROWS_AROUND, rowsInView } from "./rowWindow";
import { loadMessages, withUnreadCounts, UNREAD_READS_AT_ONCE } from "./syncApi";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";
import { conversationsAnswer, messagesAnswer } from "../test/hostileTexts";
import type { Conversation } from "./threadTypes";

it.each([
  // rows, list top, scrolled, height: the rows built
  [100_000, 300, 0, 800, 0, Math.ceil(500 / 36) + ROWS_AROUND],
  [100_000, 300, 36_300, 720, 1000 - ROWS_AROUND, 1020 + ROWS_AROUND],
  [100_000, 300, 300 + 36 * 100_000 - 720, 720, 100_000 - 20 - ROWS_AROUND, 100_000],
  [10, 300, 0, 800, 0, 10],
  [0, 0, 0, 800, 0, 0],
])("%i rows from %i px, scrolled %i px in %i px: rows %i to %i", (count, top, scrolled, height, first, end) => {
  expect(rowsInView(count, 36, top, scrolled, height)).toEqual({ first, end });
});

it("builds a screenful of rows whatever the list's length, before the box is laid out too", () => {
  for (const count of [1e3, 1e5, 1e7]) {
    const w = rowsInView(count, 36, 0, 0, 0);
    expect(w.end - w.first).toBeLessThan(100);
  }
});

let fake: FakeAccount;
beforeEach(() => {
  fake = installFakeAccount();
});
afterEach(() => removeFakeAccount());

it("keeps only the latest messages asked for when the service sends more", async () => {
  fake.reply = () => ({ json: messagesAnswer(100_000) });
  const kept = await loadMessages("dm", "c1", "ann@example.com", 50);
  expect(kept.map((m) => m.id)).toEqual(Array.from({ length: 50 }, (_, i) => 100_000 - 49 + i));
});

it("counts the unread messages of many conversations a few reads at a time", async () => {
  const list = (conversationsAnswer(200) as Conversation[]).map((c, i) => (i % 2 ? { ...c, lastReadMessageId: 0 } : c));
  let open = 0, most = 0;
  fake.reply = async () => {
    most = Math.max(most, ++open);
    await new Promise((r) => setTimeout(r, 0));
    open--;
    return { json: messagesAnswer(3) };
  };
  const counted = await withUnreadCounts(list, "ann@example.com");
  expect(counted.map((c) => c.unreadCount)).toEqual(list.map((_, i) => (i % 2 ? 3 : 0)));
  expect(most).toBeLessThanOrEqual(UNREAD_READS_AT_ONCE);
  expect(fake.requests.filter((r) => r.path === "/sync/messages")).toHaveLength(100);
});
