// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOWNLOAD_PIECE_BYTES, base64Of, downloadAttachment, freeDownloadName, safeFileName } from "./attachmentDownload";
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
    // the first piece answers the handle the later pieces name
    fake.handlers.set("plugin:fs|write_file", (args) => ((args.options as { piece?: string }).piece === "first" ? "h-1" : null));
    fake.handlers.set("plugin:dialog|message", () => null);
    fake.reply = () => ({ text: "abc" });
  });
  afterEach(() => {
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it("proposes the safe name in the Downloads folder, titled with it, and writes the bytes where the user chose", async () => {
    fake.handlers.set("plugin:path|resolve_directory", (args) => (args.directory === "Download" ? "/home/u/Downloads" : "/elsewhere"));
    fake.handlers.set("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    await downloadAttachment(a, "me@x.com");
    expect(fake.named("plugin:dialog|save")).toEqual([{ options: { title: "Save plan.pdf", defaultPath: "/home/u/Downloads/plan.pdf" } }]);
    expect(fake.requests.map((r) => r.url)).toEqual(["http://notify.test/sync/attachments/att-1?user=me%40x.com&download=1"]);
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path: "/home/u/Downloads/plan.pdf", data: { base64: "YWJj" }, options: { create: true } }]);
  });

  it("streams a file larger than a piece in Base64 pieces, put in place with the last one", async () => {
    const bytes = new Uint8Array(DOWNLOAD_PIECE_BYTES * 2 + 5).map((_, i) => (i * 7) & 255);
    vi.stubGlobal("fetch", async () => new Response(bytes));
    await downloadAttachment(a, "me@x.com");
    const writes = fake.named("plugin:fs|write_file") as { path: string; data: { base64: string }; options: object }[];
    expect(writes.map((w) => [w.path, w.options])).toEqual([
      ["/home/u/Downloads/plan.pdf", { create: true, piece: "first" }], ["/home/u/Downloads/plan.pdf", { piece: "next", handle: "h-1" }], ["/home/u/Downloads/plan.pdf", { piece: "last", handle: "h-1" }],
    ]);
    const decoded = writes.map((w) => Uint8Array.from(atob(w.data.base64), (c) => c.charCodeAt(0)));
    expect(decoded.map((d) => d.length)).toEqual([DOWNLOAD_PIECE_BYTES, DOWNLOAD_PIECE_BYTES, 5]);
    const joined = new Uint8Array(bytes.length);
    decoded.reduce((at, d) => (joined.set(d, at), at + d.length), 0);
    expect(joined.findIndex((b, i) => b !== bytes[i])).toBe(-1);
    expect(fake.named("plugin:dialog|message")).toEqual([]);
  });

  it("writes an empty file, and discards the pieces written when the download breaks off", async () => {
    fake.reply = () => ({ text: "" });
    await downloadAttachment(a, "me@x.com");
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path: "/home/u/Downloads/plan.pdf", data: { base64: "" }, options: { create: true } }]);

    let sent = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (sent++ < 2) c.enqueue(new Uint8Array(DOWNLOAD_PIECE_BYTES));
        else c.error(new TypeError("network error"));
      },
    });
    vi.stubGlobal("fetch", async () => new Response(body));
    await downloadAttachment(a, "me@x.com");
    const writes = fake.named("plugin:fs|write_file") as { options: object }[];
    expect(writes.slice(1).map((w) => w.options)).toEqual([{ create: true, piece: "first" }, { piece: "next", handle: "h-1" }, { piece: "discard", handle: "h-1" }]);
    expect(fake.named("plugin:fs|remove")).toEqual([]);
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

describe("downloads on the phone", () => {
  let fake: FakeAccount;
  beforeEach(() => {
    fake = installFakeAccount();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    removeFakeAccount();
    vi.restoreAllMocks();
  });
  const ME = "me@x.com";
  const a = { id: "att-1", fileName: "a.jpg", mimeType: "image/jpeg", sizeBytes: 3 };
  function phone(taken: (path: string) => boolean) {
    fake.handlers.set("plugin:path|resolve_directory", () => "/docs");
    fake.handlers.set("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    fake.handlers.set("plugin:fs|exists", (args) => taken(args.path as string));
    // the first piece answers the handle the later pieces name
    fake.handlers.set("plugin:fs|write_file", (args) => ((args.options as { piece?: string }).piece === "first" ? "h-1" : null));
    fake.handlers.set("plugin:dialog|message", () => null);
    fake.reply = () => ({ text: "abc" });
  }

  it.each([
    ["free", [] as string[], "/docs/a.jpg", "a.jpg"],
    ["taken", ["/docs/a.jpg"], "/docs/a (2).jpg", "a (2).jpg"],
    ["taken twice", ["/docs/a.jpg", "/docs/a (2).jpg"], "/docs/a (3).jpg", "a (3).jpg"],
  ])("a name that is %s is saved as the first free one", async (_what, taken, path, name) => {
    phone((p) => taken.includes(p));
    await downloadAttachment(a, ME, true);
    expect(fake.named("plugin:dialog|save")).toEqual([]);
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path, data: { base64: "YWJj" }, options: { createNew: true } }]);
    expect(fake.named("plugin:dialog|message")).toEqual([{ message: `"${name}" was saved to Lumenfold's folder in your Files app.`, title: "Download complete", kind: "info" }]);
  });

  it("refuses, without downloading, when every numbered name up to 99 is taken", async () => {
    phone(() => true);
    await downloadAttachment(a, ME, true);
    expect(fake.requests).toHaveLength(0);
    expect(fake.named("plugin:fs|write_file")).toEqual([]);
    expect(fake.named("plugin:fs|exists").map((x) => x.path).slice(-1)).toEqual(["/docs/a (99).jpg"]);
    expect(fake.named("plugin:dialog|message")).toEqual([
      { message: `Couldn't save this file: "a.jpg" and its numbered names up to 99 are all taken in Lumenfold's folder. Rename or remove some of them and try again.`, title: "Download failed", kind: "error" },
    ]);
  });

  it("keeps the safe single name, splits at the last dot and explains a refused download", async () => {
    const seen: string[] = [];
    expect(await freeDownloadName("/d", "x.tar.gz", async (p) => (seen.push(p), p === "/d/x.tar.gz"), async (x, y) => `${x}/${y}`)).toEqual({ name: "x.tar (2).gz", path: "/d/x.tar (2).gz" });
    expect(await freeDownloadName("/d", "README", async (p) => p === "/d/README", async (x, y) => `${x}/${y}`)).toEqual({ name: "README (2)", path: "/d/README (2)" });
    phone(() => false);
    fake.reply = () => ({ status: 503, json: {} });
    await downloadAttachment({ ...a, fileName: "../../x/evil.sh" }, ME, true);
    expect(fake.named("plugin:fs|exists")).toEqual([{ path: "/docs/evil.sh" }]);
    expect(console.error).toHaveBeenCalledWith("Failed to download attachment:", new Error("Server responded 503"));
    expect(fake.named("plugin:dialog|message")).toEqual([{ message: "Couldn't download this file. Check your connection and try again.", title: "Download failed", kind: "error" }]);
  });

  it("runs one download at a time", async () => {
    phone(() => false);
    await Promise.all([downloadAttachment(a, ME, true), downloadAttachment(a, ME, true)]);
    expect(fake.named("plugin:fs|write_file")).toHaveLength(1);
  });
});
