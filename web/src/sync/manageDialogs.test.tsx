// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import SyncTab, { type SyncTabProps } from "./SyncTab";
import { tabProps, ME, robin, T0, startSyncPage, endSyncPage } from "./syncTestKit";
import { SyncCache } from "./syncCache";
import { SIDEBAR_KEY } from "./sidebarState";
import type { FakeAccount, Reply, SeenRequest } from "../test/fakeAccount";

const me = { email: ME, firstName: "Me", lastName: "Self" };
const kim = { email: "Kim.Lo@x.com", firstName: "Kim", lastName: "Lo" };
const sam = { email: "sam@x.com", firstName: "", lastName: "" };

const props = (over: Partial<SyncTabProps> = {}) => tabProps(true, over);

// What the fake service holds; each test changes what it needs.
let world: {
  admins: (typeof me)[];
  directory: (typeof me)[] | "fail";
  conversations: unknown[];
  channels: unknown[];
  members: (typeof me)[];
  overrides: Record<string, Reply>;
};
let fake: FakeAccount;

function serve(r: SeenRequest): Reply {
  const key = `${r.method} ${r.path}`;
  if (world.overrides[key]) return world.overrides[key];
  switch (key) {
    case "GET /sync/conversations":
      return { json: world.conversations };
    case "GET /sync/channels":
      return { json: world.channels };
    case "GET /sync/admins":
      return { json: world.admins };
    case "GET /sync/users":
      return world.directory === "fail" ? { status: 500, json: { error: "down" } } : { json: world.directory };
    case "GET /sync/channels/ch1/members":
      return { json: world.members };
    case "GET /sync/messages":
    case "GET /sync/channels/ch1/messages":
      return { json: [1, 2].map((id) => ({ id, senderEmail: robin.email, body: `hello ${id}`, createdAt: T0 + id * 60_000, reactions: [] })) };
  }
  return { json: {} };
}

const posted = (path: string) => fake.requests.filter((r) => r.path === path && r.method === "POST").map((r) => JSON.parse(r.body));
const gets = (path: string) => fake.requests.filter((r) => r.path === path && r.method === "GET").length;
const dialog = (title: string) => screen.queryByRole("dialog", { name: title });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

async function click(el: Element) {
  fireEvent.click(el);
  await settle();
}

async function mount(over: Partial<SyncTabProps> = {}) {
  const r = render(<SyncTab {...props(over)} />);
  await settle();
  return r;
}

beforeEach(() => {
  world = {
    admins: [me],
    directory: [robin, kim, sam],
    conversations: [{ id: "c1", otherParticipants: [robin], lastMessageId: 2, lastReadMessageId: 2 }],
    channels: [
      { id: "ch1", name: "general", topic: "Everything", isPrivate: false, isMember: true, mentionCount: 0, lastMessageId: 2, lastReadMessageId: 2 },
      { id: "ch2", name: "listings", topic: "New homes", isPrivate: false, isMember: false, mentionCount: 0, lastMessageId: 0, lastReadMessageId: 0 },
    ],
    members: [robin, me],
    overrides: {},
  };
  fake = startSyncPage();
  fake.reply = serve;
});
afterEach(() => {
  endSyncPage();
});

describe("the Sync sidebar", () => {
  it("folds the sidebar and its sections, and keeps them folded for the next mount", async () => {
    const first = await mount();
    const nav = () => document.querySelector(".sync-sidebar") as HTMLElement;
    expect(nav().style.width).toBe("260px");
    await click(button("Collapse channels"));
    expect(document.querySelector(".sync-channel")).toBeNull();
    expect(button("Expand channels").getAttribute("aria-expanded")).toBe("false");
    await click(button("Collapse sidebar"));
    expect([nav().style.width, nav().dataset.collapsed]).toEqual(["0px", "true"]);
    expect(JSON.parse(localStorage.getItem(SIDEBAR_KEY)!)).toEqual({ channels: true, dms: false, sidebar: true });
    first.unmount();

    await mount();
    expect(nav().style.width).toBe("0px");
    expect(document.querySelector(".sync-channel")).toBeNull();
    expect(document.querySelector(".sync-conversation")).not.toBeNull();
    // reachable with no thread open, and from the chat header of an open one
    await click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    await click(screen.getByRole("button", { name: "Expand sidebar" }));
    expect(nav().style.width).toBe("260px");
    expect(screen.queryByRole("button", { name: "Expand sidebar" })).toBeNull();
  });

  it("offers the admins' buttons to admins only", async () => {
    world.admins = [robin];
    const r = await mount();
    await click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    const has = (name: string) => screen.queryByRole("button", { name }) !== null;
    expect([has("Search messages"), has("Browse channels"), has("New message"), has("Sync settings"), has("Create channel"), has("Channel settings")]).toEqual([true, true, true, false, false, false]);
    r.unmount();
    world.admins = [robin, me];
    await mount();
    await click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    expect([has("Sync settings"), has("Create channel"), has("Channel settings")]).toEqual([true, true, true]);
  });

  it("shows no hover delete button on mobile", async () => {
    await mount({ isMobile: true });
    expect(document.querySelector(".sync-conversation")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Delete conversation" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Collapse sidebar" })).toBeNull();
  });
});

