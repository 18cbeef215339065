// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { byText, click, mount, settle, typeInto } from "../test/render";
import { installFakeAccount, removeFakeAccount, type FakeAccount } from "../test/fakeAccount";
import { shootEvent } from "../test/shootEvents";
import { baseTheme } from "../shared/theme";
import { EMAIL_KEY } from "../shared/notifyService";
import type { CalendarEvent } from "../shared/calendarEvent";
import { buildCalendarTheme, emptyCalendarColors } from "./calendarTheme";
import CalendarTab, { type CalendarTabProps } from "./CalendarTab";
import { SEEN_SCHEDULE_KEY } from "./animationSchedule";
import { FIRST_SLICE, SLICE } from "./cardSlices";
import { readableText } from "./descriptionHtml";
import { textBlocks } from "../shared/longText";

const theme = buildCalendarTheme(baseTheme(true), true, false, emptyCalendarColors);

// An empty photographer section, as a booking arrives.
const EMPTY_SECTION =
  "<b>PHOTOG ONLY</b><br><br>Images shot: <br><br>Aerial Images: <br><br>Total raw files: <br><br>Reviewed on site: <br><br>" +
  "Completion time: <br><br>FO notes: <br><br>Processing instructions: <b>*ProcReq </b><br>*<br>_____";
const BOOKING = "Services: Full Shoot: 25<br>Aerial Photos: 5 %<br>Phone: 214-555-0100<br>Sq Ft: 2400<br>" + EMPTY_SECTION +
  "<br>Client Profile:<br>Name: Jane Roe<br>Company: Acme Realty";
const COMPLETE =
  "<b>PHOTOG ONLY</b><br><br>Images shot: 30<br><br>Total raw files: 90<br><br>Reviewed on site: Yes<br><br>Completion time: 4:30 PM<br><br>" +
  "FO notes: none<br><br>Processing instructions: <b>*ProcReq std</b><br>*<br>_____";

let fake: FakeAccount;
let order: string[];

beforeEach(() => {
  localStorage.clear();
  // every shown day counts as seen, so cards draw settled
  localStorage.setItem(SEEN_SCHEDULE_KEY, JSON.stringify({}));
  localStorage.setItem(EMAIL_KEY, "pat@example.com");
  fake = installFakeAccount();
  order = [];
  fake.handlers.set("open_app_url", () => null);
  fake.handlers.set("calculate_safety_tier", () => ({ tier: "green" }));
  fake.handlers.set("probe_galleries", () => ({ baseUrl: "https://g.test/x", hits: [], errored: false }));
  fake.handlers.set("update_event_description", () => (order.push("description"), null));
  fake.reply = (r) => {
    if (r.path === "/media-upload/override") {
      order.push("media");
      return { json: { eventId: JSON.parse(r.body).eventId, imageCount: 0, override: "yes", overrideSource: "manual" } };
    }
    return { json: {} };
  };
  vi.stubGlobal("IntersectionObserver", class { observe() {} unobserve() {} disconnect() {} });
});

