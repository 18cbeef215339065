// @vitest-environment jsdom
import { afterEach, expect, it, vi } from "vitest";
import { chooserView, GalleryProbes, type GalleryProbe } from "./galleryProbe";
import { addressSlug, companyGalleryUrl, directGuestLink, googleMapsUrl, splitPhones } from "./links";
import { runSafetyPass, safetyKey, SAFETY_SPACING_MS, type SafetyScores } from "./safetyScores";

afterEach(() => {
  vi.useRealTimers();
  delete window.__LUMENFOLD__;
});

const OWES = "<b>PHOTOG ONLY</b><br><br>Images shot: <br><br>FO notes: <br>_____";
const DONE = "<b>PHOTOG ONLY</b><br><br>Images shot: 30<br><br>Total raw files: 90<br><br>Reviewed on site: Yes<br><br>Completion time: 4:30 PM<br><br>FO notes: ok<br><br>Processing instructions: <b>*ProcReq none</b><br>*<br>_____";

it("looks up one shoot at a time, 350 ms between an answer and the next ask, and keeps what it learnt", async () => {
  vi.useFakeTimers();
  const asked: { address: string; at: number }[] = [];
  let scores: SafetyScores = { [safetyKey({ id: "old", location: "9 Elm" })]: "loading" };
  const events = [
    { id: "a", location: "1 Main St", description: OWES },
    { id: "done", location: "2 Main St", description: DONE },
    { id: "b", location: "3 Main St", description: OWES },
    { id: "nowhere", location: "", description: OWES },
    { id: "c", location: "5 Main St", description: OWES },
  ];
  const tiers: Record<string, Promise<{ tier: string }>> = {
    "1 Main St": Promise.resolve({ tier: "green" }),
    "3 Main St": Promise.reject("Failed to reach the census geocoder"),
    "5 Main St": Promise.resolve({ tier: "unknown" }),
  };
  tiers["3 Main St"].catch(() => {});
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const pass = runSafetyPass(events, {
    lookup: (address) => {
      asked.push({ address, at: Date.now() });
      return tiers[address];
    },
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
    current: () => true,
    get: () => scores,
    set: (s) => (scores = s),
  });
  await vi.runAllTimersAsync();
  await pass;
  expect(asked.map((a) => a.address)).toEqual(["1 Main St", "3 Main St", "5 Main St"]);
  expect(asked[1].at - asked[0].at).toBe(SAFETY_SPACING_MS);
  expect(asked[2].at - asked[1].at).toBe(SAFETY_SPACING_MS);
  expect(scores).toEqual({ [safetyKey(events[0])]: "green", [safetyKey(events[2])]: "error", [safetyKey(events[4])]: "unknown" });
  expect(warn.mock.calls[0][0]).toBe("Safety API dropped request for 3 Main St:");

  // A second pass asks again only for the failed one, and for a shoot whose address changed.
  asked.length = 0;
  tiers["3 Main St"] = Promise.resolve({ tier: "red" });
  const moved = [...events.slice(0, 4), { ...events[4], location: "7  main st" }];
  const again = runSafetyPass(moved, {
    lookup: (address) => (asked.push({ address, at: Date.now() }), tiers[address] ?? Promise.resolve({ tier: "yellow" })),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)), current: () => true, get: () => scores, set: (s) => (scores = s),
  });
  await vi.runAllTimersAsync();
  await again;
  expect(asked.map((a) => a.address)).toEqual(["3 Main St", "7  main st"]);
  expect(scores[safetyKey({ id: "c", location: "7 Main St" })]).toBe("yellow");
  warn.mockRestore();
});

it("a newer pass ends the one before it without keeping its answer", async () => {
  let live = true;
  let scores: SafetyScores = {};
  let answer!: (v: { tier: string }) => void;
  const pass = runSafetyPass([{ id: "a", location: "1 Main", description: OWES }, { id: "b", location: "2 Main", description: OWES }], {
    lookup: () => new Promise((r) => (answer = r)),
    wait: async () => {}, current: () => live, get: () => scores, set: (s) => (scores = s),
  });
  await Promise.resolve();
  live = false;
  answer({ tier: "green" });
  await pass;
  expect(Object.values(scores)).toEqual(["loading"]);
});

