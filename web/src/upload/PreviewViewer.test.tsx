// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import PreviewViewer, { type PreviewSibling } from "./PreviewViewer";
import { lockAxis, swipeResult } from "./previewGestures";

const sib = (name: string): PreviewSibling => ({ file: { name, is_dir: false, size: 1, modified: 0 }, path: `/Shoots/3-7-25/${name}` });
const siblings = [sib("a.jpg"), sib("b #1.mp4"), sib("c.cr3")];

let shell: FakeShell;

beforeEach(() => {
  shell = makeFakeShell();
  shell.videoStreamToken = "tok";
  shell.handlers.set("get_image_preview", (a) => {
    if (String(a.path).endsWith(".cr3")) throw "Failed to decode RAW: unsupported camera";
    return `data:image/jpeg;base64,${btoa(String(a.path))}`;
  });
  window.__LUMENFOLD__ = shell;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__LUMENFOLD__;
});

const flush = () => act(async () => {});
const key = (k: string) => act(async () => void fireEvent.keyDown(window, { key: k }));
const stage = () => screen.getByTestId("preview-stage");

describe("preview viewer", () => {
  it("loads an image at high resolution, moves with the arrow keys and closes on Escape", async () => {
    const onClose = vi.fn();
    render(<PreviewViewer siblings={siblings} initialIndex={0} videoServerPort={4321} onClose={onClose} />);
    expect(screen.getByText("Loading preview...")).toBeTruthy();
    await flush();
    expect(shell.calls.at(-1)).toEqual({ name: "get_image_preview", args: { path: "/Shoots/3-7-25/a.jpg", highRes: true } });
    expect((screen.getByRole("img") as HTMLImageElement).src).toMatch(/^data:image\/jpeg;base64,/);
    expect(screen.getByText("1 of 3")).toBeTruthy();
    expect(screen.queryByLabelText("Previous")).toBeNull();
    await key("ArrowLeft");
    expect(screen.getByText("1 of 3")).toBeTruthy();
    await key("ArrowRight");
    const video = document.querySelector("video")!;
    const url = new URL(video.src);
    expect(`${url.origin}${url.pathname}`).toBe("http://127.0.0.1:4321/stream");
    expect(url.searchParams.get("path")).toBe("/Shoots/3-7-25/b #1.mp4");
    expect(url.searchParams.get("token")).toBe("tok");
    expect(video.controls && video.autoplay && video.playsInline).toBe(true);
    await key("ArrowRight");
    await flush();
    expect(screen.getByText("Preview unavailable")).toBeTruthy();
    expect(screen.getByText("Failed to decode RAW: unsupported camera")).toBeTruthy();
    expect(screen.queryByLabelText("Next")).toBeNull();
    await key("ArrowRight");
    expect(screen.getByText("3 of 3")).toBeTruthy();
    await key("Escape");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("plays a video from the local-file address while the stream port is unknown", () => {
    render(<PreviewViewer siblings={[sib("b.mp4")]} initialIndex={0} videoServerPort={null} onClose={vi.fn()} />);
    expect(document.querySelector("video")!.getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent("/Shoots/3-7-25/b.mp4")}`);
    expect(screen.queryByText(/ of /)).toBeNull();
  });

  it("drops the answer for an entry no longer shown", async () => {
    let answerFirst: (v: string) => void = () => {};
    shell.handlers.set("get_image_preview", (a) =>
      String(a.path).endsWith("a.jpg") ? new Promise<string>((r) => (answerFirst = r)) : "data:image/jpeg;base64,Yg==",
    );
    render(<PreviewViewer siblings={[sib("a.jpg"), sib("b.jpg")]} initialIndex={0} onClose={vi.fn()} />);
    await key("ArrowRight");
    await flush();
    await act(async () => answerFirst("data:image/jpeg;base64,YQ=="));
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("data:image/jpeg;base64,Yg==");
  });

  it("on the desktop a click beside the picture closes, a click on a nav button does not", async () => {
    const onClose = vi.fn();
    render(<PreviewViewer siblings={siblings} initialIndex={0} onClose={onClose} />);
    await flush();
    fireEvent.click(screen.getByLabelText("Next"));
    expect(screen.getByText("2 of 3")).toBeTruthy();
    fireEvent.click(document.querySelector(".upload-preview-media")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(stage());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("on a small screen swipes move and close after the slide, short drags spring back", async () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<PreviewViewer siblings={siblings} initialIndex={1} isSmallScreen onClose={onClose} />);
    expect(screen.getByLabelText("Close").textContent).toBe("Close");
    const swipe = async (dx: number, dy: number) => {
      fireEvent.pointerDown(stage(), { clientX: 200, clientY: 300 });
      fireEvent.pointerMove(stage(), { clientX: 200 + dx / 2, clientY: 300 + dy / 2 });
      fireEvent.pointerMove(stage(), { clientX: 200 + dx, clientY: 300 + dy });
      fireEvent.pointerUp(stage(), { clientX: 200 + dx, clientY: 300 + dy });
      await act(async () => void vi.advanceTimersByTime(280));
    };
    await swipe(-40, 0);
    expect(screen.getByText("2 of 3")).toBeTruthy();
    await swipe(-70, 5);
    expect(screen.getByText("3 of 3")).toBeTruthy();
    await swipe(-70, 0);
    expect(screen.getByText("3 of 3")).toBeTruthy();
    await swipe(90, 0);
    expect(screen.getByText("2 of 3")).toBeTruthy();
    fireEvent.click(stage());
    await swipe(0, 70);
    expect(onClose).not.toHaveBeenCalled();
    await swipe(0, 90);
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("swipe rules", () => {
  it.each([
    // dx, dy, hasPrev, hasNext, result
    [-51, 0, true, true, "next"],
    [-50, 0, true, true, "spring"],
    [-80, 0, true, false, "spring"],
    [51, 3, true, true, "prev"],
    [60, 0, false, true, "spring"],
    [0, 81, true, true, "close"],
    [0, 80, true, true, "spring"],
    [0, -120, true, true, "spring"],
    [90, 100, true, true, "close"],
  ] as const)("dx %s dy %s (prev %s, next %s) gives %s", (dx, dy, hasPrev, hasNext, want) => {
    expect(swipeResult(lockAxis(dx, dy), dx, dy, hasPrev, hasNext)).toBe(want);
  });

  it("fixes the direction only after 8 pixels", () => {
    expect(lockAxis(5, 5)).toBeNull();
    expect(lockAxis(8, 1)).toBe("x");
    expect(lockAxis(3, -8)).toBe("y");
  });
});
