// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { keepFocus } from "../shared/dialogFocus";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";
import { baseTheme } from "../shared/theme";
import type { FileEntry } from "./entries";
import { inertTracker, installUploadTracker, type UploadTrackerSurface } from "./tracker";
import { runBatch } from "./transfers";
import FailureNotice from "./FailureNotice";
import UploadTab from "./UploadTab";
import { quickAccessWidth } from "./quickAccess";
import { pickerDayOfPath } from "./shootPicker";
import { todayKey } from "../shared/uploadTracker";
import { CONNECTION_KEY, uploadSession } from "./uploadSession";

const theme = baseTheme(true);
const LOCAL = "/home/u/shoots";
const file = (name: string, size = 100): FileEntry => ({ name, is_dir: false, size, modified: 0 });

let shell: FakeShell;
let remote: FileEntry[];
let connectedAtStart: boolean;

const calls = (name: string) => shell.calls.filter((c) => c.name === name);

beforeEach(() => {
  localStorage.clear();
  uploadSession.reset();
  uploadSession.clearLogs();
  uploadSession.cachedRemotePath = "/";
  uploadSession.cachedRemoteFiles = [];
  installUploadTracker(inertTracker);
  shell = makeFakeShell();
  window.__LUMENFOLD__ = shell;
  remote = [file("a.jpg"), file("b.jpg")];
  connectedAtStart = true;
  localStorage.setItem("uploadTab_lastLocalPath", LOCAL);
  const local = ["one.jpg", "two.jpg", "three.jpg"];
  const h = shell.handlers;
  h.set("plugin:fs|read_dir", () => local.map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false })));
  h.set("plugin:fs|stat", () => ({ size: 100, mtime: 0, isDirectory: false }));
  h.set("get_local_drives", () => [{ name: "Root (/)", path: "/" }]);
  h.set("get_video_server_port", () => 4321);
  h.set("is_connected", () => connectedAtStart);
  h.set("list_ftp_files", () => remote);
  h.set("keep_alive", () => null);
  h.set("connect_ftp", () => null);
  h.set("upload_file_ftp", () => null);
  h.set("plugin:credentials|get_password", () => null);
  h.set("plugin:credentials|set_password", () => null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__LUMENFOLD__;
});

async function open(): Promise<void> {
  render(<UploadTab theme={theme} conflictAction="overwrite" uploadSpeedLimit={0} downloadSpeedLimit={0} simultaneousTransfers={4} />);
  await act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

const pane = (title: string) => screen.getByLabelText(title);
const rowOf = (paneTitle: string, name: string) => within(pane(paneTitle)).getByText(name);

describe("keeping the connection alive", () => {
  it("pings at once and every 5 s while the delete confirmation stays open, and stops when it closes", async () => {
    await open();
    fireEvent.click(rowOf("Remote Server", "a.jpg"));
    vi.useFakeTimers();
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    const pings: number[] = [];
    const start = Date.now();
    shell.handlers.set("keep_alive", () => {
      pings.push(Date.now() - start);
      return null;
    });
    // The first ping went out before the handler above was swapped in.
    const before = calls("keep_alive").length;
    expect(before).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(12_000);
    });
    expect(calls("keep_alive").length).toBe(3);
    expect(pings).toEqual([5000, 10000]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => {
      vi.advanceTimersByTime(20_000);
    });
    expect(calls("keep_alive").length).toBe(3);
  });
});