describe("conversations", () => {
  it("starts a group with the people picked from the filtered directory, then opens it", async () => {
    world.overrides["POST /sync/conversations"] = { json: { conversationId: "c9" } };
    await mount();
    await click(button("New message"));
    expect(fake.requests.find((r) => r.path === "/sync/users")!.query.get("self")).toBe(ME);
    const start = () => document.querySelector(".sync-start") as HTMLButtonElement;
    expect([start().textContent, start().disabled]).toEqual(["Start Conversation", true]);
    const search = screen.getByPlaceholderText("Search people...");
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(texts(".sync-new-message .sync-empty-line")).toEqual(["No matches."]);
    fireEvent.change(search, { target: { value: "kim.LO@" } });
    expect(texts(".sync-person .sync-person-name")).toEqual(["Kim Lo"]);
    await click(document.querySelector(".sync-person")!);
    expect([start().textContent, start().disabled]).toEqual(["Start Conversation", false]);
    fireEvent.change(search, { target: { value: "robin h" } });
    await click(document.querySelector(".sync-person")!);
    expect(start().textContent).toBe("Start Group with 2 People");
    fireEvent.change(search, { target: { value: "" } });
    expect(texts(".sync-person[aria-pressed=true] .sync-person-name")).toEqual(["Robin Hart", "Kim Lo"]);
    const before = gets("/sync/conversations");
    world.conversations = [{ id: "c9", otherParticipants: [kim, robin], lastMessageId: 0, lastReadMessageId: 0 }, ...world.conversations];
    await click(start());
    expect(posted("/sync/conversations")).toEqual([{ requesterEmail: ME, participantEmails: [kim.email, robin.email] }]);
    expect(dialog("New Message")).toBeNull();
    expect(gets("/sync/conversations")).toBe(before + 1);
    expect(SyncCache.activeThreadKey).toBe("dm:c9");
    expect(document.querySelector(".sync-chat-header")!.textContent).toContain("Kim Lo");
  });

  it("says so when the directory is empty or cannot load, and keeps the dialog on a refusal", async () => {
    world.directory = "fail";
    await mount();
    await click(button("New message"));
    expect(texts(".sync-empty-line")).toEqual(["No other Lumenfold users found yet."]);
    expect(console.error).toHaveBeenCalledWith("Failed to load Sync directory:", expect.anything());
    await click(document.querySelector(".sync-dialog-overlay")!);
    expect(dialog("New Message")).toBeNull();

    world.directory = [robin];
    world.overrides["POST /sync/conversations"] = { status: 500, json: { error: "nope" } };
    await click(button("New message"));
    await click(document.querySelector(".sync-person")!);
    await click(document.querySelector(".sync-start")!);
    expect(console.error).toHaveBeenCalledWith("Failed to start Sync conversation:", expect.anything());
    expect(dialog("New Message")).not.toBeNull();
  });

  it("deletes a conversation from the user's list after asking, closing it and dropping its messages", async () => {
    await mount();
    await click(document.querySelector('.sync-conversation[data-id="c1"]')!);
    expect(SyncCache.getCachedMessages("dm:c1")).toHaveLength(2);
    await click(button("Delete conversation"));
    expect(dialog("Delete Conversation")!.querySelector("p")!.textContent).toBe(
      "Delete your conversation with Robin Hart? It'll only be removed from your own list — they'll keep their copy, and it'll reappear for you if either of you sends a new message.",
    );
    expect((dialog("Delete Conversation") as HTMLElement).style.width).toBe("300px");
    await click(screen.getByRole("button", { name: "Delete" }));
    expect(posted("/sync/conversations/c1/delete")).toEqual([{ userEmail: ME }]);
    expect(document.querySelector(".sync-conversation")).toBeNull();
    expect(document.querySelector(".sync-empty")).not.toBeNull();
    expect(SyncCache.getCachedMessages("dm:c1")).toBeNull();
  });
});

