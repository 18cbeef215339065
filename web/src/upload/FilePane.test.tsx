// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { baseTheme } from "../shared/theme";
import FilePane, { footerText, type FilePaneProps } from "./FilePane";
import { sortEntries, type FileEntry, type SortConfig } from "./entries";

const theme = baseTheme(false);
const dir = (name: string): FileEntry => ({ name, is_dir: true, size: 0, modified: 0 });
const file = (name: string, size = 2048): FileEntry => ({ name, is_dir: false, size, modified: 0 });

function props(over: Partial<FilePaneProps> = {}): FilePaneProps {
  return {
    files: [],
    selectedNames: new Set(),
    onToggleSelect: vi.fn(),
    onSelectRange: vi.fn(),
    onNav: vi.fn(),
    path: "/shoots",
    onUp: vi.fn(),
    onRefresh: vi.fn(),
    title: "Remote Server",
    type: "remote",
    theme,
    sortConfig: { key: "name", dir: "asc" },
    onSortChange: vi.fn(),
    ...over,
  };
}

// A pane whose selection behaves as the tab's will: toggles and ranges change one set.
function Selecting({ files, path = "/a", onRange }: { files: FileEntry[]; path?: string; onRange?: (n: string[], s: boolean) => void }) {
  const [sel, setSel] = useState<Set<string>>(new Set());
  return (
    <FilePane
      {...props({ files, path, type: "local", title: "Local Device" })}
      selectedNames={sel}
      onToggleSelect={(e) => setSel((s) => { const n = new Set(s); if (n.has(e.name)) n.delete(e.name); else n.add(e.name); return n; })}
      onSelectRange={(names, on) => {
        onRange?.(names, on);
        setSel((s) => { const n = new Set(s); for (const x of names) if (on) n.add(x); else n.delete(x); return n; });
      }}
    />
  );
}

const row = (name: string) => document.querySelector(`.file-pane-row[data-name="${name}"]`) as HTMLElement;
const box = (name: string) => within(row(name)).getByRole("checkbox") as HTMLInputElement;
const shownNames = () => Array.from(document.querySelectorAll(".file-pane-row")).map((r) => r.getAttribute("data-name"));

afterEach(cleanup);