describe("an upload batch", () => {
  const item = (name: string) => ({ name, isDir: false, path: `${LOCAL}/${name}`, size: 100 });
  const connection = { host: "h", port: 21, username: "u", password: "p", tlsMode: "plain" };

  it.each([
    ["FTP Error: x", ["a", "b", "c"], "Error uploading b: FTP Error: x"],
    ["Upload cancelled by user", ["a", "b"], "Upload cancelled by user"],
  ])("second item failing with %j", async (failure, tried, logged) => {
    shell.handlers.set("upload_file_ftp", (args) => {
      if (String(args.localPath).endsWith("/b")) throw failure;
      return null;
    });
    await runBatch({ direction: "upload", items: ["a", "b", "c"].map(item), target: "/in", conflictAction: "skip", speedLimitMbps: 2, simultaneousTransfers: 3, connection, stillConnected: () => true });
    expect(calls("upload_file_ftp").map((c) => String(c.args.localPath).split("/").pop())).toEqual(tried);
    const messages = uploadSession.currentLogs.map((l) => l.message);
    expect(messages).toContain(logged);
    expect(messages.includes("Uploaded: c")).toBe(tried.includes("c"));
    expect(uploadSession.isActive).toBe(false);
    expect(calls("upload_file_ftp")[0].args).toMatchObject({ remoteTarget: "/in", conflictAction: "skip", speedLimitMbps: 2, simultaneousTransfers: 3, host: "h", port: 21, tlsMode: "plain" });
  });

  it("a batch with a failed file says on screen why and how many were not sent, until dismissed; a Stop says nothing", async () => {
    shell.handlers.set("upload_file_ftp", (args) => {
      if (String(args.localPath).endsWith("/b")) throw "SFTP Mkdir failed for /in/b: SFTP Protocol Error (permission denied)";
      uploadSession.filesSent++; // as the core's upload-file-done
      return null;
    });
    await runBatch({ direction: "upload", items: ["a", "b", "c"].map(item), target: "/in", conflictAction: "skip", speedLimitMbps: 2, simultaneousTransfers: 3, connection, stillConnected: () => true });
    expect(uploadSession.lastFailure).toEqual({ reason: "SFTP Mkdir failed for /in/b: SFTP Protocol Error (permission denied)", notSent: 1, total: 3 });
    render(<FailureNotice theme={baseTheme(true)} />);
    expect(screen.getByRole("alert").textContent).toBe("⚠️ 1 of 3 files not sent: SFTP Mkdir failed for /in/b: SFTP Protocol Error (permission denied)Dismiss");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();

    shell.handlers.set("upload_file_ftp", () => {
      throw "Upload cancelled by user";
    });
    await runBatch({ direction: "upload", items: ["a"].map(item), target: "/in", conflictAction: "skip", speedLimitMbps: 2, simultaneousTransfers: 3, connection, stillConnected: () => true });
    expect(uploadSession.lastFailure).toBeNull();
  });

  it("sends the selected local files one by one from the tab and reloads the server's folder", async () => {
    await open();
    for (const n of ["one.jpg", "two.jpg", "three.jpg"]) fireEvent.click(rowOf("Local Device", n));
    const listsBefore = calls("list_ftp_files").length;
    fireEvent.click(screen.getByRole("button", { name: "Upload (3)" }));
    await act(async () => {
      for (let i = 0; i < 30; i++) await new Promise((r) => setTimeout(r, 0));
    });
    expect(calls("upload_file_ftp").map((c) => c.args.localPath)).toEqual([`${LOCAL}/one.jpg`, `${LOCAL}/two.jpg`, `${LOCAL}/three.jpg`]);
    expect(calls("list_ftp_files").length).toBeGreaterThan(listsBefore);
    expect(uploadSession.currentLogs.map((l) => l.message)).toContain("Starting batch: 3 files total");
  });
});

