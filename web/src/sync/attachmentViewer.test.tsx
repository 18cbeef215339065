// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MessageAttachments } from "./attachmentView";
import { clampPan, downOffset, sideOffset } from "./AttachmentViewer";
import { installFakeAccount, removeFakeAccount } from "../test/fakeAccount";

const ME = "me@x.com";
const files = [
  { id: "i1", fileName: "front.jpg", mimeType: "image/jpeg", sizeBytes: 2048 },
  { id: "v1", fileName: "walk.mp4", mimeType: "video/mp4", sizeBytes: 3_145_728 },
  { id: "v2", fileName: "yard.mov", mimeType: "video/quicktime", sizeBytes: 1_048_576 },
  { id: "p1", fileName: "plan.pdf", mimeType: "application/pdf", sizeBytes: 500 },
];

beforeEach(() => {
  installFakeAccount();
  vi.spyOn(console, "error").mockImplementation(() => {});
  HTMLMediaElement.prototype.play = vi.fn(() => Promise.resolve());
  HTMLMediaElement.prototype.pause = vi.fn();
});
afterEach(() => {
  cleanup();
  removeFakeAccount();
  vi.restoreAllMocks();
});

const detail = () => document.querySelector(".sync-viewer-detail")?.textContent;
const key = (k: string) => fireEvent.keyDown(window, { key: k });

describe("the attachment viewer", () => {
  it("opens at the clicked attachment and moves with the keys and buttons", () => {
    render(<MessageAttachments attachments={files} email={ME} isMobile={false} />);
    fireEvent.click(document.querySelector(".sync-file-row")!);
    expect(document.querySelector(".sync-viewer-name")!.textContent).toBe("plan.pdf");
    expect(detail()).toBe("PDF · 500 B · 4 of 4");
    expect(screen.getByText("This file can't be previewed here.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    key("ArrowRight");
    expect(detail()).toBe("PDF · 500 B · 4 of 4");
    key("ArrowLeft");
    expect(detail()).toBe("MOV · 1.0 MB · 3 of 4");
    // the current video plays and is preloaded, the other is paused and not
    const videos = [...document.querySelectorAll(".sync-viewer video")] as HTMLVideoElement[];
    expect(videos.map((v) => [v.getAttribute("preload"), v.controls])).toEqual([["none", true], ["auto", true]]);
    expect(videos[0].pause).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Previous" }));
    expect(detail()).toBe("MP4 · 3.0 MB · 2 of 4");
    fireEvent.click(screen.getByRole("button", { name: "Previous" }));
    expect(detail()).toBe("JPG · 2 KB · 1 of 4");
    expect(screen.queryByRole("button", { name: "Previous" })).toBeNull();
    key("Escape");
    expect(document.querySelector(".sync-viewer")).toBeNull();
  });

  it("closes on a click outside the content, not on it, and shows the card for an image that fails", () => {
    render(<MessageAttachments attachments={files.slice(0, 1)} email={ME} isMobile={false} />);
    fireEvent.click(document.querySelector(".sync-thumb")!);
    expect(detail()).toBe("JPG · 2 KB");
    const img = document.querySelector(".sync-viewer img")!;
    fireEvent.click(img);
    expect(document.querySelector(".sync-viewer")).not.toBeNull();
    fireEvent.error(img);
    expect(screen.getByText("This file can't be previewed here.")).toBeTruthy();
    fireEvent.click(document.querySelector('.sync-viewer-slide[data-current="true"]')!);
    expect(document.querySelector(".sync-viewer")).toBeNull();
    fireEvent.click(document.querySelector(".sync-thumb")!);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(document.querySelector(".sync-viewer")).toBeNull();
  });

  it.each([
    [500, 0, 2, { x: 500, y: 0 }],
    [900, -900, 2, { x: 500, y: -400 }],
    [900, 900, 4, { x: 900, y: 900 }],
    [30, 30, 1, { x: 0, y: 0 }],
  ])("a pan of (%d, %d) at zoom %d in 1000 x 800 is held to %j", (x, y, zoom, want) => expect(clampPan(x, y, zoom, 1000, 800)).toEqual(want));

  it("follows a swipe fully between attachments and stiffly past the ends; upward drags at 0.3", () => {
    expect([sideOffset(100, 1, 3), sideOffset(100, 0, 3), sideOffset(-100, 2, 3), sideOffset(-100, 0, 3)]).toEqual([100, 35, -35, -100]);
    expect([downOffset(120), downOffset(-100)]).toEqual([120, -30]);
  });

  it("on the phone swipes to the neighbour after 80 px and closes after a drag down of 80 px", () => {
    render(<MessageAttachments attachments={files} email={ME} isMobile={true} />);
    fireEvent.click(document.querySelector(".sync-thumb")!);
    const stage = document.querySelector(".sync-viewer-stage")!;
    const drag = (x0: number, y0: number, x1: number, y1: number) => {
      fireEvent.touchStart(stage, { touches: [{ clientX: x0, clientY: y0 }] });
      fireEvent.touchMove(stage, { touches: [{ clientX: (x0 + x1) / 2, clientY: (y0 + y1) / 2 }] });
      fireEvent.touchMove(stage, { touches: [{ clientX: x1, clientY: y1 }] });
      fireEvent.touchEnd(stage, { touches: [] });
    };
    drag(300, 300, 230, 300);
    expect(detail()).toBe("JPG · 2 KB · 1 of 4");
    drag(300, 300, 210, 300);
    expect(detail()).toBe("MP4 · 3.0 MB · 2 of 4");
    drag(300, 300, 300, 370);
    expect(document.querySelector(".sync-viewer")).not.toBeNull();
    drag(300, 300, 300, 390);
    expect(document.querySelector(".sync-viewer")).toBeNull();
  });
});