describe("channels", () => {
  it("joins a browsed channel and opens it", async () => {
    await mount();
    await click(button("Browse channels"));
    expect(texts(".sync-browse-channel")).toEqual(["# listingsNew homesJoin"]);
    await click(screen.getByRole("button", { name: "Join" }));
    expect(posted("/sync/channels/ch2/join")).toEqual([{ userEmail: ME }]);
    expect(dialog("Browse Channels")).toBeNull();
    expect(SyncCache.activeThreadKey).toBe("channel:ch2");
    expect(document.querySelector('.sync-channel[data-id="ch2"]')).not.toBeNull();
    await click(button("Browse channels"));
    expect(texts(".sync-empty-line")).toEqual(["No public channels to join right now."]);
  });

  it("keeps the create dialog on a refusal, logging the status, and opens the channel it made", async () => {
    world.overrides["POST /sync/channels"] = { status: 403 };
    await mount();
    await click(button("Create channel"));
    const create = () => document.querySelector(".sync-create") as HTMLButtonElement;
    expect(create().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("e.g. general"), { target: { value: "  shoots  " } });
    fireEvent.change(screen.getByPlaceholderText("Topic (optional)"), { target: { value: " Daily plans " } });
    fireEvent.click(screen.getByLabelText("Private — only admin-added members can see or join"));
    await click(create());
    expect(posted("/sync/channels")).toEqual([{ requesterEmail: ME, name: "shoots", topic: "Daily plans", isPrivate: true }]);
    expect(console.error).toHaveBeenCalledWith("Failed to create channel:", "Server responded 403");
    expect(dialog("Create a Channel")).not.toBeNull();
    expect((screen.getByPlaceholderText("e.g. general") as HTMLInputElement).value).toBe("  shoots  ");
    expect(create().textContent).toBe("Create Channel");

    world.overrides["POST /sync/channels"] = { json: { channelId: "ch7" } };
    world.channels = [...world.channels, { id: "ch7", name: "shoots", isPrivate: true, isMember: true, mentionCount: 0, lastMessageId: 0, lastReadMessageId: 0 }];
    await click(create());
    expect(dialog("Create a Channel")).toBeNull();
    expect(SyncCache.activeThreadKey).toBe("channel:ch7");
    expect(document.querySelector(".sync-chat-header")!.textContent).toContain("shoots");
  });

  it("manages the open channel: rename, members, clear and delete", async () => {
    world.overrides["POST /sync/channels/ch1/update"] = { json: { name: "general-2" } };
    await mount();
    await click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await click(button("Channel settings"));
    const settings = () => dialog("#general Settings") ?? dialog("#general-2 Settings");
    expect((settings() as HTMLElement).style.width).toBe("380px");
    expect(texts(".sync-members .sync-person")).toEqual(["RHRobin Hartrobin@x.comRemove", "MSMe Selfme@x.com"]);
    expect(texts(".sync-add-member .sync-person-name")).toEqual(["Kim Lo", "sam@x.com"]);

    world.members = [robin, me, kim];
    await click(document.querySelector(`.sync-add-member [data-email="${kim.email}"]`)!);
    expect(posted("/sync/channels/ch1/members")).toEqual([{ requesterEmail: ME, memberEmail: kim.email, action: "add" }]);
    expect(texts(".sync-add-member .sync-person-name")).toEqual(["sam@x.com"]);
    world.overrides["POST /sync/channels/ch1/members"] = { status: 403, json: { error: "not allowed" } };
    await click(document.querySelector(`.sync-members [data-email="${robin.email}"] .sync-remove-member`)!);
    expect(console.error).toHaveBeenCalledWith("Failed to remove channel member:", expect.anything());

    fireEvent.change(settings()!.querySelector(".sync-channel-name")!, { target: { value: " general 2 " } });
    await click(button("Save Changes"));
    expect(posted("/sync/channels/ch1/update")).toEqual([{ requesterEmail: ME, name: "general 2", topic: "Everything", isPrivate: false }]);
    expect(dialog("#general-2 Settings")).not.toBeNull();
    expect((settings()!.querySelector(".sync-channel-name") as HTMLInputElement).value).toBe("general-2");

    await click(button("Close dialog"));
    await click(document.querySelector('.sync-message[data-id="1"] button[title="Reply in thread"]')!);
    expect(document.querySelector(".sync-reply-pane")).not.toBeNull();
    await click(button("Channel settings"));
    await click(button("Clear Chat History"));
    expect(dialog("Clear Chat History")!.querySelector("p")!.textContent).toBe("Permanently delete every message in #general-2? This can't be undone.");
    await click(button("Clear History"));
    expect(posted("/sync/channels/ch1/clear")).toEqual([{ requesterEmail: ME }]);
    expect(dialog("Clear Chat History")).toBeNull();
    expect(document.querySelectorAll(".sync-message")).toHaveLength(0);
    expect(document.querySelector(".sync-reply-pane")).toBeNull();

    await click(button("Delete Channel"));
    expect(dialog("Delete Channel")!.querySelector("p")!.textContent).toBe(
      "Permanently delete #general-2 for everyone? All messages and membership will be gone. This can't be undone.",
    );
    await click(dialog("Delete Channel")!.querySelector(".btn-danger")!);
    expect(posted("/sync/channels/ch1/delete")).toEqual([{ requesterEmail: ME }]);
    expect(screen.queryAllByRole("dialog")).toHaveLength(0);
    expect(document.querySelector('.sync-channel[data-id="ch1"]')).toBeNull();
    expect(document.querySelector(".sync-empty")).not.toBeNull();
    expect(SyncCache.getCachedMessages("channel:ch1")).toBeNull();
  });

  it("stays in the open channel when someone else is removed from it, and leaves it when the user is", async () => {
    await mount();
    await click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    act(() => SyncCache.ingestLiveMessage({ type: "channel_membership_changed", channelId: "ch1", memberEmail: kim.email, action: "remove" }));
    await settle();
    expect(document.querySelector(".sync-chat-header")!.textContent).toContain("general");
    expect(document.querySelectorAll(".sync-message")).toHaveLength(2);
    act(() => SyncCache.ingestLiveMessage({ type: "channel_membership_changed", channelId: "ch1", memberEmail: ME.toUpperCase(), action: "remove" }));
    await settle();
    expect(document.querySelector(".sync-chat-header")).toBeNull();
    expect(SyncCache.getCachedMessages("channel:ch1")).toBeNull();
  });

  it("keeps the channel and its dialogs when the delete is refused", async () => {
    world.overrides["POST /sync/channels/ch1/delete"] = { status: 500 };
    await mount();
    await click(document.querySelector('.sync-channel[data-id="ch1"]')!);
    await click(button("Channel settings"));
    await click(button("Delete Channel"));
    await click(dialog("Delete Channel")!.querySelector(".btn-danger")!);
    expect(console.error).toHaveBeenCalledWith("Failed to delete channel:", expect.anything());
    expect(screen.queryAllByRole("dialog")).toHaveLength(2);
    expect(document.querySelector('.sync-channel[data-id="ch1"]')).not.toBeNull();
  });
});

