// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyUploadStatus, createUploadStatusService, readCachedUploadStatuses, type UploadStatusMap } from "./uploadStatuses";
import { installFakeAccount, removeFakeAccount, type FakeAccount, type Reply } from "../test/fakeAccount";

const FP = { id: "e1", tags: ["Floor Plan"] };
const MP = { id: "e 2", tags: ["Matterport", "Aerials"] };

describe("upload statuses", () => {
  let fake: FakeAccount;
  let map: UploadStatusMap;
  const service = (email: string | null = "ann@example.com") => createUploadStatusService({ email: () => email, update: (f) => (map = f(map)) });
  beforeEach(() => {
    localStorage.clear();
    fake = installFakeAccount();
    map = { old: { floorPlan: "yes", matterport: null } };
  });
  afterEach(() => {
    removeFakeAccount();
    vi.restoreAllMocks();
  });

  it.each([
    ["adds an answer", {}, { floorPlan: "yes", matterport: null }, { e: { floorPlan: "yes", matterport: null } }],
    ["removes an entry whose answers are both empty", { e: { floorPlan: "yes", matterport: null } }, { floorPlan: null, matterport: null }, {}],
    ["keeps the other events", { f: { floorPlan: "no", matterport: "no" } }, { floorPlan: null, matterport: undefined }, { f: { floorPlan: "no", matterport: "no" } }],
  ])("%s", (_what, m, answers, want) => {
    expect(applyUploadStatus(m as UploadStatusMap, "e", answers)).toEqual(want);
  });

  it.each([["not json"], ["[1]"], ["null"]])("reads %s from the cache as an empty map", (text) => {
    localStorage.setItem("cached_upload_statuses", text);
    expect(readCachedUploadStatuses()).toEqual({});
  });

  it("asks for the tagged events only, and the answer replaces the whole map", async () => {
    fake.reply = () => ({ json: { e1: { floorPlan: "no", matterport: null } } });
    await service().refreshFor([FP, MP, { id: "plain", tags: [] }]);
    const [req] = fake.sent("/upload-status");
    expect(req.url).toBe("http://notify.test/upload-status?user=ann%40example.com&eventIds=e1,e%202");
    expect(map).toEqual({ e1: { floorPlan: "no", matterport: null } });
  });

  it.each<[string, Reply]>([["a refusal", { status: 500, json: { error: "down" } }], ["a network failure", "network-error"]])("%s keeps the cached map", async (_w, reply) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.reply = () => reply;
    await service().refreshFor([FP]);
    expect(map).toEqual({ old: { floorPlan: "yes", matterport: null } });
  });

  it("a list without tagged events, or no e-mail, sends nothing", async () => {
    await service().refreshFor([{ id: "x", tags: ["Video"] }]);
    await service(null).refreshFor([FP]);
    expect(fake.requests).toEqual([]);
  });

  it("an answer arriving after a save of the same event does not undo the save", async () => {
    let answer!: (r: Reply) => void;
    fake.reply = (r) => (r.method === "GET" ? new Promise<Reply>((res) => (answer = res)) : { status: 200, json: {} });
    const s = service();
    const query = s.refreshFor([FP]);
    await s.saveUploadStatus("e1", { floorPlan: "yes", matterport: "no" });
    expect(JSON.parse(fake.sent("/upload-status")[1].body)).toEqual({ calendarId: "ann@example.com", eventId: "e1", floorPlan: "yes", matterport: "no" });
    answer({ json: { e1: { floorPlan: "no", matterport: null } } });
    await query;
    expect(map.e1).toEqual({ floorPlan: "yes", matterport: "no" });
  });

  it("a refused save throws with the status and changes nothing; without an e-mail it is not sent", async () => {
    fake.reply = () => ({ status: 503, json: { error: "busy" } });
    await expect(service().saveUploadStatus("e1", { floorPlan: "yes", matterport: null })).rejects.toThrow("Server responded 503");
    await expect(service(null).saveUploadStatus("e1", { floorPlan: "yes", matterport: null })).rejects.toThrow("Not signed in");
    expect(fake.requests).toHaveLength(1);
    expect(map).toEqual({ old: { floorPlan: "yes", matterport: null } });
  });
});
