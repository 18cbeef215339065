// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { changelogSectionColor, decideWhatsNew, markMatches, parseChangelog, readFreshInstall, whatsNewCheck } from "./changelog";
import { ReleaseNotes } from "./ReleaseNotes";
import { WhatsNewModal } from "./WhatsNew";
import { byText, click, mount, typeInto } from "../../test/render";

const theme = {
  bg: "#111", text: "#eee", cardBg: "#222", cardHover: "#333", borderColor: "#444", footerBg: "#555",
  modalOverlay: "rgba(0,0,0,0.5)", radiusLg: "18px", shadowCard: "none", accent: "#ff0000", highlight: "#0000ff", statusSafe: "#00ff00",
};

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("parseChangelog", () => {
  const cases: [string, string, ReturnType<typeof parseChangelog>][] = [
    ["sections in order, CRLF and blank lines", "✨ New\r\n- one\r\n\r\n  -two  \n🛠 Fixes & bugs\n- three",
      [{ emoji: "✨", title: "New", items: ["one", "two"] }, { emoji: "🛠", title: "Fixes & bugs", items: ["three"] }]],
    ["no heading: one untitled section", "- a\nb\n", [{ emoji: "", title: "", items: ["a", "b"] }]],
    ["an emoji alone opens a section without title", "🚀\n- go", [{ emoji: "🚀", title: "", items: ["go"] }]],
    ["with and without the dash give the same item", "🐛 Fix\n- same\nsame", [{ emoji: "🐛", title: "Fix", items: ["same", "same"] }]],
    ["an item with a non-ASCII start after a dash stays an item", "- ✨ shiny", [{ emoji: "", title: "", items: ["✨ shiny"] }]],
    ["empty text", " \n\n", []],
  ];
  for (const [name, text, want] of cases) it(name, () => expect(parseChangelog(text)).toEqual(want));

  it("colours sections by their title", () => {
    const table: [string, string][] = [
      ["Major release", "#ff0000"], ["New Features", "#8b5cf6"], ["Improvements", "#0000ff"],
      ["Bug fixes", "#00ff00"], ["FIXED", "#00ff00"], ["Debugging", "#00ff00"], ["Other", "#ff0000"], ["", "#ff0000"],
      ["Major feature fix", "#ff0000"],
    ];
    for (const [title, colour] of table) expect(changelogSectionColor(title, theme)).toBe(colour);
  });

  it("marks a search text literally and in any case", () => {
    expect(markMatches("a (b) (C)", "(")).toEqual([
      { text: "a ", hit: false }, { text: "(", hit: true }, { text: "b) ", hit: false }, { text: "(", hit: true }, { text: "C)", hit: false },
    ]);
    expect(markMatches("Fix fix", "FIX").filter((p) => p.hit).length).toBe(2);
    expect(markMatches("x", " ")).toEqual([{ text: "x", hit: false }]);
  });
});