afterEach(() => {
  removeFakeAccount();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function props(events: CalendarEvent[], over: Partial<CalendarTabProps> = {}): CalendarTabProps {
  return {
    theme, tokenExists: true, calEvents: events, calLoading: false, currentWeekStart: new Date(2025, 3, 7), calendarView: "Week",
    getToday: () => "2025-04-09", uploadStatuses: {}, setSelectedEvent: () => {}, fetchCalendar: async () => {},
    saveUploadStatus: async () => void order.push("answers"),
    defaultReviewed: "Yes", defaultFONotes: "No Notes", defaultProcessing: "", defaultShowInstructions: true, defaultShowClientSpecific: true,
    ...over,
  };
}

const card = (root: ParentNode, id: string) => root.querySelector(`.shoot-card[data-event-id="${id}"]`) as HTMLElement | null;

async function choose(el: Element | null, value: string) {
  if (!el) throw new Error("no select");
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

it("shows only shoots, with their tags, stripes and buttons, and today's card", async () => {
  const events = [
    shootEvent({ id: "owes", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING, tags: ["Aerials", "Floor Plan"] }),
    shootEvent({ id: "house", date: "2025-04-08", summary: "Open House 5 Elm", description: BOOKING }),
    shootEvent({ id: "slot", date: "2025-04-08", summary: "UNAVAILABLE" }),
    shootEvent({ id: "done", date: "2025-04-09", summary: "Done shoot", description: COMPLETE, tags: ["Floor Plan", "Twilight"] }),
    shootEvent({ id: "hold", date: "2025-04-10", summary: "Hold - 9 Oak", description: COMPLETE }),
    shootEvent({ id: "later", date: "2025-04-10", time: "1:00pm", summary: "Partly", description: BOOKING.replace("Images shot: ", "Images shot: 30") }),
  ];
  const m = await mount(<CalendarTab {...props(events, { uploadStatuses: { done: { floorPlan: "no", matterport: null } } })} />);
  const c = m.container;
  expect(c.querySelectorAll(".day-card")).toHaveLength(7);
  expect(c.querySelector("#today-card")?.getAttribute("data-date")).toBe("2025-04-09");
  expect(byText(c.querySelector("#today-card")!, "TODAY")).not.toBeNull();
  expect(card(c, "house")).not.toBeNull();
  expect(card(c, "slot")).toBeNull();

  const owes = card(c, "owes")!;
  expect(owes.getAttribute("data-stripe")).toBe("calStripeMissing");
  expect(byText(owes, "Do Notes", "button")).not.toBeNull();
  expect(Array.from(owes.querySelectorAll(".service-tag-pill")).map((p) => [p.textContent?.trim(), p.getAttribute("data-tag-token")])).toEqual([
    ["Aerials", "calTagAerials"], ["Floor Plan", "calTagFloorPlan"],
  ]);
  // a declined Floor Plan turns complete notes into missing ones
  expect(card(c, "done")!.getAttribute("data-stripe")).toBe("calStripePartial");
  expect(byText(card(c, "done")!, "Missing Notes", "button")).not.toBeNull();
  expect(card(c, "hold")!.getAttribute("data-stripe")).toBe("calStripeHold");
  expect(card(c, "hold")!.querySelector(".card-action")).toBeNull();
  expect(card(c, "later")!.getAttribute("data-notes-state")).toBe("partial");
  expect(c.querySelectorAll(".day-placeholder")).toHaveLength(4);

  // offline: nothing asks for notes, and only holds keep their own stripe
  await act(async () => m.root.render(<CalendarTab {...props(events, { isOfflineMode: true })} />));
  expect(c.querySelectorAll(".card-action")).toHaveLength(0);
  expect(card(c, "owes")!.getAttribute("data-stripe")).toBe("calStripeDone");
  expect(card(c, "hold")!.getAttribute("data-stripe")).toBe("calStripeHold");
  m.unmount();
});

it("a booking titled like a slot is a card, a declined one is left out, and titles read as Google shows them", async () => {
  const long = "Open for inspection - 12 Bay St ".repeat(40);
  const events = [
    shootEvent({ id: "inspection", date: "2025-04-08", summary: "Open for inspection - 12 Bay St", description: BOOKING, location: "12 Bay St", guests: 1 }),
    shootEvent({ id: "guest", date: "2025-04-08", summary: "Unavailable", location: "", description: "", guests: 2 }),
    shootEvent({ id: "declined", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING, declined: true }),
    shootEvent({ id: "untitled", date: "2025-04-09", summary: "  ", description: BOOKING }),
    shootEvent({ id: "long", date: "2025-04-09", summary: long, description: BOOKING }),
  ];
  const m = await mount(<CalendarTab {...props(events)} />);
  const c = m.container;
  expect(card(c, "inspection")).not.toBeNull();
  expect(card(c, "guest")).not.toBeNull();
  expect(card(c, "declined")).toBeNull();
  expect(card(c, "untitled")!.querySelector(".card-title")!.textContent).toBe("(No title)");
  const cut = card(c, "long")!.querySelector(".card-title")!.textContent!.replace(/\u200b/g, "");
  expect(cut.length).toBe(1001);
  expect(cut.endsWith("\u2026")).toBe(true);
  m.unmount();
});

it("draws a new card in full and no placeholder beside it while its entry waits for the view", async () => {
  // The day was seen empty, so both shoots are new; the stubbed observer never reports them.
  vi.useFakeTimers({ now: new Date(2025, 3, 9, 10), toFake: ["Date"] });
  localStorage.setItem(SEEN_SCHEDULE_KEY, JSON.stringify({ "2025-04-08": [] }));
  const events = [
    shootEvent({ id: "n1", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING }),
    shootEvent({ id: "n2", date: "2025-04-08", time: "1:00pm", summary: "Sam Poe - Photos", description: BOOKING }),
  ];
  const m = await mount(<CalendarTab {...props(events)} />);
  const day = m.container.querySelector('.day-card[data-date="2025-04-08"]')!;
  const slots = Array.from(day.querySelectorAll(".card-slot"));
  expect(slots.map((s) => s.getAttribute("data-phase"))).toEqual(["pending-enter", "pending-enter"]);
  for (const slot of slots) {
    expect((slot as HTMLElement).style.gridTemplateRows).toBe("1fr");
    expect((slot.querySelector(".shoot-card") as HTMLElement).style.opacity).toBe("");
  }
  expect(day.querySelector(".day-placeholder")).toBeNull();
  m.unmount();
});

it("opens the event window with its rows and renders the full description inert", async () => {
  const hostile = BOOKING + '<br><b>Bold gate</b> <img src=x onerror="window.pwned=1"><script>window.pwned=2</script>' +
    '<a href="javascript:window.pwned=3">js</a><div style="position:fixed;inset:0">cover</div><a href="https://tour.test/1">tour</a>';
  const selected: unknown[] = [];
  const ev = shootEvent({ id: "w", date: "2025-04-08", summary: "Jane Roe - Photos", description: hostile, endTime: "11:00am" });
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  const m = await mount(<CalendarTab {...props([ev], { setSelectedEvent: (e) => selected.push(e) })} />);
  await click(card(m.container, "w"));
  const overlay = document.querySelector(".event-window") as HTMLElement;
  expect(overlay.getAttribute("data-modal-state")).toBe("entering");
  expect(JSON.parse(localStorage.getItem("calendar_selected_event")!).id).toBe("w");
  expect((selected[0] as { id: string }).id).toBe("w");
  expect(log.mock.calls.some((c) => c[0] === "[cal-modal] open" && c[1] === "w")).toBe(true);
  // jsdom names the event with the older prefix React then listens for
  const ended = "AnimationEvent" in window ? "animationend" : "webkitAnimationEnd";
  await act(async () => overlay.dispatchEvent(new Event(ended, { bubbles: true })));
  expect(overlay.getAttribute("data-modal-state")).toBe("open");

  expect(overlay.querySelector(".window-when")?.textContent).toBe("2025-04-08 @ 9:00am - 11:00am");
  expect(overlay.querySelector('[data-row="phone"] a')?.getAttribute("href")).toBe("tel:2145550100");
  expect(overlay.querySelector('[data-row="sqft"]')?.textContent).toBe("2400 Sq Ft");
  expect(overlay.querySelector('[title="Copy Address"]')).not.toBeNull();

  await click(byText(overlay, "▶ Show Full Google Event", "button"));
  const full = overlay.querySelector(".full-description")!;
  expect(full.querySelectorAll("script, img")).toHaveLength(0);
  expect(full.querySelector("[style], [onerror]")).toBeNull();
  expect(Array.from(full.querySelectorAll("a[href]")).map((a) => a.getAttribute("href"))).toEqual(["https://tour.test/1"]);
  expect(byText(full, "Bold gate", "b")).not.toBeNull();
  await click(byText(full, "tour", "a"));
  expect(fake.named("open_app_url")).toEqual([{ url: "https://tour.test/1", fallbackUrl: "" }]);

  // the company link searches the back office through the same opener
  await click(byText(overlay, "Acme Realty", "a"));
  expect(String(fake.named("open_app_url")[1].url)).toContain("GallerySearch%5Bgroup%5D=Acme+Realty");

  vi.useFakeTimers();
  await click(overlay.querySelector('[title="Close"]'));
  expect(overlay.getAttribute("data-modal-state")).toBe("closing");
  expect(localStorage.getItem("calendar_selected_event")).toBeNull();
  expect(selected.at(-1)).toBeNull();
  await act(async () => void vi.advanceTimersByTime(400));
  expect(document.querySelector(".event-window")).toBeNull();
  expect(log.mock.calls.some((c) => c[0] === "[cal-modal] close finished via" && c[1] === "fallback")).toBe(true);
  m.unmount();
});

// A view that draws no frames never reports a fade's end: the window opens and closes all the same.
it.each<[string, () => void, number]>([
  ["after the fade's time", () => {}, 400],
  ["at once where the overlay plays no fade", () => void (HTMLElement.prototype.getAnimations = () => []), 0],
  ["at once on a hidden page", () => void vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden"), 0],
])("the event window opens and closes without its fade's end: %s", async (_name, arrange, ms) => {
  vi.useFakeTimers();
  arrange();
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  try {
    const m = await mount(<CalendarTab {...props([shootEvent({ id: "w", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING })])} />);
    const state = () => document.querySelector(".event-window")?.getAttribute("data-modal-state") ?? null;
    const wait = async (t: number) => act(async () => void vi.advanceTimersByTime(t));
    await click(card(m.container, "w"));
    if (ms) {
      await wait(ms - 1);
      expect(state()).toBe("entering");
    }
    await wait(1);
    expect(state()).toBe("open");
    await click(document.querySelector('.event-window [title="Close"]'));
    if (ms) {
      await wait(ms - 1);
      expect(state()).toBe("closing");
    }
    await wait(1);
    expect(state()).toBeNull();
    expect(log.mock.calls.filter((c) => c[0] === "[cal-modal] close finished via").map((c) => c[1])).toEqual(["fallback"]);
    m.unmount();
  } finally {
    delete (HTMLElement.prototype as { getAnimations?: unknown }).getAnimations;
  }
});

it("a description of megabytes shows its start as HTML and the whole only as plain text, its markup removed", async () => {
  const long = BOOKING + "<b>start</b>" + "z".repeat(2_000_000) + "<br>end &amp; more<script>window.pwned=1</script>";
  const ev = shootEvent({ id: "big", date: "2025-04-08", summary: "Jane Roe - Photos", description: long });
  vi.spyOn(console, "log").mockImplementation(() => {});
  const m = await mount(<CalendarTab {...props([ev])} />);
  await click(card(m.container, "big"));
  const overlay = document.querySelector(".event-window") as HTMLElement;
  await click(byText(overlay, "▶ Show Full Google Event", "button"));
  const full = overlay.querySelector(".full-description")!;
  expect(byText(full, "start", "b")).not.toBeNull();
  expect(full.textContent!.length).toBeLessThanOrEqual(100_000);
  expect(overlay.textContent).toContain("Showing the first 100,000 of " + long.length.toLocaleString("en-US") + " characters.");
  await click(overlay.querySelector(".show-all-text"));
  const whole = overlay.querySelector(".full-text")!;
  // drawn a few blocks at a time
  const blocks = textBlocks(readableText(long)).length;
  for (let i = 0; i < 2_000 && whole.childElementCount < blocks; i++) await settle(5);
  expect(whole.textContent).toBe(readableText(long));
  expect(whole.textContent!.endsWith("z\nend & more")).toBe(true);
  expect(whole.textContent).not.toMatch(/<\/?[a-z]+>/);
  expect(whole.querySelector("b, script")).toBeNull();
  expect(overlay.querySelector(".full-description")).toBeNull();
  m.unmount();
});

it("Auto Fill fills only empty fields, and Save writes the notes, then the answers, then the media answer", async () => {
  const ev = shootEvent({ id: "n", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING, tags: ["Floor Plan"], endTime: "5:00pm" });
  const fetches: boolean[] = [];
  const m = await mount(<CalendarTab {...props([ev], { fetchCalendar: async (silent) => void fetches.push(silent === true) })} />);
  await click(byText(card(m.container, "n")!, "Do Notes", "button"));
  const editor = document.querySelector(".notes-editor") as HTMLElement;
  expect(document.querySelector(".event-window")).toBeNull();
  expect(localStorage.getItem("calendar_is_editing")).toBe("true");
  expect(editor.querySelector('[data-field="amenities"]')).toBeNull();
  expect(editor.querySelector('[data-section="Home Measurement"]')).toBeNull();
  // the sections' lone text boxes are named by their section
  const names = ["foNotes", "processingInstructions"].map((k) => editor.querySelector(`[data-field="${k}"]`)?.getAttribute("aria-label"));
  expect(names).toEqual(["FO Notes", "Processing Instructions"]);

  await typeInto(editor.querySelector('[data-field="totalRaw"]'), "77");
  await click(editor.querySelector('[title="Auto Fill known fields"]'));
  const value = (k: string) => (editor.querySelector(`[data-field="${k}"]`) as HTMLInputElement).value;
  expect([value("imagesShot"), value("totalRaw"), value("aerialImages")]).toEqual(["30", "77", "5"]);
  expect([value("reviewed"), value("completionTime"), value("foNotes")]).toEqual(["Yes", "16:30", "No Notes"]);
  expect(JSON.parse(localStorage.getItem("calendar_edit_form")!).imagesShot).toBe("30");

  await choose(editor.querySelector('[data-question="floorPlan"]'), "yes");
  await choose(editor.querySelector('[data-question="media"]'), "yes");
  expect(editor.querySelector(".media-hint")?.textContent).toBe("Applies when you press Save.");
  await click(editor.querySelector(".notes-save"));
  await settle();

  expect(order).toEqual(["description", "answers", "media"]);
  const written = String(fake.named("update_event_description")[0].newDescription);
  expect(written).toContain("Images shot: 30<br><br>Aerial Images: 5<br><br>Total raw files: 77<br><br>Reviewed on site: Yes<br><br>Completion time: 4:30 PM");
  expect(written.startsWith("Services: Full Shoot: 25")).toBe(true);
  expect(fetches).toEqual([true]);
  expect(document.querySelector(".notes-editor")).toBeNull();
  const shown = document.querySelector(".event-window");
  expect(shown).not.toBeNull();
  expect(JSON.parse(localStorage.getItem("calendar_selected_event")!).description).toBe(written);
  m.unmount();
});

it("a failed answer keeps the editor open with the step's own message", async () => {
  const ev = shootEvent({ id: "f", date: "2025-04-08", description: BOOKING, tags: ["Floor Plan"] });
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  const m = await mount(<CalendarTab {...props([ev], { saveUploadStatus: async () => { throw new Error("Server responded 500"); } })} />);
  await click(byText(card(m.container, "f")!, "Do Notes", "button"));
  const editor = document.querySelector(".notes-editor") as HTMLElement;
  await choose(editor.querySelector('[data-question="floorPlan"]'), "no");
  await click(editor.querySelector(".notes-save"));
  await settle();
  expect(alert).toHaveBeenCalledWith(
    "Your notes were saved, but the Floor Plan / Matterport answer couldn't be saved. Check your connection and press Save again.",
  );
  expect(document.querySelector(".notes-editor")).not.toBeNull();
  expect(byText(editor, "Save", "button")).not.toBeNull();

  // a failed description write stops before any answer
  fake.handlers.set("update_event_description", () => Promise.reject("Bad Request: {}"));
  await click(editor.querySelector(".notes-save"));
  await settle();
  expect(alert).toHaveBeenLastCalledWith("Failed to save notes. Please check console.");
  m.unmount();
});

it("searches 500 ms after the last keystroke and falls back to the loaded events", async () => {
  vi.useFakeTimers();
  const events = [shootEvent({ id: "s1", summary: "Open slot", date: "2025-04-08" }), shootEvent({ id: "s2", summary: "Elm shoot", location: "5 Elm St", date: "2025-04-09" })];
  fake.handlers.set("search_calendar_events", () => [{ ...events[1], id: "far", date: "2025-06-01" }]);
  const m = await mount(<CalendarTab {...props(events)} />);
  const box = m.container.querySelector('input[placeholder="Search calendar..."]')!;
  await act(async () => (box as HTMLInputElement).focus());
  await typeInto(box, "el");
  await act(async () => void vi.advanceTimersByTime(300));
  await typeInto(box, "elm");
  await act(async () => void vi.advanceTimersByTime(499));
  expect(fake.named("search_calendar_events")).toEqual([]);
  await act(async () => void vi.advanceTimersByTime(1));
  await act(async () => {});
  expect(fake.named("search_calendar_events")).toEqual([{ query: "elm" }]);
  const results = () => Array.from(m.container.querySelectorAll(".calendar-search-result")).map((r) => r.textContent);
  expect(results()).toEqual(["Elm shoot2025-06-01 @ 9:00am5 Elm St"]);

  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  fake.handlers.set("search_calendar_events", () => Promise.reject("network down"));
  await typeInto(box, "OPEN");
  await act(async () => void vi.advanceTimersByTime(500));
  await act(async () => {});
  expect(warn.mock.calls[0][0]).toBe("Backend search failed. Falling back to local week search.");
  expect(results()).toEqual(["Open slot2025-04-08 @ 9:00am"]);
  await click(m.container.querySelector(".calendar-search-result"));
  expect(document.querySelector(".event-window .window-title")?.textContent).toBe("Open slot");
  m.unmount();
});

it("shows a safety dot on cards that owe notes once their lookup answers", async () => {
  const ev = shootEvent({ id: "d", date: "2025-04-08", description: BOOKING });
  const m = await mount(<CalendarTab {...props([ev, shootEvent({ id: "ok", date: "2025-04-08", description: COMPLETE })])} />);
  await settle(10);
  expect(fake.named("calculate_safety_tier")).toEqual([{ address: ev.location }]);
  expect(card(m.container, "d")!.querySelector(".safety-dot")?.getAttribute("data-score")).toBe("green");
  expect(card(m.container, "ok")!.querySelector(".safety-dot")).toBeNull();
  await click(card(m.container, "d")!.querySelector('[title="What does this color mean?"]'));
  const matrix = document.querySelector(".safety-matrix")!;
  expect(byText(matrix, "Yellow (Transitional Area)")).not.toBeNull();
  await click(matrix.querySelector('[title="View Disclaimer"]'));
  expect(matrix.textContent).toContain("This tool calculates risk algorithmically using historical census data.");
  m.unmount();
});

it("a failed listing says so with a retry and never calls an unloaded day free", async () => {
  const events = [shootEvent({ id: "owes", date: "2025-04-08", summary: "Jane Roe - Photos", description: BOOKING })];
  const retry = vi.fn();
  const loaded = { start: "2025-04-06", end: "2025-04-12" };
  const m = await mount(<CalendarTab {...props(events, { listing: { failed: true, loaded }, onRetryConnection: retry })} />);
  const c = m.container;
  // the loaded week still shows, with its free days
  expect(c.querySelector(".offline-banner")?.textContent).toContain("Couldn't reach Google Calendar — showing the last week loaded");
  expect(c.querySelectorAll(".day-placeholder")).toHaveLength(6);
  await click(c.querySelector('button[title="Retry connection"]'));
  expect(retry).toHaveBeenCalledTimes(1);

  // moved on to a week that never loaded: no day reads as free
  await act(async () => m.root.render(<CalendarTab {...props(events, { currentWeekStart: new Date(2025, 3, 14), listing: { failed: true, loaded }, onRetryConnection: retry })} />));
  expect(c.querySelector(".offline-banner")?.textContent).toContain("this week isn't loaded");
  expect(byText(c, "No shoots scheduled")).toBeNull();
  // the cache's list, whose range is unknown, is not taken for the shown week either
  await act(async () => m.root.render(<CalendarTab {...props(events, { listing: { failed: true, loaded: null } })} />));
  expect(c.querySelectorAll(".day-placeholder")).toHaveLength(0);

  // a listing that lands clears it all
  await act(async () => m.root.render(<CalendarTab {...props([], { currentWeekStart: new Date(2025, 3, 14), listing: { failed: false, loaded: { start: "2025-04-13", end: "2025-04-19" } } })} />));
  expect(c.querySelector(".offline-banner")).toBeNull();
  expect(c.querySelectorAll(".day-placeholder")).toHaveLength(7);
  m.unmount();
});

it("the signed-out card asks to connect, or to sign in again after an expiry", async () => {
  const login = vi.fn();
  const m = await mount(<CalendarTab {...props([], { tokenExists: false, loginToGoogle: login })} />);
  expect(byText(m.container, "Connect Your Calendar")).not.toBeNull();
  await click(byText(m.container, "Sign in with Google", "button"));
  expect(login).toHaveBeenCalledTimes(1);
  await act(async () => m.root.render(<CalendarTab {...props([], { tokenExists: false, sessionExpired: true, authenticating: true })} />));
  expect(byText(m.container, "Session Expired")).not.toBeNull();
  expect((byText(m.container, "Authorizing...", "button") as HTMLButtonElement).disabled).toBe(true);
  m.unmount();
});

it("the Gallery button offers a choice of several hits, opens a single one at once, and falls back to the guest link when the probe is refused", async () => {
  const ev = shootEvent({ id: "g", date: "2025-04-08", location: "5 Elm St", description: BOOKING });
  const hits = [5, 4, 3, 2, 1].map((n) => ({ url: `https://g.test/dashboard/guest/5-elm-st-${n}`, address: "5 Elm St", deliveredOn: n === 3 ? "2025-03-07" : null }));
  fake.handlers.set("probe_galleries", () => ({ baseUrl: "https://g.test/dashboard/guest/5-elm-st", hits, errored: false }));
  const m = await mount(<CalendarTab {...props([ev])} />);
  await click(card(m.container, "g"));
  await settle();
  // the selection's prefetch and the press share one probe
  await click(document.querySelector(".gallery-btn"));
  await settle();
  expect(fake.named("probe_galleries")).toEqual([{ address: "5 Elm St" }]);
  const chooser = document.querySelector(".gallery-chooser")!;
  expect(chooser.querySelector("h3")?.textContent).toBe("Which gallery?");
  const labels = Array.from(chooser.querySelectorAll(".gallery-choice-label")).map((l) => l.textContent);
  expect(labels[0]).toBe("Shoot 5");
  expect(labels.filter((_, i) => i !== 2)).toEqual(["Shoot 5", "Shoot 4", "Shoot 2", "Shoot 1"]);
  expect(labels[2]).toMatch(/2025/);
  expect(chooser.querySelectorAll(".gallery-most-recent")).toHaveLength(1);
  await click(chooser.querySelectorAll(".gallery-choice")[1]);
  expect(document.querySelector(".gallery-chooser")).toBeNull();
  expect(fake.named("open_app_url").at(-1)).toEqual({ url: hits[1].url, fallbackUrl: "" });
  m.unmount();

  // one hit opens at once, without the chooser
  fake.handlers.set("probe_galleries", () => ({ baseUrl: "https://g.test/b", hits: [hits[0]], errored: false }));
  const one = await mount(<CalendarTab {...props([{ ...ev, location: "9 Birch Ln" }])} />);
  await click(card(one.container, "g"));
  await click(document.querySelector(".gallery-btn"));
  await settle();
  expect(document.querySelector(".gallery-chooser")).toBeNull();
  expect(fake.named("open_app_url").at(-1)).toEqual({ url: hits[0].url, fallbackUrl: "" });
  one.unmount();

  // a refused probe opens the direct guest link instead
  window.__LUMENFOLD__ = { ...window.__LUMENFOLD__!, galleryBaseUrl: "https://g.test" };
  fake.handlers.set("probe_galleries", () => Promise.reject("Failed to reach the gallery service"));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const m2 = await mount(<CalendarTab {...props([{ ...ev, location: "123 Main St." }])} />);
  await click(card(m2.container, "g"));
  await click(document.querySelector(".gallery-btn"));
  await settle();
  expect(fake.named("open_app_url").at(-1)).toEqual({ url: "https://g.test/dashboard/guest/123-main-st", fallbackUrl: "" });
  m2.unmount();
});

it("after a reload with the editor open, the editor comes back with the unsaved form", async () => {
  const ev = shootEvent({ id: "r", date: "2025-04-08", description: BOOKING });
  localStorage.setItem("calendar_selected_event", JSON.stringify(ev));
  localStorage.setItem("calendar_is_editing", "true");
  localStorage.setItem("calendar_edit_form", JSON.stringify({ imagesShot: "41", totalRaw: "", foNotes: "half typed" }));
  localStorage.setItem("calendar_edit_media_override", "garbage");
  const m = await mount(<CalendarTab {...props([ev])} />);
  const editor = document.querySelector(".notes-editor")!;
  expect((editor.querySelector('[data-field="imagesShot"]') as HTMLInputElement).value).toBe("41");
  expect((editor.querySelector('[data-field="foNotes"]') as HTMLTextAreaElement).value).toBe("half typed");
  expect(localStorage.getItem("calendar_edit_media_override")).toBe('"untouched"');
  await click(byText(editor, "Cancel", "button"));
  expect(document.querySelector(".notes-editor")).toBeNull();
  expect(document.querySelector(".event-window")).not.toBeNull();
  expect(localStorage.getItem("calendar_is_editing")).toBe("false");
  m.unmount();

  // a selection that does not parse is dropped
  localStorage.setItem("calendar_selected_event", "{not json");
  const m2 = await mount(<CalendarTab {...props([ev])} />);
  expect(document.querySelector(".event-window, .notes-editor")).toBeNull();
  expect(localStorage.getItem("calendar_selected_event")).toBeNull();
  m2.unmount();
});

it("on a phone: the search sits behind its button, a swipe moves the period, and Maps asks which app", async () => {
  const steps: number[] = [];
  const ev = shootEvent({ id: "p", date: "2025-04-08", location: "5 Elm St, Dallas", description: BOOKING });
  const m = await mount(<CalendarTab {...props([ev], { isMobile: true, changeWeek: (n) => steps.push(n) })} />);
  expect(m.container.querySelector('input[placeholder="Search calendar..."]')).toBeNull();
  await click(m.container.querySelector(".calendar-search-toggle"));
  expect(m.container.querySelector('input[placeholder="Search calendar..."]')).not.toBeNull();

  const list = m.container.querySelector(".calendar-day-list")!;
  const swipe = async (dx: number, dy: number) => {
    await act(async () => {
      list.dispatchEvent(Object.assign(new Event("touchstart", { bubbles: true }), { touches: [{ clientX: 200, clientY: 300 }] }));
      list.dispatchEvent(Object.assign(new Event("touchend", { bubbles: true }), { changedTouches: [{ clientX: 200 + dx, clientY: 300 + dy }] }));
    });
  };
  await swipe(-80, 10);
  await swipe(90, 20);
  await swipe(-50, 0);
  await swipe(-80, 60);
  expect(steps).toEqual([1, -1]);

  await click(card(m.container, "p"));
  await click(byText(document.querySelector(".event-window")!, "Maps", "button"));
  expect(localStorage.getItem("calendar_map_prompt")).toBe("5 Elm St, Dallas");
  await click(byText(document.querySelector(".map-chooser")!, "Apple Maps", "button"));
  expect(localStorage.getItem("calendar_map_prompt")).toBeNull();
  expect(String(fake.named("open_app_url").at(-1)?.url)).toMatch(/\?q=5%20Elm%20St%2C%20Dallas$/);
  m.unmount();
});

it("draws a week of a hundred shoots over several frames, the first cards first, and ends with every card in list order", async () => {
  const frames = new Map<number, FrameRequestCallback>();
  let lastFrame = 0;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => (frames.set(++lastFrame, cb), lastFrame));
  vi.stubGlobal("cancelAnimationFrame", (n: number) => frames.delete(n));
  const events = Array.from({ length: 100 }, (_, i) => shootEvent({
    id: "b" + i, date: `2025-04-${String(6 + (i % 7)).padStart(2, "0")}`, time: `${8 + Math.floor(i / 7) % 4}:${String(i % 60).padStart(2, "0")}am`,
    summary: "Shoot " + i, description: BOOKING,
  }));
  const m = await mount(<CalendarTab {...props(events)} />);
  const drawnIds = () => Array.from(m.container.querySelectorAll(".shoot-card")).map((c) => c.getAttribute("data-event-id"));
  const slotIds = () => Array.from(m.container.querySelectorAll(".card-slot")).map((c) => c.getAttribute("data-slot-id"));
  expect(slotIds()).toHaveLength(100);
  expect(drawnIds()).toHaveLength(FIRST_SLICE);
  // nothing drawn yet above the view: the first cards of the list come first
  expect(drawnIds()).toEqual(slotIds().slice(0, FIRST_SLICE));
  let rounds = 0;
  while (m.container.querySelector(".card-slot[data-phase=undrawn]") && rounds++ < 20) {
    const before = drawnIds().length;
    await act(async () => {
      const run = [...frames.values()];
      frames.clear();
      for (const f of run) f(performance.now());
    });
    expect(drawnIds().length).toBe(Math.min(100, before + SLICE));
  }
  expect(drawnIds()).toEqual(slotIds());
  expect(drawnIds()).toHaveLength(100);
  // a change of a few cards is drawn at once
  await act(async () => m.root.render(<CalendarTab {...props([...events, shootEvent({ id: "late", date: "2025-04-12", summary: "Late one", description: BOOKING })])} />));
  expect(drawnIds()).toHaveLength(101);
  m.unmount();
});
