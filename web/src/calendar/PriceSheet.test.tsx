// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { baseTheme } from "../shared/theme";
import { byText, click, mount, typeInto, type Mounted } from "../test/render";
import { scaled } from "../test/timeScale";
import { buildCalendarTheme, emptyCalendarColors } from "./calendarTheme";
import CalendarTab from "./CalendarTab";

const theme = buildCalendarTheme(baseTheme(true), true, false, emptyCalendarColors);

describe("Price Sheet in the Calendar tab", () => {
  let m: Mounted;
  beforeEach(async () => {
    vi.useFakeTimers();
    m = await mount(<CalendarTab theme={theme} />);
  });
  afterEach(() => {
    m.unmount();
    vi.useRealTimers();
  });
  const tick = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
  const sheet = () => document.querySelector(".price-sheet");
  const rows = () => Array.from(document.querySelectorAll(".price-row"));
  const headings = () => Array.from(document.querySelectorAll(".price-sheet-list h4")).map((h) => h.textContent);

  async function openSheet() {
    await click(m.container.querySelector('[data-tool="price-sheet"]'));
    expect(sheet()?.getAttribute("data-modal-state")).toBe("closing");
    await tick(16);
    expect(sheet()?.getAttribute("data-modal-state")).toBe("open");
  }

  it("filters by chip and search, shows the empty message, and keeps the filter across openings", async () => {
    await openSheet();
    expect(rows()).toHaveLength(82);
    await click(byText(sheet()!, "Common", "button"));
    expect(rows()).toHaveLength(21);
    expect(headings()[0]).toBe("MLS Photos");

    await click(byText(sheet()!, "All", "button"));
    await typeInto(sheet()!.querySelector(".price-sheet-search"), "sqft");
    expect(rows()).toHaveLength(13);
    await typeInto(sheet()!.querySelector(".price-sheet-search"), "no such service");
    expect(byText(sheet()!, "No matching services found.")).not.toBeNull();
    await click(sheet()!.querySelector('[aria-label="Clear search"]'));
    expect(rows()).toHaveLength(82);
    await typeInto(sheet()!.querySelector(".price-sheet-search"), "matterport");

    await click(sheet()!.querySelector('[aria-label="Close"]'));
    expect(sheet()?.getAttribute("data-modal-state")).toBe("closing");
    await tick(300);
    expect(sheet()).toBeNull();

    await openSheet();
    expect((sheet()!.querySelector(".price-sheet-search") as HTMLInputElement).value).toBe("matterport");
    expect(headings()).toEqual(["Matterport"]);
  }, scaled(30_000)); // 82 rows drawn several times in jsdom on a busy machine

  it("closes on a click on the dimmed backdrop but not inside the sheet", async () => {
    await openSheet();
    await click(sheet()!.querySelector("[role=dialog]"));
    expect(sheet()?.getAttribute("data-modal-state")).toBe("open");
    await click(sheet());
    await tick(300);
    expect(sheet()).toBeNull();
  }, scaled(30_000));

  it.each([
    [80, "open"],
    [81, "gone"],
  ])("on a phone the sheet dragged down %d px by its header is %s", async (px, state) => {
    m.unmount();
    m = await mount(<CalendarTab theme={theme} isMobile />);
    await openSheet();
    const head = sheet()!.querySelector('[role="dialog"] > div')!;
    const t = (y: number) => ({ touches: [{ clientX: 100, clientY: y }] });
    await act(async () => {
      head.dispatchEvent(Object.assign(new Event("touchstart", { bubbles: true }), t(100)));
      head.dispatchEvent(Object.assign(new Event("touchmove", { bubbles: true }), t(100 + px)));
    });
    expect((sheet()!.querySelector('[role="dialog"]') as HTMLElement).style.transform).toBe(`translateY(${px}px)`);
    await act(async () => void head.dispatchEvent(Object.assign(new Event("touchend", { bubbles: true }), { touches: [] })));
    await tick(600);
    expect(sheet() === null ? "gone" : sheet()!.getAttribute("data-modal-state")).toBe(state);
  });
});