describe("Sync Settings", () => {
  it.each([
    ["one admin", [me], 0],
    ["two admins", [me, robin], 2],
  ])("with %s shows %i Remove admin buttons", async (_name, admins, count) => {
    world.admins = admins;
    await mount();
    await click(button("Sync settings"));
    expect(screen.queryAllByRole("button", { name: "Remove admin" })).toHaveLength(count);
  });

  it("filters both lists, adds an admin and logs a refused removal with its text", async () => {
    world.admins = [me, robin];
    await mount();
    await click(button("Sync settings"));
    expect(texts(".sync-admins .sync-person-name")).toEqual(["Me Self", "Robin Hart"]);
    expect(texts(".sync-add-admin .sync-person-name")).toEqual(["Kim Lo", "sam@x.com"]);
    const search = screen.getByPlaceholderText("Search people...");
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(texts(".sync-settings .sync-empty-line")).toEqual(["No matches.", "No matches."]);
    fireEvent.change(search, { target: { value: "KIM" } });
    expect(texts(".sync-admins .sync-empty-line")).toEqual(["No matches."]);
    const before = gets("/sync/admins");
    world.admins = [me, robin, kim];
    await click(document.querySelector(".sync-add-admin .sync-person")!);
    expect(posted("/sync/admins")).toEqual([{ requesterEmail: ME, targetEmail: kim.email, action: "add" }]);
    expect(gets("/sync/admins")).toBe(before + 1);
    expect(texts(".sync-admins .sync-person-name")).toEqual(["Kim Lo"]);

    world.overrides["POST /sync/admins"] = { status: 409, json: { error: "Keep one admin" } };
    fireEvent.change(search, { target: { value: "" } });
    await click(screen.getAllByRole("button", { name: "Remove admin" })[1]);
    expect(posted("/sync/admins")[1]).toEqual({ requesterEmail: ME, targetEmail: robin.email, action: "remove" });
    expect(console.error).toHaveBeenCalledWith("Failed to remove admin:", "Keep one admin");
  });
});