describe("the server pane during an upload", () => {
  it("shows the files the batch puts in the folder shown, once a second, without listing the folder", async () => {
    remote = [];
    await open();
    expect(within(pane("Remote Server")).getByText("Empty Folder")).toBeTruthy();
    let release: () => void = () => {};
    shell.handlers.set("upload_file_ftp", (args) => {
      const name = String(args.localPath).split("/").pop()!;
      expect(uploadSession.sendingTo).toBe("/");
      // as the core's upload-file-done reaches the store
      uploadSession.landed.push({ path: `/${name}`, size: 100 });
      return name === "two.jpg" ? new Promise((r) => (release = () => r(null))) : null;
    });
    for (const n of ["one.jpg", "two.jpg", "three.jpg"]) fireEvent.click(rowOf("Local Device", n));
    const lists = calls("list_ftp_files").length;
    // the pane's clock only: the second is exact
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    fireEvent.click(screen.getByRole("button", { name: "Upload (3)" }));
    const names = () => within(pane("Remote Server")).queryAllByRole("listitem").map((r) => r.getAttribute("data-name"));
    await act(async () => {
      for (let i = 0; i < 30; i++) await new Promise((r) => setTimeout(r, 0));
    });
    expect(uploadSession.landed.length).toBe(2);
    await act(async () => void (await vi.advanceTimersByTimeAsync(999)));
    expect(names()).toEqual([]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(names()).toEqual(["two.jpg", "one.jpg"]);
    expect(within(pane("Remote Server")).getByText("2 files and 0 directories")).toBeTruthy();
    expect(calls("list_ftp_files").length).toBe(lists);
    // the batch's end lists the folder from the server
    remote = [file("one.jpg"), file("two.jpg"), file("three.jpg")];
    await act(async () => {
      release();
      for (let i = 0; i < 30; i++) await new Promise((r) => setTimeout(r, 0));
    });
    expect(calls("list_ftp_files").length).toBeGreaterThan(lists);
    expect(names()).toEqual(["two.jpg", "three.jpg", "one.jpg"]);
  });
});

describe("the unattributed-uploads banner", () => {
  it.each([
    [9, false],
    [10, true],
  ])("%i unattributed images: shown %s", async (n, shown) => {
    const cleared = vi.fn();
    const fake: UploadTrackerSurface = { ...inertTracker, countUnassignedImages: () => n, clearUnassignedUploads: cleared };
    installUploadTracker(fake);
    await open();
    const text = `${n} files uploaded — not linked to a shoot`;
    expect(screen.queryByText(text) !== null).toBe(shown);
    if (!shown) return;
    fireEvent.click(screen.getByTitle("These aren't a shoot"));
    expect(screen.queryByText(text)).toBeNull();
    expect(cleared).toHaveBeenCalled();
  });
});

describe("connecting", () => {
  it("does not connect at opening with a saved user name but no stored password", async () => {
    connectedAtStart = false;
    localStorage.setItem(CONNECTION_KEY, JSON.stringify({ host: "h", port: 21, tlsMode: "plain", username: "u" }));
    await open();
    expect(calls("connect_ftp")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Connect & Save" })).toBeTruthy();
    expect(document.querySelector(".upload-conn-state")?.textContent).toBe("Not Connected");
  });

  it("Connect & Save keeps the password in the credential store only, and lists the remembered folder or /", async () => {
    connectedAtStart = false;
    localStorage.setItem("uploadTab_lastRemotePath", "/gone");
    shell.handlers.set("list_ftp_files", (args) => {
      if (args.path === "/gone") throw "550 No such directory";
      return remote;
    });
    await open();
    fireEvent.change(screen.getByLabelText("USERNAME"), { target: { value: "lfxfer" } });
    fireEvent.change(screen.getByLabelText("PASSWORD"), { target: { value: "s3cret-pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect & Save" }));
    await act(async () => {
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    });
    expect(calls("plugin:credentials|set_password")[0].args).toMatchObject({ user: "lfxfer", password: "s3cret-pw" });
    expect(calls("connect_ftp")[0].args).toMatchObject({ username: "lfxfer", password: "s3cret-pw" });
    for (let i = 0; i < localStorage.length; i++) expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("s3cret-pw");
    expect(localStorage.getItem("uploadTab_lastRemotePath")).toBe("/");
    expect(within(pane("Remote Server")).getByText("a.jpg")).toBeTruthy();
  });

  it("the Connection panel takes the focus, keeps Tab inside, closes on Escape and gives the focus back", async () => {
    await open();
    const opener = screen.getByRole("button", { name: "Connection" });
    if (document.querySelector(".upload-conn-panel")) fireEvent.click(opener);
    expect(document.querySelector(".upload-conn-panel")).toBeNull();
    opener.focus();
    fireEvent.click(opener);
    const panel = document.querySelector<HTMLElement>(".upload-conn-panel")!;
    expect(panel.contains(document.activeElement)).toBe(true);
    const stops = [...panel.querySelectorAll<HTMLElement>("input:not([disabled]), button:not([disabled])")];
    stops[stops.length - 1].focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(stops[0]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.querySelector(".upload-conn-panel")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("logged-out marks the tab disconnected and reopens the panel", async () => {
    await open();
    expect(within(pane("Remote Server")).getByText("a.jpg")).toBeTruthy();
    await act(async () => shell.emit("logged-out", null));
    expect(document.querySelector(".upload-conn-state")?.textContent).toBe("Not Connected");
    expect(within(pane("Remote Server")).queryByText("a.jpg")).toBeNull();
    expect(uploadSession.currentLogs.map((l) => l.message)).toContain("Disconnected due to inactivity.");
  });
});

describe("stopping a transfer", () => {
  it.each([
    [true, "a.jpg"],
    [false, "Not Connected"],
  ])("a reconnect that succeeds %s leaves the pane showing %j", async (reconnects, shown) => {
    localStorage.setItem(CONNECTION_KEY, JSON.stringify({ host: "h", port: 21, tlsMode: "plain", username: "u" }));
    await open();
    shell.handlers.set("cancel_upload", () => null);
    shell.handlers.set("connect_ftp", () => {
      if (!reconnects) throw "FTP Error: refused";
      return null;
    });
    await act(async () => {
      uploadSession.isActive = true;
      uploadSession.currentProgress = { percentage: 40, speed: "1.20 MB/s", filename: "a.jpg" };
      uploadSession.emitChange();
    });
    fireEvent.click(screen.getByTitle("Stop"));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 700));
    });
    expect(calls("cancel_upload")).toHaveLength(1);
    expect(document.querySelector(".upload-conn-state")?.textContent).toBe(reconnects ? "h" : "Not Connected");
    expect(within(pane("Remote Server")).getByText(shown)).toBeTruthy();
    expect(pane("Remote Server").querySelector(".file-pane-path")?.textContent?.replace(/\u200e/g, "")).toBe("/");
  });
});

it.each([
  ["/Users/a/Shoots/3-7-25/2_930am_12 Oak Ln_Smith/Main", "2025-03-07"],
  ["C:\\Shoots\\12-1-26\\1_10am_Elm_Lee", "2026-12-01"],
  ["/Users/a/Shoots/3-7-25", null],
  ["/Users/a/Shoots/3-7-25/2_1260pm_Elm_Lee", null],
])("the shoot picker asks for the day of %j", (path, day) => {
  expect(pickerDayOfPath(path)).toBe(day ?? todayKey());
});

describe("remote file operations", () => {
  it("pasting a cut entry into its own folder moves nothing and drops the clipboard", async () => {
    shell.handlers.set("ftp_rename", () => null);
    await open();
    for (const n of ["a.jpg", "b.jpg"]) fireEvent.click(rowOf("Remote Server", n));
    fireEvent.click(screen.getByRole("button", { name: "Cut 2 Items" }));
    const logs = uploadSession.currentLogs.length;
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Paste" }));
    await act(async () => {
      for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
    });
    expect(calls("ftp_rename")).toHaveLength(0);
    expect(uploadSession.currentLogs.length).toBe(logs);
    expect(within(pane("Remote Server")).queryByRole("button", { name: "Paste" })).toBeNull();
  });
});

describe("selections follow the entries listed", () => {
  const flush = () =>
    act(async () => {
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    });
  const ticked = (paneTitle: string) =>
    Array.from(pane(paneTitle).querySelectorAll<HTMLInputElement>('input[type="checkbox"]')).filter((b) => b.checked).map((b) => b.getAttribute("aria-label")).sort();
  const toolbar = (paneTitle: string) => Array.from(pane(paneTitle).querySelectorAll(".file-pane-actions button")).map((b) => b.textContent);

  beforeEach(() => {
    remote = [file("a.jpg"), file("b.jpg"), file("c.jpg")];
    shell.handlers.set("ftp_rename", (args) => {
      const from = String(args.oldPath).split("/").pop();
      const to = String(args.newPath).split("/").pop()!;
      remote = remote.map((e) => (e.name === from ? { ...e, name: to } : e));
      return null;
    });
    shell.handlers.set("ftp_delete", (args) => {
      const name = String(args.path).split("/").pop();
      remote = remote.filter((e) => e.name !== name);
      return null;
    });
  });

  it("a ticked remote file renamed stays ticked under its new name, and Delete names and deletes exactly what is ticked", async () => {
    await open();
    fireEvent.click(rowOf("Remote Server", "a.jpg"));
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Rename" }));
    // the dialog the tab itself opens
    const dialog = screen.getByRole("dialog", { name: "Rename Item" });
    expect(within(dialog).getByRole("heading").textContent).toBe("Rename Item");
    const field = within(dialog).getByLabelText("Name") as HTMLInputElement;
    expect(field.value).toBe("a.jpg");
    fireEvent.change(field, { target: { value: "kitchen.jpg" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));
    await flush();
    expect(calls("ftp_rename").map((c) => [c.args.oldPath, c.args.newPath])).toEqual([["/a.jpg", "/kitchen.jpg"]]);
    expect(ticked("Remote Server")).toEqual(["Select kitchen.jpg"]);
    expect(toolbar("Remote Server")).toContain("Download (1)");

    fireEvent.click(rowOf("Remote Server", "b.jpg"));
    expect(toolbar("Remote Server")).toContain("Download (2)");
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("alertdialog").getAttribute("aria-label")).toBe("Delete 2 items?");
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(calls("ftp_delete").map((c) => c.args.path).sort()).toEqual(["/b.jpg", "/kitchen.jpg"]);
    expect(remote.map((e) => e.name)).toEqual(["c.jpg"]);
    expect(ticked("Remote Server")).toEqual([]);
    expect(toolbar("Remote Server")).not.toContain("Delete 0");
  });

  it("a refresh drops ticked names that went away; the counts and the paste title follow", async () => {
    await open();
    for (const n of ["a.jpg", "b.jpg", "c.jpg"]) fireEvent.click(rowOf("Remote Server", n));
    expect(toolbar("Remote Server")).toEqual(expect.arrayContaining(["Download (3)", "Cut 3 Items"]));
    remote = remote.filter((e) => e.name !== "b.jpg"); // deleted by someone else
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Refresh" }));
    await flush();
    expect(ticked("Remote Server")).toEqual(["Select a.jpg", "Select c.jpg"]);
    expect(toolbar("Remote Server")).toEqual(expect.arrayContaining(["Download (2)", "Cut 2 Items"]));
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Cut 2 Items" }));
    const paste = within(pane("Remote Server")).getByRole("button", { name: "Paste" });
    expect(paste.getAttribute("title")).toBe("Paste 2 item(s)");

    // a name ticked in one folder is not ticked in another that holds the same name
    shell.handlers.set("list_ftp_files", (args) => (args.path === "/sub" ? [file("a.jpg")] : remote));
    remote = [{ name: "sub", is_dir: true, size: 0, modified: 0 }, ...remote];
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Refresh" }));
    await flush();
    fireEvent.click(rowOf("Remote Server", "sub"));
    await flush();
    expect(ticked("Remote Server")).toEqual([]);
    fireEvent.click(within(pane("Remote Server")).getByRole("button", { name: "Go Up" }));
    await flush();
    expect(ticked("Remote Server")).toEqual([]);
  });

  it("a ticked local file renamed stays ticked under its new name", async () => {
    let local = ["one.jpg", "two.jpg"];
    shell.handlers.set("plugin:fs|read_dir", () => local.map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false })));
    shell.handlers.set("plugin:fs|rename", (args) => {
      local = local.map((n) => (n === String(args.oldPath).split("/").pop() ? String(args.newPath).split("/").pop()! : n));
      return null;
    });
    await open();
    fireEvent.click(rowOf("Local Device", "two.jpg"));
    fireEvent.click(within(pane("Local Device")).getByRole("button", { name: "Rename" }));
    const dialog = screen.getByRole("dialog", { name: "Rename Item" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "zwei.jpg" } });
    fireEvent.keyDown(within(dialog).getByLabelText("Name"), { key: "Enter" });
    await flush();
    expect(screen.queryByRole("dialog", { name: "Rename Item" })).toBeNull();
    expect(calls("plugin:fs|rename")).toHaveLength(1);
    expect(ticked("Local Device")).toEqual(["Select zwei.jpg"]);
    expect(within(pane("Local Device")).getByRole("button", { name: "Delete" }).hasAttribute("disabled")).toBe(false);
  });
});

