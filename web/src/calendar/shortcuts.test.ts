// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { makeFakeShell } from "../test/fakeShell";
import {
  appShortcutArgs,
  appShortcuts,
  businessCardUrl,
  LINK_SCHEME_REFUSED,
  loadCustomShortcuts,
  moveShortcut,
  newShortcutId,
  normalizeLink,
  telLink,
} from "./shortcuts";

afterEach(() => {
  delete (window as { __LUMENFOLD__?: unknown }).__LUMENFOLD__;
  window.localStorage.clear();
});

describe("custom shortcut links", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["  example.com/path?q=1  ", "https://example.com/path?q=1"],
    ["localhost:3000", "https://localhost:3000"],
    ["http://example.com", "http://example.com"],
    ["HTTPS://Example.com", "HTTPS://Example.com"],
    ["mailto:office@example.com", "mailto:office@example.com"],
    ["tel:+12145550100", "tel:+12145550100"],
  ])("%j is stored as %j", (typed, stored) => expect(normalizeLink(typed)).toEqual({ url: stored }));

  it.each(["ftp://files.example.com", "javascript:alert(1)", "file:///etc/passwd", "aloft-aircontrol://", "data:text/html,x", "tel:", "mailto://x"])(
    "%j is refused with a clear message",
    (typed) => expect(normalizeLink(typed)).toEqual({ error: LINK_SCHEME_REFUSED }),
  );

  it("ids are custom-, the time in milliseconds and six base-36 characters", () => {
    expect(newShortcutId(1700000000000, () => 0.5)).toBe("custom-1700000000000-iiiiii");
    expect(newShortcutId()).toMatch(/^custom-\d+-[0-9a-z]{6}$/);
  });

  it("reorders by dropping a row on another; a drop on itself or outside keeps the list", () => {
    const list = ["a", "b", "c", "d"].map((id) => ({ id, name: id, url: "https://" + id }));
    const ids = (l: typeof list) => l.map((s) => s.id).join("");
    expect(ids(moveShortcut(list, "a", "c"))).toBe("bcad");
    expect(ids(moveShortcut(list, "d", "b"))).toBe("adbc");
    expect(moveShortcut(list, "b", "b")).toBe(list);
    expect(moveShortcut(list, "b", null)).toBe(list);
  });

  it.each([
    ["not json", "{", []],
    ["an object", '{"id":"x"}', []],
    ["an array", '[{"id":"custom-1-abcdef","name":"MLS","url":"https://mls.example"},7]', [{ id: "custom-1-abcdef", name: "MLS", url: "https://mls.example" }]],
  ])("a stored value that is %s reads as its shortcuts", (_, raw, list) => {
    window.localStorage.setItem("custom_shortcuts", raw);
    expect(loadCustomShortcuts()).toEqual(list);
  });
});

describe("app shortcuts", () => {
  it("lists the ten apps in order with the build's addresses", () => {
    const shell = makeFakeShell();
    shell.calendarLinks = { zillowSite: "https://z.example/", vimeoSite: "https://v.example" };
    shell.galleryBaseUrl = "https://g.example";
    window.__LUMENFOLD__ = shell;
    const apps = appShortcuts();
    expect(apps.map((a) => a.name)).toEqual([
      "CubiCasa",
      "Air Control",
      "Matterport",
      "Zillow 3D Home",
      "Parcelview",
      "PVW Backend",
      "PVW Vimeo",
      "Amenities",
      "Framewright (Legacy)",
      "Lumenfold",
    ]);
    expect(new Set(apps.map((a) => a.icon)).size).toBe(10);
    const zillow = apps[3];
    expect(appShortcutArgs(zillow, true)).toEqual({ url: "com.zillow.CaptureApp://", fallbackUrl: "https://z.example/3d-home/" });
    expect(appShortcutArgs(zillow, false)).toEqual({ url: "https://z.example/3d-home/", fallbackUrl: "https://z.example/3d-home/" });
    expect(apps[6].desktopUrl).toBe("https://v.example/parcelview/videos/");
    expect(apps[4].mobileUrl).toBe("https://g.example");
  });

  it("builds the phone link and the business card address", () => {
    expect(telLink("(214) 555-0100")).toBe("tel:2145550100");
    expect(businessCardUrl("https://card.example/", { first: "Ana María", last: "" })).toBe("https://card.example/#Ana%20Mar%C3%ADa");
  });
});
