// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { pick, walk } from "../test/closedSelect";
import { LocalPaneActions } from "./PaneActions";

afterEach(cleanup);

// as the core gives them: the drives are drawn under their own heading
const QUICK = [
  { name: "Home", path: "/home/ann" },
  { name: "Root (/)", path: "/" },
  { name: "Desktop", path: "/home/ann/Desktop" },
  { name: "Volume CARD", path: "/media/ann/CARD" },
];

function renderLocal(picked: boolean[], opened: string[] = []) {
  render(
    <LocalPaneActions
      small={false}
      disabled={false}
      connected
      quick={QUICK}
      windowWidth={1280}
      chosen={[]}
      clipboard={null}
      onQuickAccess={(path) => opened.push(path)}
      onPaste={() => {}}
      onUpload={() => {}}
      onPickAndUpload={(dir) => picked.push(dir)}
      onCut={() => {}}
      onNewFolder={() => {}}
      onDelete={() => {}}
    />,
  );
  return screen.getByLabelText("Upload...") as HTMLSelectElement;
}

const enter = (el: HTMLSelectElement) => fireEvent.keyDown(el, { key: "Enter" });
const leave = (el: HTMLSelectElement) => fireEvent.blur(el);
const escape = (el: HTMLSelectElement) => {
  fireEvent.keyDown(el, { key: "Escape" });
  fireEvent.blur(el);
};

describe('the "Upload..." list', () => {
  it.each([
    ["Enter after walking to Folder asks for a folder", ["ArrowDown", "ArrowDown"], enter, [true]],
    ["leaving after walking to File asks for a file", ["ArrowDown"], leave, [false]],
    ["Escape takes the walk back and asks for nothing", ["ArrowDown", "ArrowDown", "ArrowUp"], escape, []],
  ])("%s; the arrow keys alone open no chooser", (_, keys, end, asked) => {
    const picked: boolean[] = [];
    const el = renderLocal(picked);
    el.focus();
    for (const k of keys) walk(el, k);
    expect(picked).toEqual([]);
    end(el);
    expect(picked).toEqual(asked);
    expect(el.value).toBe("");
  });

  it("asks at once for a pick in the open list", () => {
    const picked: boolean[] = [];
    const el = renderLocal(picked);
    pick(el, "folder");
    expect(picked).toEqual([true]);
    expect(el.value).toBe("");
  });
});

describe('the "Quick Access..." list', () => {
  const quickList = (opened: string[]) => {
    renderLocal([], opened);
    return screen.getByLabelText("Quick Access") as HTMLSelectElement;
  };

  it("draws the folders and the drives under their headings", () => {
    const el = quickList([]);
    const groups = Array.from(el.querySelectorAll("optgroup"), (g) => [g.label, Array.from(g.querySelectorAll("option"), (o) => o.textContent)]);
    expect(groups).toEqual([
      ["Quick Folders", ["Home", "Desktop"]],
      ["Drives & Volumes", ["Root (/)", "Volume CARD"]],
    ]);
    expect(el.options[0].textContent).toBe("Quick Access...");
  });

  it.each([
    // the walk crosses from one group into the next
    ["Enter after walking into the drives opens the root", ["ArrowDown", "ArrowDown", "ArrowDown"], enter, ["/"]],
    ["leaving after walking to Desktop opens it", ["ArrowDown", "ArrowDown"], leave, ["/home/ann/Desktop"]],
    ["Escape takes the walk back and opens nothing", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"], escape, []],
  ])("%s; the arrow keys alone open no folder", (_, keys, end, want) => {
    const opened: string[] = [];
    const el = quickList(opened);
    el.focus();
    for (const k of keys) walk(el, k);
    expect(opened).toEqual([]);
    end(el);
    expect(opened).toEqual(want);
    expect(el.value).toBe("");
  });

  it("opens a folder picked in the open list at once", () => {
    const opened: string[] = [];
    const el = quickList(opened);
    pick(el, "/media/ann/CARD");
    expect(opened).toEqual(["/media/ann/CARD"]);
    expect(el.value).toBe("");
  });
});

describe("a closed list by keys", () => {
  const KEYS = ["ArrowDown", "ArrowUp", "Escape", "Enter"];
  // every sequence of four keys, one after another on one control
  const keys = Array.from({ length: KEYS.length ** 4 }, (_, n) => [0, 1, 2, 3].map((d) => KEYS[Math.floor(n / KEYS.length ** d) % KEYS.length])).flat();

  it.each([
    ["Upload...", (picked: boolean[]) => picked.map((dir) => (dir ? "folder" : "file"))],
    ["Quick Access", (_: boolean[], opened: string[]) => opened],
  ])("%s: Enter acts on the option shown at the key, whatever change the engine reported", (label, acted) => {
    const picked: boolean[] = [];
    const opened: string[] = [];
    renderLocal(picked, opened);
    const el = screen.getByLabelText(label) as HTMLSelectElement;
    el.focus();
    const values = Array.from(el.options, (o) => o.value);
    let shown = 0;
    const want: string[] = [];
    keys.forEach((k, i) => {
      if (k === "Enter" || k === "Escape") {
        if (k === "Enter" && shown > 0) want.push(values[shown]);
        fireEvent.keyDown(el, { key: k });
        shown = 0;
      } else {
        walk(el, k);
        shown = Math.max(0, Math.min(values.length - 1, shown + (k === "ArrowUp" ? -1 : 1)));
      }
      expect(el.value, `key ${i}`).toBe(values[shown]);
      expect(acted(picked, opened), `key ${i}`).toEqual(want);
    });
    expect(want.length).toBeGreaterThan(50);
  });
});