it("quick access takes half the window less 330 px, between 44 and 130", () => {
  expect([600, 800, 1000, 2000].map((w) => quickAccessWidth(w))).toEqual([
    { width: 44, narrow: true },
    { width: 70, narrow: true },
    { width: 130, narrow: false },
    { width: 130, narrow: false },
  ]);
});

describe("the focus in the server pane", () => {
  it("stays in the pane through every level opened by Enter and every Refresh, on the first row of each folder", async () => {
    const dir = (name: string): FileEntry => ({ name, is_dir: true, size: 0, modified: 0 });
    const LEVELS = ["one", "two", "three", "four", "five", "six"];
    // each folder holds the next, and a file
    shell.handlers.set("list_ftp_files", (args) => {
      const depth = String(args.path ?? "/").split("/").filter(Boolean).length;
      return depth < LEVELS.length ? [dir(LEVELS[depth]), file(`at${depth}.jpg`)] : [file("last.jpg")];
    });
    const stop = keepFocus(() => document.querySelector("main"));
    try {
      render(<main><UploadTab theme={theme} conflictAction="overwrite" uploadSpeedLimit={0} downloadSpeedLimit={0} simultaneousTransfers={4} /></main>);
      const server = () => pane("Remote Server");
      const name = (n: string) => within(server()).getByText(n).closest("button") as HTMLButtonElement;
      await waitFor(() => expect(within(server()).getByText("one")).toBeTruthy());
      for (const [depth, level] of LEVELS.entries()) {
        const at = name(level);
        at.focus();
        fireEvent.keyDown(at, { key: "Enter" });
        fireEvent.click(at);
        const next = LEVELS[depth + 1] ?? "last.jpg";
        await waitFor(() => expect(document.activeElement?.textContent).toBe(next));
        expect(server().contains(document.activeElement)).toBe(true);
        const refresh = within(server()).getByRole("button", { name: "Refresh" });
        refresh.focus();
        fireEvent.keyDown(refresh, { key: "Enter" });
        fireEvent.click(refresh);
        await waitFor(() => expect(within(server()).queryByText(next)).toBeTruthy());
        await waitFor(() => expect(server().contains(document.activeElement)).toBe(true));
        expect(pane("Local Device").contains(document.activeElement)).toBe(false);
      }
    } finally {
      stop();
    }
  });
});
