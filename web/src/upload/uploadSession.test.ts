// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeShell, type FakeShell } from "../test/fakeShell";

type Session = typeof import("./uploadSession");

let shell: FakeShell;

// A fresh module each time: the store reads local storage when it loads.
async function load(): Promise<Session> {
  vi.resetModules();
  const m = await import("./uploadSession");
  m.startUploadSession();
  await Promise.resolve();
  return m;
}

const progress = (filename: string, percentage: number) => shell.emit("upload-progress", { percentage, speed: "1 KB/s", filename });

beforeEach(() => {
  localStorage.clear();
  shell = makeFakeShell();
  shell.defaultDeliveryHost = "deliver.example.test";
  window.__LUMENFOLD__ = shell;
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__LUMENFOLD__;
});

describe("progress events", () => {
  it("counts a file as finished when the next one starts, and listens once", async () => {
    const { uploadSession, startUploadSession } = await load();
    startUploadSession();
    expect(shell.listenerCount("upload-progress")).toBe(1);
    uploadSession.batchStatus = { active: true, totalItems: 3, currentItemIndex: 1 };
    const seen = vi.fn();
    uploadSession.subscribe(seen);
    progress("/shoot/Main/a.jpg", 40);
    expect(uploadSession.batchStatus.currentItemIndex).toBe(1);
    progress("C:\\shoot\\Main\\b.jpg", 10);
    expect(uploadSession.batchStatus.currentItemIndex).toBe(2);
    expect([...uploadSession.processedFiles]).toEqual(["a.jpg"]);
    expect(uploadSession.isActive).toBe(true);
    expect(uploadSession.currentProgress?.filename).toBe("C:\\shoot\\Main\\b.jpg");
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it.each([
    // [batch sizes, events, whole-batch percent]
    [{ "a.jpg": 50, "b.jpg": 50 }, [["a.jpg", 100], ["b.jpg", 50]], 75],
    [{ "a.jpg": 50, "b.jpg": 50 }, [["a.jpg", 30], ["b.jpg", 50]], 75],
    [{ "a.jpg": 50, "b.jpg": 50 }, [["a.jpg", 100], ["b.jpg", 100]], 100],
    [{ "a.jpg": 100, "b.jpg": 300 }, [["a.jpg", 50]], 12.5],
    [{}, [["x.jpg", 37]], 37],
  ] as [Record<string, number>, [string, number][], number][])("sizes %j after %j give %s %%", async (sizes, events, want) => {
    const { uploadSession } = await load();
    for (const [n, b] of Object.entries(sizes)) uploadSession.activeBatchSizes.set(n, b);
    uploadSession.totalBytes = Object.values(sizes).reduce((a, b) => a + b, 0);
    for (const [n, p] of events) progress(`/d/${n}`, p);
    expect(uploadSession.currentGlobalPercent).toBeCloseTo(want);
  });

  it("takes the batch's own figure while several files are in flight, and counts files by their done events", async () => {
    const { uploadSession } = await load();
    uploadSession.activeBatchSizes.set("a.jpg", 50).set("b.jpg", 50).set("c.jpg", 100);
    uploadSession.totalBytes = 200;
    uploadSession.batchStatus = { active: true, totalItems: 3, currentItemIndex: 1 };
    const batch = (filename: string, percentage: number) => shell.emit("upload-progress", { percentage, speed: "9 MB/s", filename, batch: true });
    batch("/d/a.jpg", 10);
    batch("/d/b.jpg", 20);
    batch("/d/a.jpg", 30);
    expect(uploadSession.currentGlobalPercent).toBe(30);
    expect([...uploadSession.processedFiles]).toEqual([]);
    expect(uploadSession.batchStatus.currentItemIndex).toBe(1);
    shell.emit("upload-file-done", { relative_path: "b.jpg", size: 50 });
    batch("/d/c.jpg", 55);
    expect(uploadSession.batchStatus.currentItemIndex).toBe(2);
    expect(uploadSession.currentGlobalPercent).toBe(55);
  });

  it("follows a lost server: reconnecting while the batch retries, back once a file is done", async () => {
    const m = await load();
    shell.emit("upload-progress", { percentage: 10, speed: "1 KB/s", filename: "a.jpg" });
    expect(m.uploadSession.linkDown).toBe(false);
    shell.emit("upload-progress", { percentage: 0, speed: "Reconnecting...", filename: "a.jpg" });
    expect(m.uploadSession.linkDown).toBe(true);
    shell.emit("upload-progress", { percentage: 10, speed: "⚠️ Retrying in 5s (Attempt 3)", filename: "a.jpg" });
    expect(m.uploadSession.linkDown).toBe(true);
    shell.emit("upload-file-done", { localPath: "/l/a.jpg", relativePath: "a.jpg", size: 1, skipped: false });
    expect(m.uploadSession.linkDown).toBe(false);
    expect(m.uploadSession.filesSent).toBe(1);
    shell.emit("upload-progress", { percentage: 0, speed: "Reconnecting...", filename: "b.jpg" });
    m.uploadSession.reset();
    expect(m.uploadSession.linkDown).toBe(false);
  });

  it("keeps the files an upload reports below the folder it sends to, until taken or the batch ends", async () => {
    const m = await load();
    const done = (relative_path: string, size = 5) => shell.emit("upload-file-done", { local_path: "/l/" + relative_path, relative_path, size, skipped: false });
    done("before.jpg");
    m.uploadSession.sendingTo = "/in/Shoot";
    done("Main/a.jpg", 3);
    m.uploadSession.sendingTo = "/";
    done("b.jpg", 4);
    expect(m.uploadSession.takeLanded()).toEqual([{ path: "/in/Shoot/Main/a.jpg", size: 3 }, { path: "/b.jpg", size: 4 }]);
    expect(m.uploadSession.takeLanded()).toEqual([]);
    done("c.jpg");
    m.uploadSession.reset();
    expect(m.uploadSession.sendingTo).toBeNull();
    expect(m.uploadSession.takeLanded()).toEqual([]);
  });

  it("counts what is left for the badge", async () => {
    const { uploadSession, getRemainingUploadCount } = await load();
    expect(getRemainingUploadCount()).toBe(0);
    uploadSession.isActive = true;
    uploadSession.batchStatus = { active: true, totalItems: 10, currentItemIndex: 10 };
    expect(getRemainingUploadCount()).toBe(1);
    uploadSession.batchStatus = { active: true, totalItems: 10, currentItemIndex: 4 };
    expect(getRemainingUploadCount()).toBe(7);
    uploadSession.batchStatus = { active: false, totalItems: 0, currentItemIndex: 0 };
    expect(getRemainingUploadCount()).toBe(1);
  });
});

describe("the log", () => {
  it("keeps 999 entries, the stored copy equal to the list", async () => {
    const { uploadSession } = await load();
    for (let i = 1; i <= 1000; i++) uploadSession.log(`line ${i}`);
    expect(uploadSession.currentLogs).toHaveLength(999);
    expect(uploadSession.currentLogs[0].message).toBe("line 2");
    expect(uploadSession.currentLogs[998]).toMatchObject({ message: "line 1000", type: "info" });
    expect(JSON.parse(localStorage.getItem("uploadTab_logs")!)).toEqual(uploadSession.currentLogs);
  });

  it("takes the core's log events with their type", async () => {
    const { uploadSession } = await load();
    shell.emit("upload-log", { message: "Uploaded a.jpg", log_type: "success" });
    expect(uploadSession.currentLogs.at(-1)).toMatchObject({ message: "Uploaded a.jpg", type: "success" });
    expect(uploadSession.currentLogs.at(-1)!.timestamp).toMatch(/\d{2}.\d{2}.\d{2}/);
  });

  it.each([
    ["missing", null, []],
    ["not JSON", "{oops", []],
    ["not a list", '{"message":"x"}', []],
    ["a list", '[{"timestamp":"10:00:00","message":"old","type":"error"},7]', [{ timestamp: "10:00:00", message: "old", type: "error" }]],
  ])("restores a saved log that is %s", async (_what, saved, want) => {
    if (saved !== null) localStorage.setItem("uploadTab_logs", saved);
    const { uploadSession } = await load();
    expect(uploadSession.currentLogs).toEqual(want);
  });

  it("still logs in memory when storage refuses writes", async () => {
    const { uploadSession } = await load();
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    uploadSession.log("kept", "error");
    set.mockRestore();
    expect(uploadSession.currentLogs.at(-1)?.message).toBe("kept");
  });
});

describe("stop and reconnect", () => {
  it("two quick presses cancel once and reconnect once, 500 ms later, with the stored password", async () => {
    vi.useFakeTimers();
    localStorage.setItem("uploadTab_connection", JSON.stringify({ host: "ftp.example.test", port: 2121, tlsMode: "sftp", username: "amy" }));
    shell.handlers.set("cancel_upload", () => null);
    shell.handlers.set("plugin:credentials|get_password", (a) => (a.host === "ftp.example.test" && a.user === "amy" ? "s3cret" : null));
    shell.handlers.set("connect_ftp", () => "Connected successfully");
    const { uploadSession, cancelAndReconnect } = await load();
    uploadSession.isActive = true;
    uploadSession.batchStatus = { active: true, totalItems: 2, currentItemIndex: 1 };
    const first = cancelAndReconnect();
    const second = cancelAndReconnect();
    expect(second).toBe(first);
    expect(uploadSession.pendingReconnect).toBe(first);
    await vi.advanceTimersByTimeAsync(499);
    const names = () => shell.calls.map((c) => c.name);
    expect(names()).toEqual(["cancel_upload"]);
    expect(uploadSession.isActive).toBe(false);
    expect(uploadSession.batchStatus.active).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(true);
    expect(names()).toEqual(["cancel_upload", "plugin:credentials|get_password", "connect_ftp"]);
    expect(shell.calls[2].args).toEqual({ host: "ftp.example.test", port: 2121, username: "amy", password: "s3cret", tlsMode: "sftp" });
    expect(uploadSession.currentLogs.map((l) => [l.message, l.type])).toEqual([
      ["Cancelled. Reconnecting...", "info"],
      ["Session restored.", "success"],
    ]);
    expect(uploadSession.pendingReconnect).toBeNull();
    expect(localStorage.getItem("uploadTab_logs")).not.toContain("s3cret");
  });

  it.each([
    ["nothing saved", null, { host: "deliver.example.test", port: 4001, username: "", password: "", tlsMode: "explicit" }],
    ["port 0 and bad JSON fields", { port: 0, username: 5 }, { host: "deliver.example.test", port: 4001, username: "", password: "", tlsMode: "explicit" }],
    ["an unreadable value", "{not json", { host: "deliver.example.test", port: 4001, username: "", password: "", tlsMode: "explicit" }],
  ])("uses the defaults with %s", async (_what, saved, args) => {
    vi.useFakeTimers();
    if (saved !== null) localStorage.setItem("uploadTab_connection", typeof saved === "string" ? saved : JSON.stringify(saved));
    shell.handlers.set("cancel_upload", () => null);
    shell.handlers.set("plugin:credentials|get_password", () => {
      throw "No credential store is available: no session bus is running";
    });
    shell.handlers.set("connect_ftp", () => {
      throw "FTP Connect failed: refused";
    });
    const { uploadSession, cancelAndReconnect } = await load();
    const run = cancelAndReconnect();
    await vi.advanceTimersByTimeAsync(500);
    await expect(run).resolves.toBe(false);
    expect(shell.calls.find((c) => c.name === "connect_ftp")?.args).toEqual(args);
    expect(uploadSession.currentLogs.at(-1)).toMatchObject({ message: "Could not auto-reconnect.", type: "error" });
    // a later press starts a new run
    const again = cancelAndReconnect();
    expect(again).not.toBe(run);
    await vi.advanceTimersByTimeAsync(500);
    await again;
    expect(shell.calls.filter((c) => c.name === "cancel_upload")).toHaveLength(2);
  });
});

describe("remote folder memory", () => {
  it("starts at the remembered folder, or / without one", async () => {
    expect((await load()).uploadSession.cachedRemotePath).toBe("/");
    localStorage.setItem("uploadTab_lastRemotePath", "/shoots/3-7-25");
    const m = await load();
    expect(m.uploadSession.cachedRemotePath).toBe("/shoots/3-7-25");
    m.rememberRemotePath("");
    expect(m.lastRemotePath()).toBe("/");
  });

  it("lists / when the remembered folder is gone, and passes a failing root on", async () => {
    const { listRemoteFolderOrRoot } = await load();
    const root = [{ name: "shoots", is_dir: true, size: 0, modified: 0 }];
    shell.handlers.set("list_ftp_files", (a) => {
      if (a.path === "/") return root;
      throw "Failed to read remote dir: no such file";
    });
    await expect(listRemoteFolderOrRoot("/gone")).resolves.toEqual({ path: "/", files: root });
    await expect(listRemoteFolderOrRoot("")).resolves.toEqual({ path: "/", files: root });
    shell.handlers.set("list_ftp_files", () => {
      throw "Not connected";
    });
    await expect(listRemoteFolderOrRoot("/gone")).rejects.toBe("Not connected");
  });
});
