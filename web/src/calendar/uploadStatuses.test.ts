// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { applyUploadStatus, createUploadStatusService, readCachedUploadStatuses, type UploadStatusMap } from "./uploadStatuses";

describe("upload statuses", () => {
  it.each([
    ["adds an answer", {}, { floorPlan: true, matterport: null }, { e: { floorPlan: true, matterport: null } }],
    ["removes an entry whose answers are both empty", { e: { floorPlan: true, matterport: null } }, { floorPlan: null, matterport: null }, {}],
    ["keeps the other events", { f: { floorPlan: false, matterport: false } }, { floorPlan: null, matterport: undefined }, { f: { floorPlan: false, matterport: false } }],
  ])("%s", (_what, map, answers, want) => {
    expect(applyUploadStatus(map as UploadStatusMap, "e", answers)).toEqual(want);
  });

  it.each([["not json"], ["[1]"], ["null"]])("reads %s from the cache as an empty map", (text) => {
    localStorage.setItem("cached_upload_statuses", text);
    expect(readCachedUploadStatuses()).toEqual({});
  });

  it("refuses to save without a cached e-mail and changes nothing", async () => {
    let map: UploadStatusMap = {};
    const s = createUploadStatusService({ email: () => null, update: (f) => (map = f(map)) });
    await expect(s.saveUploadStatus("e", { floorPlan: true, matterport: null })).rejects.toThrow("Not signed in");
    expect(map).toEqual({});
  });
});
