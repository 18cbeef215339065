// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { downloadAttachment, safeFileName } from "./attachmentView";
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
    expect(fake.named("plugin:fs|write_file")).toEqual([{ path: "/home/u/Downloads/plan.pdf", data: [97, 98, 99], options: { create: true } }]);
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
