// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { baseTheme } from "../shared/theme";
import { shownSpeed, waitingText, WAITING_AFTER_MS, ZERO_AFTER_MS } from "./stall";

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

describe("the speed shown", () => {
  const MOVING = ["7.15 MB/s", "512 KB/s", "0 KB/s", "Starting..."];
  const STATUS = ["Reconnecting...", "⚠️ Retrying in 5s (Attempt 2)"];

  it("falls to 0 and then says it waits, counting the seconds since the last byte, for every rate text", () => {
    for (const speed of MOVING) {
      let was = speed;
      for (let quiet = 0; quiet <= 40_000; quiet += 250) {
        const shown = shownSpeed(speed, quiet);
        if (quiet < ZERO_AFTER_MS) expect(shown).toBe(speed);
        else if (quiet < WAITING_AFTER_MS) expect(shown).toBe("0 KB/s");
        else expect(shown).toBe(`Waiting for the server… ${Math.floor(quiet / 1000)} s`);
        // never back to a rate while no byte comes
        if (was.startsWith("Waiting")) expect(shown.startsWith("Waiting")).toBe(true);
        was = shown;
      }
    }
  });

  it("leaves the batch's own status texts as they are", () => {
    for (const speed of STATUS) for (const quiet of [0, ZERO_AFTER_MS, 60_000]) expect(shownSpeed(speed, quiet)).toBe(speed);
  });
});

describe("the progress card of a server that stops answering", () => {
  it("shows the wait on the page's own clock while no event comes, and the rate again with the next byte", async () => {
    vi.resetModules();
    const session = await import("./uploadSession");
    const { TransferProgressCard } = await import("../frame/Chrome");
    const { useTransferSnapshot } = await import("../frame/rootState/transferSnapshot");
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
