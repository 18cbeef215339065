// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { mount } from "../test/render";
import RowBoundary from "../shared/RowBoundary";
import { checkedAttachments, checkedMessage, checkedMessages, checkedReactions } from "./chatRecords";
import { MARK_RUN_LIMIT } from "../shared/markRuns";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";
import { loadChannels, loadDirectory, loadMessages } from "./syncApi";

describe("records from the notification service", () => {
  it("a message missing fields gets safe defaults; one without an id is dropped with a line", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const [m] = checkedMessages(
      [{ id: 7, body: 42, attachments: [{ id: "a1" }, { fileName: "x.jpg" }, "junk"], reactions: [{ emoji: "👍" }, { emails: [] }], extra: "kept" }, { body: "no id" }, null],
      "messages",
    );
    expect(m).toMatchObject({
      id: 7, senderEmail: "", body: "", createdAt: 0, editedAt: null, deletedAt: null, replyToId: null, replyCount: 0, removedUnfurlUrls: [], extra: "kept",
      attachments: [{ id: "a1", fileName: "file", mimeType: "application/octet-stream", sizeBytes: 0 }],
      reactions: [{ emoji: "👍", emails: [] }],
    });
    expect(checkedMessage({ id: "7" }, "live")).toBeNull();
    // two attachments and three messages
    expect(warn).toHaveBeenCalledTimes(5);
    warn.mockRestore();
  });

  it.each([[undefined], [null], ["x"], [{}]])("a list field that is not a list reads as empty (%j)", (v) => {
    expect(checkedAttachments(v)).toEqual([]);
    expect(checkedReactions(v)).toEqual([]);
  });

  it("a row that still fails to draw shows a line in its place, and its neighbours draw", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const Broken = () => {
      throw new Error("e.lastIndexOf is not a function");
    };
    const m = await mount(
      <div>
        <RowBoundary what="message"><Broken /></RowBoundary>
        <RowBoundary what="message"><p>next one</p></RowBoundary>
      </div>,
    );
    expect(m.container.textContent).toBe("This message couldn't be shown.next one");
    expect(err.mock.calls.some((c) => String(c[0]).startsWith("A message could not be shown:"))).toBe(true);
    m.unmount();
    err.mockRestore();
  });

  it("every text of the service's chat records comes with its runs of combining marks bounded", async () => {
    const fake = installFakeAccount();
    const long = (t: string) => t + "\u0301".repeat(50_000);
    const cut = (t: string) => t + "\u0301".repeat(MARK_RUN_LIMIT);
    const message = { id: 1, senderEmail: "ann@example.com", body: long("hi"), createdAt: 1, attachments: [{ id: "a1", fileName: long("plan.pdf"), mimeType: "application/pdf", sizeBytes: 3 }] };
    fake.reply = (r) =>
      r.path === "/sync/messages" ? { json: [message] }
      : r.path === "/sync/channels" ? { json: [{ id: "c1", name: long("crew"), topic: long("shoots") }] }
      : { json: [{ email: "bo@example.com", name: long("Bo") }] };
    try {
      const [m] = await loadMessages("dm", "d1", "ann@example.com", 50);
      expect(m.body).toBe(cut("hi"));
      expect(m.attachments?.[0].fileName).toBe(cut("plan.pdf"));
      expect(await loadChannels("ann@example.com")).toEqual([{ id: "c1", name: cut("crew"), topic: cut("shoots") }]);
      expect(await loadDirectory("ann@example.com")).toEqual([{ email: "bo@example.com", name: cut("Bo") }]);
    } finally {
      removeFakeAccount();
    }
  });
});
