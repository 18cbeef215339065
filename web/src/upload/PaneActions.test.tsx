// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { LocalPaneActions } from "./PaneActions";

afterEach(cleanup);

const VALUES = ["", "file", "folder"];

function renderLocal(picked: boolean[]) {
  render(
    <LocalPaneActions
      small={false}
      disabled={false}
      connected
      quick={[]}
      windowWidth={1280}
      chosen={[]}
      clipboard={null}
      onQuickAccess={() => {}}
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

// The engine's closed select: an arrow key moves the value and fires change, as WebKitGTK does.
function walk(el: HTMLSelectElement, key: string) {
  fireEvent.keyDown(el, { key });
  const at = VALUES.indexOf(el.value) + (key === "ArrowUp" ? -1 : 1);
  el.value = VALUES[Math.max(0, Math.min(VALUES.length - 1, at))];
  fireEvent.change(el);
}

describe('the "Upload..." list', () => {
  it.each([
    ["Enter after walking to Folder asks for a folder", ["ArrowDown", "ArrowDown"], (el: HTMLSelectElement) => fireEvent.keyDown(el, { key: "Enter" }), [true]],
    ["leaving after walking to File asks for a file", ["ArrowDown"], (el: HTMLSelectElement) => fireEvent.blur(el), [false]],
    ["Escape takes the walk back and asks for nothing", ["ArrowDown", "ArrowDown", "ArrowUp"], (el: HTMLSelectElement) => {
      fireEvent.keyDown(el, { key: "Escape" });
      fireEvent.blur(el);
    }, []],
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
    fireEvent.mouseDown(el);
    el.value = "folder";
    fireEvent.change(el);
    expect(picked).toEqual([true]);
    expect(el.value).toBe("");
  });
});