describe("What's New", () => {
  const logs = [{ version: "106263", content: "🎉 Build\n- x" }, { version: "4.3.0", content: "✨ New\n- y" }, { version: "4.2.0", content: " \n" }];
  it("decides from the version, the last seen one and the logs", () => {
    const table: [string | null, string | null, string][] = [
      ["4.3.0", null, "show"],
      ["4.3.0", "4.2.0", "show"],
      ["4.3.0", "4.3.0", "none"],
      [null, null, "none"],
      ["4.2.0", null, "markSeen"], // blank content
      ["4.4.0", null, "markSeen"], // no log for it
      ["4.3", null, "markSeen"], // exact match only
    ];
    for (const [version, seen, kind] of table) expect(decideWhatsNew(version, seen, logs).kind).toBe(kind);
    expect(decideWhatsNew("106263", null, [{ version: "4.3.0", content: "x" }]).kind).toBe("markSeen");
  });

  it("runs the check: stores seen versions, keeps nothing on failures", async () => {
    const env = (answers: Record<string, () => Promise<unknown>>) => ({
      invoke: (n: string) => answers[n](),
      storage: localStorage,
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await whatsNewCheck(() => true, env({ "plugin:app|version": async () => "4.3.0", get_changelogs: async () => logs }))).toEqual({
      version: "4.3.0", content: "✨ New\n- y",
    });
    expect(localStorage.getItem("last_seen_changelog_version")).toBeNull();

    expect(await whatsNewCheck(() => true, env({ "plugin:app|version": async () => "9.9.9", get_changelogs: async () => logs }))).toBeNull();
    expect(localStorage.getItem("last_seen_changelog_version")).toBe("9.9.9");

    localStorage.clear();
    const failing = env({ "plugin:app|version": async () => "4.3.0", get_changelogs: () => Promise.reject("disk gone") });
    expect(await whatsNewCheck(() => true, failing)).toBeNull();
    expect(localStorage.getItem("last_seen_changelog_version")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to load release notes for this version:", "disk gone");

    const noVersion = env({ "plugin:app|version": () => Promise.reject("no"), get_changelogs: async () => logs });
    expect(await whatsNewCheck(() => true, noVersion)).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to get version", "no");

    // An answer after the root went away is dropped.
    expect(await whatsNewCheck(() => false, env({ "plugin:app|version": async () => "9.9.9", get_changelogs: async () => logs }))).toBeNull();
    expect(localStorage.getItem("last_seen_changelog_version")).toBeNull();
  });

  it("a fresh install has none of the three keys", () => {
    expect(readFreshInstall()).toBe(true);
    for (const k of ["last_seen_changelog_version", "last_active_tab", "user_email_cache"]) {
      localStorage.clear();
      localStorage.setItem(k, "x");
      expect(readFreshInstall()).toBe(false);
    }
  });

  it("draws the welcome and the update variants", async () => {
    const onClose = vi.fn();
    const fresh = await mount(<WhatsNewModal version="4.3.0" content={"🚀\n- a\n🐛 Bug fixes\n- b"} isFreshInstall isMobile={false} theme={theme} onClose={onClose} />);
    const text = fresh.container.textContent!;
    expect(text).toContain("Welcome to Lumenfold");
    expect(text).toContain("You're starting on version 4.3.0");
    expect(fresh.container.querySelectorAll(".whatsnew-section-title").length).toBe(1);
    expect(byText(fresh.container, "🐛 BUG FIXES")!.style.color).toBe("rgb(0, 255, 0)");
    await click(byText(fresh.container, "Get Started", "button"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fresh.unmount();
    const upd = await mount(<WhatsNewModal version="4.3.0" content=" " isFreshInstall={false} isMobile theme={theme} onClose={onClose} />);
    expect(upd.container.textContent).toContain("You've been updated to version 4.3.0");
    expect(upd.container.textContent).toContain("No release notes are available for this version.");
    expect(byText(upd.container, "Got It", "button")).not.toBeNull();
  });
});

describe("ReleaseNotes", () => {
  const logs = [
    { version: "4.3.0", content: "✨ New\n- calendar (beta)" },
    { version: "4.2.0", content: "🐛 Fixes\n- uploads" },
  ];
  it("opens the newest only, filters and marks, and says when nothing matches", async () => {
    const m = await mount(<ReleaseNotes logs={logs} onClose={() => {}} theme={theme} />);
    const opened = () => Array.from(m.container.querySelectorAll("pre")).map((p) => p.textContent);
    expect(opened()).toEqual(["✨ New\n- calendar (beta)"]);
    await click(byText(m.container, "Version 4.2.0", "span")!.closest("button"));
    expect(opened().length).toBe(2);
    const search = m.container.querySelector("input")!;
    await typeInto(search, "(");
    expect(m.container.querySelectorAll(".release-notes-entry").length).toBe(1);
    expect(Array.from(m.container.querySelectorAll("mark")).map((x) => x.textContent)).toEqual(["("]);
    await typeInto(search, "UPLOAD");
    expect(opened()).toEqual(["🐛 Fixes\n- uploads"]);
    await typeInto(search, "zzz");
    expect(m.container.textContent).toContain("No matching change logs found.");
    m.unmount();
    const empty = await mount(<ReleaseNotes logs={[]} onClose={() => {}} theme={theme} />);
    expect(empty.container.textContent).toContain("No change logs available.");
  });
});
