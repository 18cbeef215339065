// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { baseTheme } from "../shared/theme";
import DeleteConfirm from "./DeleteConfirm";
import NameDialog from "./NameDialog";

const theme = baseTheme(true);

// The dialog as the tab holds it: open until it asks to close.
function Harness({ onConfirm, mode = "rename", initialValue = "IMG_1.jpg" }: { onConfirm(n: string): void; mode?: "rename" | "newfolder"; initialValue?: string }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>open again</button>
      <NameDialog
        isOpen={open}
        onClose={() => setOpen(false)}
        onConfirm={onConfirm}
        title={mode === "rename" ? "Rename Item" : "New Folder"}
        buttonLabel={mode === "rename" ? "Rename" : "Create"}
        initialValue={initialValue}
        theme={theme}
        mode={mode}
      />
    </>
  );
}

const field = () => screen.getByLabelText("Name") as HTMLInputElement;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("name dialog", () => {
  it("Enter renames once and closes; reopening starts from the initial value with the focus", () => {
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} />);
    expect(screen.getByText("Rename Item")).toBeTruthy();
    expect(field().value).toBe("IMG_1.jpg");
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: "kitchen.jpg" } });
    const input = field();
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onConfirm).toHaveBeenCalledWith("kitchen.jpg");
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("open again"));
    expect(field().value).toBe("IMG_1.jpg");
    expect(document.activeElement).toBe(field());
    fireEvent.click(screen.getByText("Rename"));
    expect(onConfirm).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Cancel closes without confirming, and only a new folder has the calendar button", () => {
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} />);
    expect(screen.queryByTitle("Create folder with today's date")).toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("the calendar button creates today's date folder and closes", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 7, 10));
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} mode="newfolder" initialValue="" />);
    expect(screen.getByText("New Folder")).toBeTruthy();
    expect(field().value).toBe("");
    fireEvent.click(screen.getByTitle("Create folder with today's date"));
    expect(onConfirm).toHaveBeenCalledWith("3-7-25");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("delete confirmation", () => {
  it.each([
    [1, "Local Storage", "Delete 1 item?"],
    [3, "Remote Server", "Delete 3 items?"],
  ] as const)("for %s in %s asks %s; Delete confirms and closes", (count, context, title) => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<DeleteConfirm isOpen count={count} context={context} onConfirm={onConfirm} onClose={onClose} theme={theme} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(`Permanently delete from ${context}? This cannot be undone.`)).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Delete"));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("names the one entry it deletes", () => {
    render(<DeleteConfirm isOpen count={1} name="IMG_1001.jpg" context="Remote Server" onConfirm={vi.fn()} onClose={vi.fn()} theme={theme} />);
    expect(screen.getByRole("alertdialog").getAttribute("aria-label")).toBe("Delete IMG_1001.jpg?");
  });

  it("draws nothing while closed", () => {
    render(<DeleteConfirm isOpen={false} count={2} context="Local Storage" onConfirm={vi.fn()} onClose={vi.fn()} theme={theme} />);
    expect(screen.queryByText("Delete 2 items?")).toBeNull();
  });
});
