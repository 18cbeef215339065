// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOWNLOAD_PIECE_BYTES, base64Of, downloadAttachment, safeFileName } from "./attachmentView";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";

describe("the proposed download name", () => {
  it.each([
    ["plan.pdf", "plan.pdf"],
    ["../../.bashrc", "bashrc"],
    ["C:\\Users\\x\\evil.exe", "evil.exe"],
    ["a/b/c.jpg", "c.jpg"],
    ["re..port.pdf", "re.port.pdf"],
    ["tab\tand\u0000nul\u001b.txt", "tabandnul.txt"],
    ["..", "attachment"],
    ["", "attachment"],
    ["   ", "attachment"],
  ])("%j becomes %j", (name, want) => expect(safeFileName(name)).toBe(want));
});

describe("Base64 pieces", () => {
  it("match the standard encoding for every length and byte", () => {
    const all = Uint8Array.from({ length: 256 * 3 + 2 }, (_, i) => (i * 101) & 255);
    for (let n = 0; n <= all.length; n += n < 8 ? 1 : 61) {
      const bytes = all.subarray(0, n);
      expect(base64Of(bytes)).toBe(btoa(String.fromCharCode(...bytes)));
    }
  });
});

describe("downloading an attachment", () => {
  let fake: FakeAccount;
  const a = { id: "att-1", fileName: "../plan.pdf", mimeType: "application/pdf", sizeBytes: 3 };
  beforeEach(() => {
    fake = installFakeAccount();
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handlers.set("plugin:dialog|save", () => "/home/u/Downloads/plan.pdf");
    fake.handlers.set("plugin:fs|write_file", () => null);
    fake.handlers.set("plugin:dialog|message", () => null);
    fake.reply = () => ({ text: "abc" });
  });
  afterEach(() => {
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("proposes the safe name and writes the bytes where the user chose", async () => {
    await downloadAttachment(a, "me@x.com");
    expect(fake.named("plugin:dialog|save")).toEqual([{ options: { defaultPath: "plan.pdf" } }]);
    expect(fake.requests.map((r) => r.url)).toEqual(["http://notify.test/sync/attachments/att-1?user=me%40x.com&download=1"]);
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path: "/home/u/Downloads/plan.pdf", data: { base64: "YWJj" }, options: { create: true } }]);
  });

  it("streams a file larger than a piece in Base64 pieces, the later ones appended", async () => {
    const bytes = new Uint8Array(DOWNLOAD_PIECE_BYTES * 2 + 5).map((_, i) => (i * 7) & 255);
    vi.stubGlobal("fetch", async () => new Response(bytes));
    await downloadAttachment(a, "me@x.com");
    const writes = fake.named("plugin:fs|write_file") as { path: string; data: { base64: string }; options: object }[];
    expect(writes.map((w) => [w.path, w.options])).toEqual([
      ["/home/u/Downloads/plan.pdf", { create: true }], ["/home/u/Downloads/plan.pdf", { append: true }], ["/home/u/Downloads/plan.pdf", { append: true }],
    ]);
    const decoded = writes.map((w) => Uint8Array.from(atob(w.data.base64), (c) => c.charCodeAt(0)));
    expect(decoded.map((d) => d.length)).toEqual([DOWNLOAD_PIECE_BYTES, DOWNLOAD_PIECE_BYTES, 5]);
    const joined = new Uint8Array(bytes.length);
    decoded.reduce((at, d) => (joined.set(d, at), at + d.length), 0);
    expect(joined.findIndex((b, i) => b !== bytes[i])).toBe(-1);
    expect(fake.named("plugin:dialog|message")).toEqual([]);
  });

  it("writes an empty file, and removes the part written when the download breaks off", async () => {
    fake.reply = () => ({ text: "" });
    await downloadAttachment(a, "me@x.com");
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path: "/home/u/Downloads/plan.pdf", data: { base64: "" }, options: { create: true } }]);

    fake.handlers.set("plugin:fs|remove", () => null);
    let sent = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (sent++ < 2) c.enqueue(new Uint8Array(DOWNLOAD_PIECE_BYTES));
        else c.error(new TypeError("network error"));
      },
    });
    vi.stubGlobal("fetch", async () => new Response(body));
    await downloadAttachment(a, "me@x.com");
    expect(fake.named("plugin:fs|write_file")).toHaveLength(1 + 2);
    expect(fake.named("plugin:fs|remove")).toEqual([{ path: "/home/u/Downloads/plan.pdf" }]);
    expect(fake.named("plugin:dialog|message")).toEqual([{ message: "Couldn't download this file. Check your connection and try again.", title: "Download failed", kind: "error" }]);
  });

  it("does nothing when the dialog is cancelled and explains a refused download", async () => {
    fake.handlers.set("plugin:dialog|save", () => null);
    await downloadAttachment(a, "me@x.com");
    expect(fake.requests).toHaveLength(0);
    fake.handlers.set("plugin:dialog|save", () => "/tmp/x");
    fake.reply = () => ({ status: 404, json: { error: "gone" } });
    await downloadAttachment(a, "me@x.com");
    expect(console.error).toHaveBeenCalledWith("Failed to download attachment:", new Error("Server responded 404"));
    expect(fake.named("plugin:dialog|message")).toEqual([{ message: "Couldn't download this file. Check your connection and try again.", title: "Download failed", kind: "error" }]);
    expect(fake.named("plugin:fs|write_file")).toHaveLength(0);
  });
});