function hit(n: number, deliveredOn: string | null = null) {
  return { url: `https://g.test/dashboard/guest/5-elm-st-${n}`, suffix: n, galleryId: n, address: n === 1 ? null : "5 Elm St, Dallas", deliveredOn };
}

it("five hits with a date on the third read Shoot 5, Shoot 4, the date, Shoot 2, Shoot 1", () => {
  const probe: GalleryProbe = { baseUrl: "https://g.test/dashboard/guest/5-elm-st", errored: false, hits: [hit(5), hit(4), hit(3, "2025-03-07"), hit(2), hit(1)] };
  const v = chooserView(probe);
  expect(v.title).toBe("Which gallery?");
  expect(v.text).toBe("5 Elm St, Dallas has been photographed 5 times.");
  expect(v.buttons.map((b) => [b.label, b.delivered, b.mostRecent])).toEqual([
    ["Shoot 5", false, true], ["Shoot 4", false, false], [new Date(2025, 2, 7).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" }), true, false],
    ["Shoot 2", false, false], ["Shoot 1", false, false],
  ]);
  expect(v.buttons[2].label).toMatch(/Mar 7, 2025|7 Mar 2025/);

  expect(chooserView({ baseUrl: "https://g.test/x", hits: [], errored: true })).toMatchObject({ title: "Couldn't check galleries", anywayUrl: "https://g.test/x" });
  expect(chooserView({ baseUrl: "https://g.test/x", hits: [], errored: false }).title).toBe("No galleries detected");
  expect(chooserView({ baseUrl: "", hits: [{ ...hit(2), address: null }, { ...hit(1), address: null }], errored: false }).text).toBe("This property has been photographed 2 times.");
});

it("shares a probe in flight and keeps only answers that reached the service", async () => {
  let calls = 0;
  let errored = true;
  const probes = new GalleryProbes(async (address) => (calls++, { baseUrl: address, hits: [], errored }));
  const [a, b] = await Promise.all([probes.probe("5 Elm"), probes.probe("5 Elm")]);
  expect(a).toBe(b);
  expect(calls).toBe(1);
  expect(probes.has("5 Elm")).toBe(false);
  errored = false;
  await probes.probe("5 Elm");
  await probes.probe("5 Elm");
  expect(calls).toBe(2);
  expect(probes.has("5 Elm")).toBe(true);
});

it("builds the guest, company, maps and phone addresses", () => {
  expect(directGuestLink("123 Main St.", "https://g.test/")).toBe("https://g.test/dashboard/guest/123-main-st");
  expect(directGuestLink("  ", "https://g.test")).toBe("");
  expect(addressSlug("O'Neil's  Farm -- Rd #4")).toBe("oneils-farm-rd-4");
  window.__LUMENFOLD__ = { galleryBackOfficeUrl: "https://office.test/", googleMapsUrl: "https://maps.test/search/" } as never;
  expect(companyGalleryUrl("Acme & Sons Realty")).toBe(
    "https://office.test/gallery/index?GallerySearch%5Bid%5D=&GallerySearch%5Bclient%5D=&GallerySearch%5BgalleryAuthor%5D=" +
      "&GallerySearch%5Bgroup%5D=Acme+%26+Sons+Realty&GallerySearch%5Baddress%5D=&GallerySearch%5BdateCreated%5D=&page=1",
  );
  expect(googleMapsUrl("5 Elm St, Dallas")).toBe("https://maps.test/search/?api=1&query=5%20Elm%20St%2C%20Dallas");
  const phones = splitPhones("Call (214) 555-0100 or +1 972.555.0199, gate 55501, not 123-555-0100")
    .filter((p) => "phone" in p).map((p) => (p as { phone: string }).phone);
  expect(phones).toEqual(["(214) 555-0100", "+1 972.555.0199"]);
});
