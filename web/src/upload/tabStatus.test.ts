import { describe, expect, it } from "vitest";
import { baseTheme } from "../shared/theme";
import { AMBER, GREEN, RED, connectionLook, logColour, markColour } from "./tabStatus";

const theme = baseTheme(true);

describe("the connection in the header", () => {
  it.each([
    [true, false, false, "h", GREEN],
    [true, false, true, "h", GREEN],
    [true, true, false, "Reconnecting...", AMBER],
    [false, false, true, "Reconnecting...", AMBER],
    [false, true, false, "Reconnecting...", AMBER],
    [false, false, false, "Not Connected", theme.tabInactive],
  ])("connected %s, link down %s, reconnecting %s: %j", (connected, linkDown, reconnecting, text, dot) => {
    expect(connectionLook({ connected, linkDown, reconnecting, host: "h" }, theme)).toEqual({ text, dot });
  });
});

describe("colours", () => {
  it.each([
    ["check", GREEN],
    ["no", RED],
    ["some", theme.highlight],
    ["idle", theme.tabInactive],
    ["none", AMBER],
  ] as const)("a shoot marked %s", (mark, colour) => {
    expect(markColour(mark, theme)).toBe(colour);
  });

  it.each([
    ["error", RED],
    ["success", GREEN],
    ["info", undefined],
  ] as const)("a %s log line", (type, colour) => {
    expect(logColour(type)).toBe(colour);
  });
});
