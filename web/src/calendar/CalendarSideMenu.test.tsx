// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { baseTheme } from "../shared/theme";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { byText, click, mount, typeInto, type Mounted } from "../test/render";
import { buildCalendarTheme, emptyCalendarColors } from "./calendarTheme";
import CalendarTab from "./CalendarTab";

const theme = buildCalendarTheme(baseTheme(true), true, false, emptyCalendarColors);

describe("Calendar side menu", () => {
  let shell: FakeShell;
  let m: Mounted;
  const tick = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
  const menu = () => document.querySelector(".calendar-side-menu");
  const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
  const stored = () => JSON.parse(window.localStorage.getItem("custom_shortcuts") ?? "null");

  async function start(props: Partial<Parameters<typeof CalendarTab>[0]> = {}) {
    m = await mount(<CalendarTab theme={theme} {...props} />);
    await click(m.container.querySelector('[data-tool="menu"]'));
    await tick(16);
  }
  beforeEach(() => {
    vi.useFakeTimers();
    shell = makeFakeShell();
    shell.calendarLinks = { matterportSite: "https://matterport.example", frontOfficePhone: "(214) 555-0100" };
    shell.handlers.set("open_app_url", () => null);
    shell.handlers.set("plugin:opener|open_url", () => null);
    window.__LUMENFOLD__ = shell;
  });
  afterEach(() => {
    m.unmount();
    vi.useRealTimers();
    window.localStorage.clear();
    delete (window as { __LUMENFOLD__?: unknown }).__LUMENFOLD__;
  });

  it("slides in, and the close button slides it out and removes it after 300 ms", async () => {
    await start();
    expect(menu()?.getAttribute("data-menu-state")).toBe("open");
    expect(menu()?.textContent).toContain("Lumenfold");
    await click(q('[aria-label="Close menu"]'));
    expect(menu()?.getAttribute("data-menu-state")).toBe("closing");
    await tick(300);
    expect(menu()).toBeNull();
  });

  it("an app shortcut closes the menu and opens its desktop address", async () => {
    await start();
    expect(Array.from(document.querySelectorAll(".app-shortcut")).length).toBe(10);
    await click(byText(document.body, "🧊 Matterport", "button"));
    expect(shell.calls.find((c) => c.name === "open_app_url")?.args).toEqual({ url: "https://matterport.example", fallbackUrl: "https://matterport.example" });
    expect(menu()?.getAttribute("data-menu-state")).toBe("closing");
  });

  it("adds a bare host as https, refuses another scheme, and keeps the list in local storage", async () => {
    await start();
    expect(q('[title="Edit shortcuts"]')).toBeNull();
    await click(q('[title="Add shortcut"]'));
    const save = () => byText(document.body, "Save", "button") as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    await typeInto(q('.shortcut-dialog [name="name"]'), "Showings");
    await typeInto(q('.shortcut-dialog [name="url"]'), "ftp://files.example");
    await click(save());
    expect(q(".shortcut-error")?.textContent).toBe("Only web (http, https), e-mail (mailto) and phone (tel) links can be saved as shortcuts.");
    expect(stored()).toBeNull();
    await typeInto(q('.shortcut-dialog [name="url"]'), " example.com ");
    await click(save());
    expect(q(".shortcut-dialog")).toBeNull();
    expect(stored()).toEqual([{ id: expect.stringMatching(/^custom-\d+-[0-9a-z]{6}$/), name: "Showings", url: "https://example.com" }]);
    await click(q(".custom-shortcut"));
    expect(shell.calls.filter((c) => c.name === "open_app_url").at(-1)?.args).toEqual({ url: "https://example.com", fallbackUrl: "https://example.com" });
  });

  it("edit mode: rows move by keyboard, removing the last hides the toggle, closing leaves edit mode", async () => {
    window.localStorage.setItem("custom_shortcuts", JSON.stringify(["a", "b"].map((id) => ({ id, name: id.toUpperCase(), url: "https://" + id }))));
    await start();
    await click(q('[title="Edit shortcuts"]'));
    const handles = () => Array.from(document.querySelectorAll('[title="Drag to reorder"]')) as HTMLElement[];
    await act(async () => void handles()[0].dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    expect(stored().map((s: { id: string }) => s.id)).toEqual(["b", "a"]);
    await click(q('[title="Remove shortcut"]'));
    await click(q('[title="Remove shortcut"]'));
    expect(stored()).toEqual([]);
    expect(q('[title="Done editing"]')).toBeNull();
    expect(q('[title="Edit shortcuts"]')).toBeNull();

    window.localStorage.setItem("custom_shortcuts", JSON.stringify([{ id: "c", name: "C", url: "https://c" }]));
    m.unmount();
    await start();
    await click(q('[title="Edit shortcuts"]'));
    await click(q(".calendar-menu-overlay"));
    await tick(300);
    await click(m.container.querySelector('[data-tool="menu"]'));
    await tick(16);
    expect(q('[title="Drag to reorder"]')).toBeNull();
  });

  it("Day, Week and Month go to today, and scroll to today's card only with auto-scroll on", async () => {
    const scrolled = vi.fn();
    const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "scrollTo");
    Object.defineProperty(HTMLElement.prototype, "scrollTo", { configurable: true, writable: true, value: scrolled });
    try {
      for (const [autoScroll, view, scrolls] of [[true, "Day", 1], [false, "Month", 0]] as const) {
        scrolled.mockClear();
        const setCalendarView = vi.fn();
        const goToday = vi.fn();
        if (!autoScroll) m.unmount();
        await start({ autoScroll, setCalendarView, goToday, tokenExists: true, calEvents: [], calLoading: false, calendarView: "Week", currentWeekStart: new Date(2025, 3, 7), getToday: () => "2025-04-09" });
        expect(document.getElementById("today-card")).not.toBeNull();
        await click(q(`[data-view="${view}"]`));
        expect(setCalendarView).toHaveBeenCalledWith(view);
        expect(goToday).toHaveBeenCalledOnce();
        await tick(500);
        expect(scrolled).toHaveBeenCalledTimes(scrolls);
      }
    } finally {
      if (own) Object.defineProperty(HTMLElement.prototype, "scrollTo", own);
      else delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo;
    }
  });

  it("the menu's backdrop and the shortcut dialog are overlays of the console's probe, in the theme's backdrop colour", async () => {
    const custom = buildCalendarTheme(baseTheme(true), true, true, { dark: { modalOverlay: "#123456" }, light: {} });
    await start({ theme: custom });
    const backdrop = q(".calendar-menu-overlay")!;
    expect(backdrop.classList.contains("calendar-modal-overlay")).toBe(true);
    expect(backdrop.style.background).toBe("rgba(18, 52, 86, 0.7)");
    await click(q('[title="Add shortcut"]'));
    expect(q(".shortcut-dialog-overlay")!.classList.contains("calendar-modal-overlay")).toBe(true);
    expect(document.getElementsByClassName("calendar-modal-overlay")).toHaveLength(2);
  });

  it("offline, Manage Availability is dimmed and does not open; online it opens", async () => {
    await start({ isOfflineMode: true });
    const entry = q('[data-tool="manage-availability"]')!;
    expect(entry.title).toBe("Manage Availability is unavailable in offline mode");
    await click(entry);
    expect(q(".manage-availability")).toBeNull();
    m.unmount();
    await start({ isOfflineMode: false });
    await click(q('[data-tool="manage-availability"]'));
    expect(q(".manage-availability")).not.toBeNull();
  });

  it.each([
    [70, "open"],
    [90, "closing"],
  ])("on a phone a drag of %d px to the left leaves the menu %s", async (px, state) => {
    await start({ isMobile: true });
    const nav = menu()!;
    const t = (x: number) => ({ touches: [{ clientX: x, clientY: 100 }] });
    await act(async () => {
      nav.dispatchEvent(Object.assign(new Event("touchstart", { bubbles: true }), t(200)));
    });
    await act(async () => {
      nav.dispatchEvent(Object.assign(new Event("touchmove", { bubbles: true }), t(200 - px)));
    });
    await act(async () => {
      nav.dispatchEvent(Object.assign(new Event("touchend", { bubbles: true }), { touches: [] }));
    });
    expect(menu()?.getAttribute("data-menu-state")).toBe(state);
  });

  it.each([
    [51, 0, "open"],
    [50, 0, null],
    [80, 54, null],
    [-80, 0, null],
  ])("on a phone a swipe of %d px across and %d px down from the left edge: menu %s", async (dx, dy, state) => {
    m = await mount(<CalendarTab theme={theme} isMobile />);
    const strip = q(".calendar-menu-edge")!;
    await act(async () => {
      strip.dispatchEvent(Object.assign(new Event("touchstart", { bubbles: true }), { touches: [{ clientX: 5, clientY: 300 }] }));
      strip.dispatchEvent(Object.assign(new Event("touchend", { bubbles: true }), { touches: [], changedTouches: [{ clientX: 5 + dx, clientY: 300 + dy }] }));
    });
    await tick(16);
    expect(menu()?.getAttribute("data-menu-state") ?? null).toBe(state);
    // the strip is there only while the menu is closed
    expect(q(".calendar-menu-edge") === null).toBe(state === "open");
  });

  it("the front office: call opens the tel link, copy shows a check for 2 s", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await start();
    expect(q(".front-office")?.textContent).toContain("(214) 555-0100");
    await click(q('[title="Call Front Office"]'));
    expect(shell.calls.find((c) => c.name === "plugin:opener|open_url")?.args).toEqual({ url: "tel:2145550100" });
    await click(q('[title="Copy Phone"]'));
    expect(writeText).toHaveBeenCalledWith("(214) 555-0100");
    expect(q('[title="Copy Phone"]')?.textContent).toBe("✓");
    await tick(2000);
    expect(q('[title="Copy Phone"]')?.textContent).toBe("📋");
  });

  it("without a front-office number the contact row is left out", async () => {
    shell.calendarLinks = { matterportSite: "https://matterport.example", frontOfficePhone: "" };
    await start();
    expect(menu()).not.toBeNull();
    expect(q(".front-office")).toBeNull();
    expect(q('.calendar-side-menu a[href^="tel:"]')).toBeNull();
  });

  it.each([
    ["price-sheet", ".price-sheet"],
    ["service-examples", ".service-examples"],
    ["manage-availability", ".manage-availability"],
  ])("a dialog opened from the menu (%s) gives the focus back to the menu button when it closes", async (tool, sheet) => {
    m = await mount(<CalendarTab theme={theme} />);
    const button = q('[data-tool="menu"]')!;
    button.focus();
    await click(button);
    await tick(16);
    const entry = q(`.calendar-side-menu [data-tool="${tool}"]`)!;
    entry.focus();
    await click(entry);
    await tick(400);
    expect(q(sheet)).not.toBeNull();
    await act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await tick(400);
    expect(q(sheet)).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});
