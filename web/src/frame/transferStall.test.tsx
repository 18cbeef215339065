// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { baseTheme } from "../shared/theme";
import { waitingText, WAITING_AFTER_MS, ZERO_AFTER_MS } from "../upload/stall";

let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__LUMENFOLD__;
});

describe("the progress card of a server that stops answering", () => {
  it("shows the wait on the page's own clock while no event comes, and the rate again with the next byte", async () => {
    vi.resetModules();
    const session = await import("../upload/uploadSession");
    const { TransferProgressCard } = await import("./Chrome");
    const { useTransferSnapshot } = await import("./rootState/transferSnapshot");
    function Card() {
      return <TransferProgressCard snap={useTransferSnapshot()} isMobile={false} theme={baseTheme(true)} />;
    }
    render(<Card />);
    await act(async () => void (await Promise.resolve()));
    const progress = (percentage: number) => act(() => shell.emit("upload-progress", { percentage, speed: "7.15 MB/s", filename: "IMG_1126.JPG" }));
    const speed = () => document.querySelector(".transfer-speed")?.textContent;
    const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

    progress(40);
    expect(speed()).toBe("7.15 MB/s");
    // events every 100 ms keep the rate
    for (let i = 0; i < 30; i++) {
      await wait(100);
      progress(40 + i);
    }
    expect(speed()).toBe("7.15 MB/s");
    await wait(ZERO_AFTER_MS);
    expect(speed()).toBe("0 KB/s");
    await wait(WAITING_AFTER_MS - ZERO_AFTER_MS);
    expect(speed()).toBe(waitingText(WAITING_AFTER_MS));
    await wait(25_000);
    expect(speed()).toBe("Waiting for the server… 30 s");
    progress(80);
    expect(speed()).toBe("7.15 MB/s");
    expect(session.uploadSession.currentProgress?.percentage).toBe(80);
  });
});
