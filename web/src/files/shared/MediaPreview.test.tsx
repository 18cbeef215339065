// @vitest-environment jsdom
// A tile whose preview failed says the core's reason; a picture replaces the waiting tile.
import { beforeEach, describe, expect, it } from "vitest";
import { makeFakeShell, type FakeShell } from "../../test/fakeShell";
import { mount, settle } from "../../test/render";
import { scaled } from "../../test/timeScale";
import MediaPreview from "./MediaPreview";

const DAMAGED = "This file could not be shown: it may be damaged";
let shell: FakeShell;

beforeEach(() => {
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
});

async function tile(path: string, highRes = false) {
  const m = await mount(<MediaPreview path={path} highRes={highRes} eager />);
  const box = () => m.container.querySelector("[data-preview]")!;
  for (let i = 0; i < 50 && box().getAttribute("data-preview") === "waiting"; i++) await settle(scaled(10));
  return box();
}

describe("MediaPreview", () => {
  it.each([
    ["a damaged file", DAMAGED],
    ["a decoder's own reason", "The image format could not be determined"],
  ])("says the core's words for %s, small and high-res", async (_what, text) => {
    shell.handlers.set("get_image_preview", () => {
      throw text;
    });
    for (const highRes of [false, true]) {
      const box = await tile(`/media/${highRes ? "big" : "small"}.jpg`, highRes);
      expect(box.getAttribute("data-preview")).toBe("failed");
      expect(box.querySelector("[data-preview-failure]")?.textContent).toBe(text);
    }
  });

  it("shows the picture when one comes", async () => {
    shell.handlers.set("get_image_preview", () => "data:image/jpeg;base64,AA==");
    const box = await tile("/media/good.jpg");
    expect(box.getAttribute("data-preview")).toBe("loaded");
    expect(box.querySelector("img")?.getAttribute("src")).toBe("data:image/jpeg;base64,AA==");
    expect(box.querySelector("[data-preview-failure]")).toBeNull();
  });
});
