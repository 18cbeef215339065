// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { click, mount, settle, type Mounted } from "../test/render";
import { installFakeUpdater, memoryStore, type FakeUpdater } from "../test/fakeUpdater";
import { baseTheme } from "../shared/theme";
import UpdateSection from "./UpdateSection";
import SettingsTab from "./SettingsTab";
import { updateFlowBusy } from "../shared/updateFlow";
import { settingsProps } from "../test/settingsProps";

const OFFER = { version: "4.4.0", body: "", date: null, currentVersion: "4.3.0", rawJson: {} };

let f: FakeUpdater;
let m: Mounted | null = null;

beforeEach(() => {
  f = installFakeUpdater();
});
afterEach(() => {
  m?.unmount();
  m = null;
  vi.restoreAllMocks();
  delete window.__LUMENFOLD__;
  expect(updateFlowBusy()).toBe(false);
});

async function section(interval = "daily") {
  const setAutoUpdateInterval = vi.fn();
  const { store, data } = memoryStore({}, f.log);
  m = await mount(<UpdateSection theme={baseTheme(false)} autoUpdateInterval={interval} setAutoUpdateInterval={setAutoUpdateInterval} store={store} />);
  const button = () => m!.container.querySelector("button.update-button") as HTMLButtonElement;
  const state = () => [button().textContent, button().disabled, button().dataset.status];
  return { button, state, setAutoUpdateInterval, data, select: m.container.querySelector("select") as HTMLSelectElement };
}

const messageArgs = () => f.shell.calls.filter((c) => c.name === "plugin:dialog|message").map((c) => c.args);

describe("UpdateSection", () => {
  it("says when there is nothing newer, then is ready again", async () => {
    f.holdMessages = true;
    const s = await section();
    expect(s.state()).toEqual(["Check for Updates", false, "idle"]);
    await click(s.button());
    await settle();
    expect(s.state()).toEqual(["Checking...", true, "checking"]);
    expect(messageArgs()).toEqual([{ message: "You are already running the latest version.", title: "No Updates" }]);
    await act(async () => f.messages[0].resolve(null));
    expect(s.state()).toEqual(["Check for Updates", false, "idle"]);
  });

  it.each([
    ["the check", () => void (f.offer = { fail: "Could not download https://updates.test/download/update.json: Timeout was reached" })],
    ["the install", () => void ((f.offer = OFFER), (f.answer = true), (f.installFails = "An update is already being downloaded or installed."))],
    ["the restart", () => void ((f.offer = OFFER), (f.answer = true), (f.restartFails = "Could not restart Lumenfold: Permission denied (os error 13)"))],
  ])("a failure of %s shows Update failed with the error while the button stays disabled", async (_what, arrange) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    arrange();
    const text = f.restartFails ?? f.installFails ?? (f.offer as { fail: string }).fail;
    const s = await section();
    f.holdMessages = true;
    await click(s.button());
    await settle();
    if (f.restartFails) {
      f.messages.shift()!.resolve(null); // the success message comes before the restart
      await settle();
    }
    expect(s.state()).toEqual(["Check for Updates", true, "error"]);
    expect(messageArgs().at(-1)).toEqual({ message: "Update failed: " + text, title: "Error", kind: "error" });
    expect(error).toHaveBeenCalledWith("Update failed:", text);
    await act(async () => f.messages[0].resolve(null));
    expect(s.state()).toEqual(["Check for Updates", false, "idle"]);
  });

  it("a no ends the check without downloading", async () => {
    f.offer = OFFER;
    f.answer = "hold";
    const s = await section();
    await click(s.button());
    await settle();
    expect(f.asks[0].args.message).toContain("Notes: No release notes provided. \n\n");
    expect(s.state()).toEqual(["Checking...", true, "checking"]);
    await act(async () => f.asks[0].resolve(false));
    expect(s.state()).toEqual(["Check for Updates", false, "idle"]);
    expect(f.count("install")).toBe(0);
  });

  it.each([
    ["a known size", 1000, ["Downloading 0%", "Downloading 25%", "Downloading 100%"]],
    ["no size", null, ["Downloading 0%", "Downloading 0%", "Downloading 0%"]],
  ])("after a yes with %s the button follows the download, then the app restarts", async (_what, size, labels) => {
    f.offer = OFFER;
    f.answer = true;
    f.holdInstall = true;
    f.holdMessages = true;
    const s = await section();
    await click(s.button());
    await settle();
    const seen = [s.button().textContent];
    await act(async () => f.emit("updater-download", { event: "Started", data: { contentLength: size } }));
    await act(async () => f.emit("updater-download", { event: "Progress", data: { chunkLength: 250 } }));
    seen.push(s.button().textContent);
    await act(async () => f.emit("updater-download", { event: "Progress", data: { chunkLength: 750 } }));
    await act(async () => f.emit("updater-download", { event: "Finished" }));
    seen.push(s.button().textContent);
    expect(seen).toEqual(labels);
    expect(s.button().disabled).toBe(true);
    await act(async () => f.installs[0].resolve(null));
    expect(messageArgs()).toEqual([{ message: "Update installed successfully! The app will now restart.", title: "Success" }]);
    expect(f.count("restart")).toBe(0);
    await act(async () => f.messages[0].resolve(null));
    expect(f.count("restart")).toBe(1);
    expect(s.state()).toEqual(["Check for Updates", false, "idle"]);
  });

  it("lists the four intervals; choosing one sets it and saves it at once", async () => {
    const s = await section("30s");
    expect(m!.container.querySelector("label")!.textContent).toContain("Auto-check for updates:");
    expect(Array.from(s.select.options).map((o) => [o.textContent, o.value])).toEqual([
      ["Every 1 Day", "daily"],
      ["Every 1 Week", "weekly"],
      ["Every 1 Month", "monthly"],
      ["Never", "never"],
    ]);
    await act(async () => {
      s.select.value = "never";
      s.select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(s.setAutoUpdateInterval).toHaveBeenCalledWith("never");
    expect(f.log).toEqual(["set:autoUpdateInterval=never", "save"]);
    expect(s.data.get("autoUpdateInterval")).toBe("never");
  });
});

describe("SettingsTab", () => {
  it.each([
    ["linux", true],
    ["ios", false],
    ["android", false],
  ])("on %s shows the update controls: %s", async (osType, shown) => {
    f.shell.os = { ...f.shell.os, osType };
    m = await mount(<SettingsTab {...settingsProps({ autoUpdateInterval: "weekly" })} />);
    await settle();
    const select = m.container.querySelector<HTMLSelectElement>(".update-section select");
    expect(select !== null).toBe(shown);
    if (select) expect(select.value).toBe("weekly");
  });
});
