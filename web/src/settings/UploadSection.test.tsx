// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { memoryStore } from "../test/fakeUpdater";
import { baseTheme } from "../shared/theme";
import UploadSection, { RESUME_HELP, limitFromText } from "./UploadSection";

let shell: FakeShell;
let writes: string[];

beforeEach(() => {
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
  shell.handlers.set("update_live_speed_limit", () => null);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
});

function mount(conflictAction = "overwrite") {
  const set = { conflict: vi.fn(), up: vi.fn(), down: vi.fn(), lanes: vi.fn() };
  writes = [];
  const { store } = memoryStore({}, writes);
  render(
    <UploadSection
      theme={baseTheme(true)} store={store} conflictAction={conflictAction} setConflictAction={set.conflict}
      uploadSpeedLimit={2} setUploadSpeedLimit={set.up} downloadSpeedLimit={0} setDownloadSpeedLimit={set.down}
      simultaneousTransfers={4} setSimultaneousTransfers={set.lanes}
    />,
  );
  return set;
}

const live = () => shell.calls.filter((c) => c.name === "update_live_speed_limit").map((c) => c.args);

describe("the speed limits", () => {
  it.each([
    ["1.5", 1.5],
    ["", 0],
    ["0.5", 0.5],
    ["abc", 0],
  ])("%j is stored as %d and sent to the running transfer", async (text, stored) => {
    const set = mount();
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Download Speed Limit (Mbps):"), { target: { value: text } });
    });
    expect(set.down).toHaveBeenLastCalledWith(stored);
    expect(writes).toEqual([`set:downloadSpeedLimit=${stored}`, "save"]);
    expect(live()).toEqual([{ limitType: "download", speedLimitMbps: stored }]);
    expect(set.up).not.toHaveBeenCalled();
  });

  it("stores the value even when the core refuses the live change, and only logs it", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    shell.handlers.set("update_live_speed_limit", () => {
      throw "no core";
    });
    const set = mount();
    expect((screen.getByLabelText("Upload Speed Limit (Mbps):") as HTMLInputElement).value).toBe("2");
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Upload Speed Limit (Mbps):"), { target: { value: "8" } });
    });
    expect(set.up).toHaveBeenCalledWith(8);
    expect(writes).toEqual(["set:uploadSpeedLimit=8", "save"]);
    expect(logged).toHaveBeenCalled();
  });

  it("reads the field's text as a decimal number", () => {
    expect(["3", " 2.25", "1e1", "-1", "Infinity", "."].map(limitFromText)).toEqual([3, 2.25, 10, -1, 0, 0]);
  });
});

describe("simultaneous transfers", () => {
  it.each([
    ["2", 2],
    ["10", 10],
    ["25", 10],
    ["0", 1],
    ["", 4],
  ])("%j is stored as %d and sent with the next upload, not to the running one", async (text, stored) => {
    const set = mount();
    expect((screen.getByLabelText("Simultaneous transfers") as HTMLInputElement).value).toBe("4");
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Simultaneous transfers"), { target: { value: text } });
    });
    expect(set.lanes).toHaveBeenLastCalledWith(stored);
    expect(writes).toEqual([`set:simultaneousTransfers=${stored}`, "save"]);
    expect(live()).toEqual([]);
  });
});

describe("the rule for files on the server", () => {
  it("offers the three rules and says plainly that resume appends to a smaller different file", async () => {
    const set = mount("resume");
    const select = screen.getByLabelText("If File Exists on Server:") as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => [o.value, o.text])).toEqual([
      ["overwrite", "Overwrite (Default)"],
      ["resume", "Resume (If smaller)"],
      ["skip", "Skip"],
    ]);
    expect(select.value).toBe("resume");
    expect(screen.getByText("Controls what happens when you upload a file that already exists on the remote server.")).toBeTruthy();
    expect(screen.getByText(RESUME_HELP).textContent).toMatch(/smaller.*appended.*different/);
    await act(async () => {
      fireEvent.change(select, { target: { value: "skip" } });
    });
    expect(set.conflict).toHaveBeenCalledWith("skip");
    expect(writes).toEqual(["set:conflictAction=skip", "save"]);
  });
});
