// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useState } from "react";
import { baseTheme } from "../shared/theme";
import { click, mount, settle, type Mounted } from "../test/render";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { scaled } from "../test/timeScale";
import CustomCalendarDesigner, { type ShareTab } from "./CustomCalendarDesigner";
import { buildDesign, encodeDesign } from "./designCode";
import type { CalendarColors } from "./calendarTheme";

let m: Mounted | undefined;
let shell: FakeShell;
let latest: CalendarColors;

function Host(p: { initial: CalendarColors; dark?: boolean; share?: ShareTab | null; open?: boolean }) {
  const [colors, setColors] = useState(p.initial);
  const [dark, setDark] = useState(p.dark ?? true);
  const [open, setOpen] = useState(p.open ?? true);
  latest = colors;
  return (
    <>
      <button type="button" className="reopen" onClick={() => setOpen(true)} />
      <CustomCalendarDesigner
        open={open} onClose={() => setOpen(false)} baseTheme={baseTheme(dark)} darkMode={dark} isMobile={false} colors={colors}
        onChange={setColors} onToggleMode={() => setDark((d) => !d)} initialShare={p.share ?? null}
      />
    </>
  );
}

const q = (sel: string) => document.querySelector(sel);
const buttonNamed = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
async function typeArea(el: Element | null, value: string) {
  const area = el as HTMLTextAreaElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function typeInput(el: Element | null, value: string) {
  const input = el as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function openToken(group: string, token: string) {
  if (q(`[data-group="${group}"] button[aria-expanded="false"]`)) await click(q(`[data-group="${group}"] button[aria-expanded]`));
  await click(q(`[data-token="${token}"] .designer-token-swatch`));
}

beforeEach(() => {
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
});
afterEach(() => {
  m?.unmount();
  m = undefined;
  delete window.__LUMENFOLD__;
});

describe("CustomCalendarDesigner", { timeout: scaled(30_000) }, () => {
  it("Escape in a colour's editor closes the editor only, and the focus goes back to its swatch", async () => {
    m = await mount(<Host initial={{ light: {}, dark: {} }} />);
    await openToken("core", "text");
    const hex = q('.designer-editor input[aria-label="Hex color"]') as HTMLInputElement;
    hex.focus();
    await act(async () => void hex.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(q(".designer-editor")).toBeNull();
    expect(q('[role="dialog"]')).not.toBeNull();
    expect(document.activeElement).toBe(q('[data-token="text"] .designer-token-swatch'));
    // outside the editor Escape closes the designer, as before
    await act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(q('[role="dialog"][aria-label="Custom Calendar"]')).toBeNull();
  });

  it("an editor opened from its swatch takes the focus, the chosen colour first, so that Escape closes the editor only", async () => {
    for (const [initial, want] of [[{}, "#ffffff"], [{ text: "#22c55e" }, "#22c55e"], [{ text: "#123456" }, "#ffffff"]] as const) {
      m = await mount(<Host initial={{ light: {}, dark: initial }} />);
      if (!q('[data-token="text"] .designer-token-swatch')) await click(q('[data-group="core"] button[aria-expanded]'));
      const swatch = q('[data-token="text"] .designer-token-swatch') as HTMLElement;
      swatch.focus();
      await click(swatch);
      expect(document.activeElement?.closest(".designer-editor")).not.toBeNull();
      expect(document.activeElement?.getAttribute("aria-label")).toBe(want);
      await act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
      expect(q(".designer-editor")).toBeNull();
      expect(q('[role="dialog"][aria-label="Custom Calendar"]')).not.toBeNull();
      expect(document.activeElement).toBe(q('[data-token="text"] .designer-token-swatch'));
      m.unmount();
      m = undefined;
    }
  });

  it("edits a token in the current mode and undoes a whole editing session at once", async () => {
    m = await mount(<Host initial={{ light: { accent: "#123456" }, dark: {} }} />);
    expect(q(".designer-mode-card")?.textContent).toContain("Nothing customized yet — every color is inherited.");
    expect(buttonNamed("Undo").disabled).toBe(true);
    await openToken("core", "text");
    await click(q('.designer-editor button[aria-label="#ef4444"]'));
    await typeInput(q('.designer-editor input[aria-label="Hex color"]'), "00ff00");
    expect(latest).toEqual({ light: { accent: "#123456" }, dark: { text: "#00ff00" } });
    expect(q('[data-group="core"] .designer-group-badge')?.textContent).toBe("1");
    expect(q(".designer-mode-card")?.textContent).toContain("1 color customized.");
    await click(buttonNamed("Undo"));
    expect(latest).toEqual({ light: { accent: "#123456" }, dark: {} });
    expect(q(".designer-editor")).toBeNull();
    expect(buttonNamed("Undo").disabled).toBe(true);
  });

  it("keeps sixty undo steps", async () => {
    m = await mount(<Host initial={{ light: {}, dark: {} }} />);
    for (let i = 0; i < 61; i++) {
      await openToken("core", "text");
      await typeInput(q('.designer-editor input[aria-label="Hex color"]'), "#" + String(i + 1).padStart(6, "0"));
      await click([...document.querySelectorAll(".designer-editor button")].find((b) => b.textContent === "Done")!);
    }
    expect(latest.dark.text).toBe("#000061");
    for (let i = 0; i < 60; i++) await click(buttonNamed("Undo"));
    // the first step (back to no colour at all) fell off the bottom
    expect(latest.dark.text).toBe("#000001");
    expect(buttonNamed("Undo").disabled).toBe(true);
  }, scaled(60_000));

  it("resets one mode or both after asking, and the mode switch edits the other mode", async () => {
    m = await mount(<Host initial={{ light: { accent: "#111111" }, dark: { text: "#222222" } }} />);
    await click(buttonNamed("Reset"));
    expect(q(".designer-reset-bar")?.textContent).toContain("Revert colors to their defaults?");
    await click(buttonNamed("Just dark mode"));
    expect(latest).toEqual({ light: { accent: "#111111" }, dark: {} });
    await click(buttonNamed("Edit light"));
    expect(q(".designer-mode-card")?.textContent).toContain("Editing light mode");
    await click(buttonNamed("Reset"));
    await click(buttonNamed("Light & dark"));
    expect(latest).toEqual({ light: {}, dark: {} });
    expect(buttonNamed("Reset").disabled).toBe(true);
  });

  it("exports a code and saves the design file through the native dialog", async () => {
    m = await mount(<Host initial={{ light: { accent: "#111111" }, dark: { text: "#222222" } }} share="export" />);
    expect(q('[role="dialog"][aria-label="Share a design"]')).not.toBeNull();
    expect(q(".designer-export-count")?.textContent).toMatch(/^2 colors will travel with this design\./);
    await click([...document.querySelectorAll('input[name="scope"]')].find((r) => (r as HTMLInputElement).value === "light")!);
    expect(q(".designer-export-count")?.textContent).toMatch(/^1 color will travel/);
    await typeInput(q('input[placeholder="Untitled design"]'), "My: design?");
    shell.handlers.set("plugin:dialog|save", () => "/home/u/My- design-.pvwcolors.json");
    shell.handlers.set("plugin:fs|write_file", () => null);
    await click(buttonNamed("Save as file…"));
    await settle();
    expect(shell.calls.find((c) => c.name === "plugin:dialog|save")!.args).toEqual({
      options: { defaultPath: "My- design-.pvwcolors.json", filters: [{ name: "Calendar design", extensions: ["json"] }] },
    });
    const write = shell.calls.find((c) => c.name === "plugin:fs|write_file")!.args;
    const saved = JSON.parse(write.data as string);
    expect(saved).toMatchObject({ app: "Lumenfold", kind: "calendar-theme", v: 1, name: "My: design?", colors: { light: { accent: "#111111" }, dark: {} } });
    expect(document.body.textContent).toContain("Saved to /home/u/My- design-.pvwcolors.json");
    // a closed dialog does nothing; a refusal shows the platform's text
    shell.handlers.set("plugin:dialog|save", () => Promise.reject("Permission denied"));
    await click(buttonNamed("Save as file…"));
    await settle();
    expect(q(".designer-share-error")?.textContent).toBe("Permission denied");
  });

  it("imports a pasted code with a preview, merges it and says so, and everything goes on close", async () => {
    m = await mount(<Host initial={{ light: { text: "#333333" }, dark: { text: "#444444" } }} share="import" />);
    const code = encodeDesign(buildDesign("Dusk", { light: { accent: "#ff0000", nope: "#fff" } as Record<string, string>, dark: {} }, "both", new Date()));
    await typeArea(q('textarea[aria-label="Design code"]'), "garbage");
    expect(q(".designer-import-error")?.textContent).toBe("That doesn't look like a Calendar design. Paste the whole code, starting with PVWCAL1:.");
    await typeArea(q('textarea[aria-label="Design code"]'), code.slice(0, 30) + "\n" + code.slice(30));
    expect(q(".designer-import-card")?.textContent).toContain("Dusk");
    expect(q(".designer-import-card")?.textContent).toContain("1 light · 0 dark colors · made ");
    expect(q(".designer-import-card")?.textContent).toContain("1 color in this design isn't in this version of the app and will be skipped.");
    expect(q(".designer-share .calendar-preview")).not.toBeNull();
    await click([...document.querySelectorAll('input[name="apply"]')].find((r) => (r as HTMLInputElement).value === "merge")!);
    await click(buttonNamed("Apply design"));
    expect(latest).toEqual({ light: { text: "#333333", accent: "#ff0000" }, dark: { text: "#444444" } });
    expect(q(".designer-share")).toBeNull();
    expect(q(".designer-notice")?.textContent).toContain("“Dusk” applied — 1 light color. It has no dark colors, so switch modes to see it. Undo puts your own colors back.");
    await click(buttonNamed("Done"));
    expect(q(".calendar-designer")).toBeNull();
    await click(q(".reopen"));
    expect(q(".designer-notice")).toBeNull();
    expect(buttonNamed("Undo").disabled).toBe(true);
  });

  it("opens a design file through the native dialog and reads the clipboard", async () => {
    m = await mount(<Host initial={{ light: {}, dark: {} }} share="import" />);
    shell.handlers.set("plugin:dialog|open", () => "/home/u/d.pvwcolors.json");
    shell.handlers.set("plugin:fs|read_text_file", () => JSON.stringify({ kind: "calendar-theme", colors: { dark: { accent: "#00ff00" } } }));
    await click(buttonNamed("Open a file…"));
    await settle();
    expect(shell.calls.find((c) => c.name === "plugin:dialog|open")!.args).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: "Calendar design", extensions: ["json", "txt"] }] },
    });
    expect(q(".designer-import-card")?.textContent).toContain("Shared design");
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { readText: vi.fn(async () => "  "), writeText: vi.fn() } });
    await click(buttonNamed("Paste from clipboard"));
    await settle();
    expect(q(".designer-share-error")?.textContent).toBe("There's nothing on the clipboard to paste.");
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { readText: vi.fn(async () => Promise.reject(new Error("no"))) } });
    await click(buttonNamed("Paste from clipboard"));
    await settle();
    expect(q(".designer-share-error")?.textContent).toBe("This device won't let the app read the clipboard — paste into the box instead.");
  });

  it("draws the five preview scenes without anything to interact with", async () => {
    m = await mount(<Host initial={{ light: {}, dark: { calOfflineBannerBg: "#123456" } }} />);
    for (const [key, label] of [["details", "Shoot details"], ["notes", "Edit notes"], ["prices", "Price sheet"], ["menu", "Side menu"], ["schedule", "Schedule"]]) {
      await click(buttonNamed(label));
      const p = q(".designer-preview .calendar-preview") as HTMLElement;
      expect(p.getAttribute("data-scene")).toBe(key);
      expect(p.getAttribute("aria-hidden")).toBe("true");
      expect(p.style.pointerEvents).toBe("none");
    }
    expect(document.body.textContent).toContain("⚠️ Offline Mode: Bad Connection");
    expect(document.body.textContent).toContain("Live preview — the Calendar tab as it will look in dark mode.");
  });

  it("sets the calendar's custom properties of the edited theme on the preview, all but the date picker's", async () => {
    m = await mount(<Host initial={{ light: {}, dark: { btnBg: "#102030", calEventBg: "#405060", cardHover: "#708090" } }} />);
    const p = q(".designer-preview .calendar-preview") as HTMLElement;
    expect([p.style.getPropertyValue("--btn-bg"), p.style.getPropertyValue("--card-bg"), p.style.getPropertyValue("--card-hover")]).toEqual(["#102030", "#405060", "#708090"]);
    for (const name of ["--btn-hover", "--theme-text", "--theme-border", "--theme-input-bg", "--theme-input-border"]) expect(p.style.getPropertyValue(name)).not.toBe("");
    expect(p.style.getPropertyValue("--calendar-invert")).toBe("");
  });
});
