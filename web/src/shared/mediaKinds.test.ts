import { describe, expect, it } from "vitest";
import { classifyMediaFile } from "./mediaKinds";

describe("the media kind of a file name", () => {
  it.each([
    ["IMG_0001.CR3", "image"],
    ["DSC09876.ARW", "image"],
    ["_MG_1234.cr2", "image"],
    ["pano.Tiff", "image"],
    ["DJI_0042.DNG", "image"],
    ["clip.MOV", "video"],
    ["DJI_0043.mp4", "video"],
    ["export.final.m4v", "video"],
    ["IMG_0001.CR3.xmp", null],
    ["notes.txt", null],
    ["README", null],
    ["archive.mp4.zip", null],
    [".jpg.part", null],
    ["", null],
  ])("%j is %j", (name, kind) => {
    expect(classifyMediaFile(name)).toBe(kind);
  });
});