describe("file pane", () => {
  it("opens a folder and selects a file from the keyboard, with Up and Down between rows and no control inside another", () => {
    const files = [dir("sub"), file("a.jpg"), file("b.jpg")];
    const p = props({ files, type: "local", title: "Local Device" });
    render(<FilePane {...p} />);
    expect(screen.getByRole("list", { name: "Local Device files" })).toBeTruthy();
    const name = (n: string) => row(n).querySelector(".file-pane-name") as HTMLButtonElement;
    expect(name("sub").tagName).toBe("BUTTON");
    // a native button: Enter and Space click it, and the click is the row's
    fireEvent.click(name("sub"));
    expect(p.onNav).toHaveBeenCalledWith(files[0]);
    name("sub").focus();
    fireEvent.keyDown(name("sub"), { key: "ArrowDown" });
    expect(document.activeElement).toBe(name("a.jpg"));
    fireEvent.keyDown(name("a.jpg"), { key: "End" });
    expect(document.activeElement).toBe(name("b.jpg"));
    fireEvent.keyDown(name("b.jpg"), { key: "ArrowUp" });
    expect(document.activeElement).toBe(name("a.jpg"));
    fireEvent.click(name("a.jpg"));
    expect(p.onToggleSelect).toHaveBeenCalledWith(files[1]);
    for (const r of document.querySelectorAll(".file-pane-row")) {
      expect(r.matches("button, [role=option], [role=button]")).toBe(false);
      expect(r.querySelector("button button, button input")).toBeNull();
    }
  });

  it("draws no list role round an empty folder", () => {
    render(<FilePane {...props({ isConnected: false })} />);
    expect(screen.queryByRole("list")).toBeNull();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([
    ["2 files and 1 directory", [file("a"), file("b"), dir("c")]],
    ["1 file and 2 directories", [file("a"), dir("b"), dir("c")]],
    ["0 files and 1 directory", [dir("b")]],
  ])("the footer reads %s", (want, files) => {
    expect(footerText(files)).toBe(want);
    render(<FilePane {...props({ files })} />);
    expect(document.querySelector(".file-pane-footer")?.textContent).toBe(want);
  });

  it.each([
    ["remote", false, "Not Connected"],
    ["remote", true, "Empty Folder"],
    ["local", false, "Empty Folder"],
  ] as const)("an empty %s pane (connected %s) reads %s, without a footer", (type, isConnected, text) => {
    render(<FilePane {...props({ type, isConnected })} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(document.querySelector(".file-pane-footer")).toBeNull();
  });

  it("shift-click over three rows from a selected anchor selects four; from an unselected one it clears them", () => {
    const files = ["a", "b", "c", "d", "e"].map((n) => file(`${n}.jpg`));
    const onRange = vi.fn();
    render(<Selecting files={files} onRange={onRange} />);
    fireEvent.click(row("b.jpg"));
    fireEvent.click(row("e.jpg"), { shiftKey: true });
    expect(onRange).toHaveBeenLastCalledWith(["b.jpg", "c.jpg", "d.jpg", "e.jpg"], true);
    expect(files.filter((f) => box(f.name).checked).map((f) => f.name)).toEqual(["b.jpg", "c.jpg", "d.jpg", "e.jpg"]);
    // e is the anchor now; unselect it, then shift-click back up to c through its box
    fireEvent.click(box("e.jpg"));
    fireEvent.click(box("c.jpg"), { shiftKey: true });
    expect(onRange).toHaveBeenLastCalledWith(["c.jpg", "d.jpg", "e.jpg"], false);
    expect(files.filter((f) => box(f.name).checked).map((f) => f.name)).toEqual(["b.jpg"]);
  });

  it("forgets the anchor when the folder changes, opens folders and ignores clicks while loading", () => {
    const files = [dir("sub"), file("a.jpg"), file("b.jpg")];
    const p = props({ files, type: "local" });
    const { rerender } = render(<FilePane {...p} />);
    fireEvent.click(row("a.jpg"));
    expect(p.onToggleSelect).toHaveBeenCalledWith(files[1]);
    fireEvent.click(row("sub"));
    expect(p.onNav).toHaveBeenCalledWith(files[0]);
    rerender(<FilePane {...p} path="/elsewhere" />);
    fireEvent.click(row("b.jpg"), { shiftKey: true });
    expect(p.onSelectRange).not.toHaveBeenCalled();
    expect(p.onToggleSelect).toHaveBeenLastCalledWith(files[2]);
    rerender(<FilePane {...p} path="/elsewhere" isLoading />);
    fireEvent.click(row("a.jpg"));
    fireEvent.click(box("a.jpg"));
    fireEvent.click(row("sub"));
    expect(p.onToggleSelect).toHaveBeenCalledTimes(2);
    expect(p.onNav).toHaveBeenCalledTimes(1);
    expect((screen.getByTitle("Refresh") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTitle("Go Up") as HTMLButtonElement).disabled).toBe(true);
  });

  it("pins today's folder under Today, later days under Upcoming, and pins nothing for a file of that name", () => {
    const files = [dir("3-9-25"), dir("3-7-25"), dir("3-8-25"), dir("3-6-25"), file("notes.txt")];
    const { rerender } = render(<FilePane {...props({ files, todayFolderName: "3-7-25" })} />);
    expect(shownNames()).toEqual(["3-7-25", "3-8-25", "3-9-25", "3-6-25", "notes.txt"]);
    expect(Array.from(document.querySelectorAll(".file-pane-heading")).map((h) => h.textContent)).toEqual(["Today", "Upcoming", "Earlier"]);
    rerender(<FilePane {...props({ files: [dir("3-9-25"), file("3-7-25")], todayFolderName: "3-7-25" })} />);
    expect(shownNames()).toEqual(["3-9-25", "3-7-25"]);
    expect(document.querySelector(".file-pane-heading")).toBeNull();
  });

  it("shows sizes on remote files, Preview on media, and Rename and Cut on the one selected row", () => {
    const files = [dir("sub"), file("a.jpg", 1536), file("notes.txt", 10)];
    const p = props({ files, selectedNames: new Set(["a.jpg"]), onPreview: vi.fn(), onRename: vi.fn(), onCut: vi.fn() });
    const { rerender } = render(<FilePane {...p} />);
    expect(within(row("a.jpg")).getByText("1.5 KB")).toBeTruthy();
    expect(within(row("sub")).queryByText(/KB/)).toBeNull();
    expect(within(row("notes.txt")).queryByText("Preview")).toBeNull();
    fireEvent.click(within(row("a.jpg")).getByText("Preview"));
    fireEvent.click(within(row("a.jpg")).getByText("Rename"));
    fireEvent.click(within(row("a.jpg")).getByText("Cut (Move)"));
    expect(p.onPreview).toHaveBeenCalledWith(files[1]);
    expect(p.onRename).toHaveBeenCalledWith(files[1]);
    expect(p.onCut).toHaveBeenCalledWith(files[1]);
    expect(p.onToggleSelect).not.toHaveBeenCalled();
    rerender(<FilePane {...p} type="local" selectedNames={new Set(["a.jpg", "notes.txt"])} />);
    expect(within(row("a.jpg")).queryByText("Rename")).toBeNull();
    expect(within(row("a.jpg")).queryByText("1.5 KB")).toBeNull();
  });

  it("changes one part of the sort from the menu, refreshes with the path and goes up", () => {
    const p = props({ files: [file("a.jpg")], sortConfig: { key: "name", dir: "desc" }, actions: <button>Upload (1)</button> });
    render(<FilePane {...p} />);
    expect(screen.getByText("Upload (1)")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Sort Options"));
    expect(screen.getByText("Sort By")).toBeTruthy();
    expect(screen.getByText("Order")).toBeTruthy();
    fireEvent.click(screen.getByText("Date Modified"));
    expect(p.onSortChange).toHaveBeenLastCalledWith({ key: "date", dir: "desc" });
    expect(screen.queryByText("Sort By")).toBeNull();
    fireEvent.click(screen.getByTitle("Sort Options"));
    fireEvent.click(screen.getByText("Ascending"));
    expect(p.onSortChange).toHaveBeenLastCalledWith({ key: "name", dir: "asc" });
    fireEvent.click(screen.getByTitle("Refresh"));
    expect(p.onRefresh).toHaveBeenCalledWith("/shoots");
    fireEvent.click(screen.getByTitle("Go Up"));
    expect(p.onUp).toHaveBeenCalledOnce();
    expect(screen.getByTitle("/shoots").textContent).toContain("/shoots");
  });

  it("disables Go Up where the pane cannot go up", () => {
    render(<FilePane {...props({ canGoUp: false })} />);
    expect((screen.getByTitle("Go Up") as HTMLButtonElement).disabled).toBe(true);
  });

  it("sorts and draws 10,000 entries (time printed)", () => {
    const many: FileEntry[] = Array.from({ length: 10_000 }, (_, i) => (i % 10 === 0 ? dir(`folder ${i}`) : file(`IMG_${i}.jpg`, i)));
    const config: SortConfig = { key: "name", dir: "desc" };
    render(<FilePane {...props({ files: [file("warm.jpg")] })} />);
    cleanup();
    const t0 = performance.now();
    const sorted = sortEntries(many, config);
    render(<FilePane {...props({ files: sorted, sortConfig: config })} />);
    const ms = performance.now() - t0;
    console.log(`file pane: 10,000 entries sorted and drawn in ${ms.toFixed(1)} ms (${document.querySelectorAll(".file-pane-row").length} rows in the DOM)`);
    expect(shownNames()[0]).toBe("folder 9990");
    expect(document.querySelector(".file-pane-footer")?.textContent).toBe("9000 files and 1000 directories");
  });
});
