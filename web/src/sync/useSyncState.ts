// The Sync tab's state: the thread lists, the open thread and its messages, loading and marking
// read, and the live updates from the chat store.
import { useCallback, useEffect, useRef, useState } from "react";
import { mergeLatestPage, moveToTop, patchById, personName, type Person } from "./chatText";
import { SyncCache, chatUnreadTotal, type Channel, type Conversation, type LiveMessage } from "./syncCache";
import * as api from "./syncApi";
import { PAGE_SIZE, patchMessage, type Message } from "./threadLogic";
import { checkedMessage, checkedReactions } from "./chatRecords";

export interface OpenThread {
  kind: api.ThreadKind;
  id: string;
}

export const keyOf = (t: OpenThread) => `${t.kind}:${t.id}`;

const num = (v: unknown) => (typeof v === "number" ? v : 0);

export const HIGHLIGHT_MS = 2_500;

export function useSyncState(tokenExists: boolean, userEmail: string) {
  const cached = SyncCache.getCachedThreadList();
  const [conversations, setConversations] = useState<Conversation[]>(cached?.conversations ?? []);
  const [channels, setChannels] = useState<Channel[]>(cached?.channels ?? []);
  const [admins, setAdmins] = useState<Person[]>([]);
  const [members, setMembers] = useState<Person[]>([]);
  // the last load of the list failed: the tab says so beside what it still shows
  const [conversationsFailed, setConversationsFailed] = useState(false);
  const [channelsFailed, setChannelsFailed] = useState(false);
  const [thread, setThread] = useState<OpenThread | null>(null);
  const [messages, setMessages] = useState<Message[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [hasMore, setHasMore] = useState(false);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [olderFailed, setOlderFailed] = useState(false);
  const [newMarker, setNewMarker] = useState<number | null>(null);
  // a page around a search hit rather than the newest page
  const [viewingContext, setViewingContext] = useState(false);
  const contextRef = useRef(viewingContext);
  contextRef.current = viewingContext;
  // the message a jump went to: highlighted for a while, and `seq` asks the list to centre it once
  const [highlight, setHighlight] = useState<{ id: number; seq: number } | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // the latest page request of the open thread; an older one's answer is dropped
  const pageLoad = useRef(0);
  const [replyRoot, setReplyRoot] = useState<Message | null>(null);
  const [replies, setReplies] = useState<Message[]>([]);
  const replyRootId = useRef<number | null>(null);
  // Replies already counted on their root: the service's live echo of a reply the user sent can
  // come before the send's own answer, and carries the root's count itself.
  const countedReplies = useRef(new Set<number>());
  const threadRef = useRef<OpenThread | null>(null);
  threadRef.current = thread;
  const membersRef = useRef(members);
  membersRef.current = members;
  const lists = useRef({ conversations, channels });
  lists.current = { conversations, channels };
  const signedIn = tokenExists && userEmail !== "";

  // ---- lists ----
  const reloadConversations = useCallback(async () => {
    try {
      const list = await api.withUnreadCounts(await api.loadConversations(userEmail), userEmail);
      lists.current = { ...lists.current, conversations: list };
      setConversations(list);
      setConversationsFailed(false);
      SyncCache.setCachedThreadList(list, lists.current.channels);
    } catch (e) {
      console.error("Failed to load Sync conversations:", e);
      setConversationsFailed(true);
    }
  }, [userEmail]);
  const reloadChannels = useCallback(async () => {
    try {
      const list = await api.loadChannels(userEmail);
      lists.current = { ...lists.current, channels: list };
      setChannels(list);
      setChannelsFailed(false);
      SyncCache.setCachedThreadList(lists.current.conversations, list);
    } catch (e) {
      console.error("Failed to load Sync channels:", e);
      setChannelsFailed(true);
    }
  }, [userEmail]);
  const reloadAdmins = useCallback(async () => {
    try {
      setAdmins(await api.loadAdmins());
    } catch (e) {
      console.error("Failed to load Sync admins:", e);
    }
  }, []);

  useEffect(() => {
    SyncCache.syncTabMounted = true;
    return () => {
      SyncCache.syncTabMounted = false;
      SyncCache.setActiveThread(null);
    };
  }, []);

  useEffect(() => {
    if (!signedIn) return;
    void reloadConversations();
    void reloadChannels();
    void reloadAdmins();
  }, [signedIn, reloadConversations, reloadChannels, reloadAdmins]);

  useEffect(() => {
    SyncCache.setUnreadCount(chatUnreadTotal(conversations, channels).total);
  }, [conversations, channels]);

  useEffect(() => {
    SyncCache.setActiveThread(thread ? keyOf(thread) : null);
  }, [thread]);

  // The shown messages are the thread's cache once loaded.
  useEffect(() => {
    // a page around a search hit is not the thread's latest: caching it would leave a gap
    if (thread && !loading && !viewingContext) SyncCache.setCachedMessages(keyOf(thread), messages);
  }, [thread, messages, loading, viewingContext]);

  const isAdmin = admins.some((a) => a.email === userEmail);

  // ---- members and read marks ----
  const loadChannelMembers = useCallback(async (channelId: string) => {
    const cachedMembers = SyncCache.getCachedChannelMembers(channelId);
    setMembers(cachedMembers ?? []);
    try {
      const list = await api.loadMembers(channelId);
      SyncCache.setCachedChannelMembers(channelId, list);
      if (threadRef.current?.kind === "channel" && threadRef.current.id === channelId) setMembers(list);
    } catch (e) {
      console.error("Failed to load channel members:", e);
    }
  }, []);

  const markThreadRead = useCallback(
    (t: OpenThread, upTo?: number) => {
      if (t.kind === "dm") {
        const c = lists.current.conversations.find((x) => x.id === t.id);
        if (!c) return;
        const last = Math.max(num(c.lastMessageId), upTo ?? 0);
        if (last <= num(c.lastReadMessageId) && !c.unreadCount) return;
        setConversations((l) => patchById(l, t.id, { lastReadMessageId: last, unreadCount: 0 }));
        api.markRead("dm", t.id, userEmail, last).catch((e) => console.error("Failed to mark DM read:", e));
      } else {
        const c = lists.current.channels.find((x) => x.id === t.id);
        if (!c) return;
        const last = Math.max(num(c.lastMessageId), upTo ?? 0);
        if (last <= num(c.lastReadMessageId) && num(c.mentionCount) === 0) return;
        setChannels((l) => patchById(l, t.id, { lastReadMessageId: last, mentionCount: 0 }));
        api.markRead("channel", t.id, userEmail, last).catch((e) => console.error("Failed to mark channel read:", e));
      }
    },
    [userEmail],
  );

  // ---- opening a thread ----
  // Makes `t` the open thread and shows its cached messages (none for a jump to a message).
  const enterThread = useCallback(
    (t: OpenThread, atMessage: boolean): Message[] | null => {
      setThread(t);
      threadRef.current = t;
      replyRootId.current = null;
      setReplyRoot(null);
      setReplies([]);
      setViewingContext(false);
      const entry = t.kind === "dm" ? lists.current.conversations.find((c) => c.id === t.id) : lists.current.channels.find((c) => c.id === t.id);
      const unread = entry && num(entry.lastMessageId) > num(entry.lastReadMessageId);
      setNewMarker(unread && !atMessage ? num(entry!.lastReadMessageId) : null);
      setOlderFailed(false);
      setLoadFailed(false);
      const fromCache = (SyncCache.getCachedMessages(keyOf(t)) as Message[] | null) ?? null;
      setMessages(fromCache ?? []);
      setHasMore((fromCache?.length ?? 0) >= PAGE_SIZE);
      setLoading(!fromCache);
      if (t.kind === "channel") void loadChannelMembers(t.id);
      else setMembers([]);
      markThreadRead(t);
      return fromCache;
    },
    [loadChannelMembers, markThreadRead],
  );

  // The newest page, merged over what the list shows when it comes (the cache, and any message sent
  // or received meanwhile, which the page may have been read before).
  const loadLatest = useCallback(
    async (t: OpenThread, fromCache: Message[] | null): Promise<Message[] | null> => {
      const load = ++pageLoad.current;
      const before = new Set((fromCache ?? []).map((m) => m.id));
      try {
        const page = await api.loadMessages(t.kind, t.id, userEmail, PAGE_SIZE);
        if (threadRef.current !== t || pageLoad.current !== load) return null;
        const next = mergeLatestPage(fromCache ?? [], page, before);
        setMessages((cur) => mergeLatestPage(cur, page, before));
        setHasMore(page.length >= PAGE_SIZE);
        return next;
      } catch (e) {
        console.error("Failed to load Sync messages:", e);
        if (threadRef.current === t && pageLoad.current === load && !fromCache) setLoadFailed(true);
        return null;
      } finally {
        if (threadRef.current === t && pageLoad.current === load) setLoading(false);
      }
    },
    [userEmail],
  );

  const openThread = useCallback(
    async (t: OpenThread) => {
      await loadLatest(t, enterThread(t, false));
    },
    [enterThread, loadLatest],
  );

  // ---- the reply pane ----
  const closeReplies = useCallback(() => {
    replyRootId.current = null;
    setReplyRoot(null);
    setReplies([]);
  }, []);
  const openReplies = useCallback(
    async (root: Message) => {
      const t = threadRef.current;
      if (!t) return;
      replyRootId.current = root.id;
      setReplyRoot(root);
      setReplies([]);
      try {
        const a = await api.loadReplies(t.kind, root.id, userEmail);
        if (replyRootId.current !== root.id) return;
        setReplyRoot(a.root);
        // a reply that came in while the list loaded stays, though the list was read before it
        setReplies((cur) => mergeLatestPage(cur, a.replies, new Set()));
      } catch (e) {
        console.error("Failed to load reply thread:", e);
      }
    },
    [userEmail],
  );
  // the last reply that got no answer, numbered above `afterId` if the service stored it after all
  const unsentReply = useRef<{ root: number; body: string; afterId: number } | null>(null);
  const repliesRef = useRef(replies);
  repliesRef.current = replies;
  const sendReply = useCallback(
    async (text: string, attachmentIds: string[] = [], removedUnfurlUrls: string[] = []): Promise<boolean> => {
      const t = threadRef.current;
      const root = replyRootId.current;
      const body = text.trim();
      if (!t || root === null || (body === "" && attachmentIds.length === 0)) return false;
      // the same reply again after one without an answer: a copy the service stored is that reply
      const again = unsentReply.current?.root === root && unsentReply.current.body === body ? unsentReply.current : null;
      const afterId = again?.afterId ?? Math.max(0, root, ...repliesRef.current.map((r) => r.id));
      try {
        const stored = again
          ? await api.bounded(api.SEND_BOUND_MS, async (signal) =>
              (await api.loadReplies(t.kind, root, userEmail, signal)).replies.find((r) => r.id > afterId && r.senderEmail === userEmail && r.body === body && !r.deletedAt) ?? null)
          : null;
        const a = stored ?? (await api.bounded(api.SEND_BOUND_MS, (signal) => api.sendMessage(t.kind, t.id, userEmail, { body, replyToId: root, attachmentIds, removedUnfurlUrls }, signal)));
        unsentReply.current = null;
        const m: Message = { id: a.id, senderEmail: userEmail, body, createdAt: a.createdAt, reactions: [], attachments: a.attachments ?? [], removedUnfurlUrls: a.removedUnfurlUrls ?? [], replyToId: root };
        setReplies((cur) => (cur.some((c) => c.id === m.id) ? cur : [...cur, m]));
        const echoed = countedReplies.current.has(a.id);
        countedReplies.current.add(a.id);
        const summary = (r: Message): Partial<Message> => ({ replyCount: (r.replyCount ?? 0) + (echoed ? 0 : 1), lastReplyAt: a.createdAt, lastReplySenderEmail: userEmail });
        setReplyRoot((r) => (r && r.id === root ? { ...r, ...summary(r) } : r));
        setMessages((cur) => cur.map((x) => (x.id === root ? { ...x, ...summary(x) } : x)));
        return true;
      } catch (e) {
        console.error("Failed to send thread reply:", e);
        unsentReply.current = { root, body, afterId };
        return false;
      }
    },
    [userEmail],
  );

  // ---- opening a thread at a message (a search hit) ----
  const highlightMessage = useCallback((id: number) => {
    clearTimeout(highlightTimer.current);
    setHighlight((h) => ({ id, seq: (h?.seq ?? 0) + 1 }));
    highlightTimer.current = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
  }, []);
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const openThreadAtMessage = useCallback(
    async (t: OpenThread, messageId: number, rootId: number | null) => {
      if (rootId !== null) {
        // a reply: the thread as usual, then the reply pane of its root
        const shown = await loadLatest(t, enterThread(t, true));
        if (threadRef.current !== t) return;
        const root = shown?.find((m) => m.id === rootId) ?? { id: rootId, senderEmail: "", body: "", createdAt: 0 };
        highlightMessage(messageId);
        await openReplies(root);
        return;
      }
      enterThread(t, true);
      setMessages([]);
      setHasMore(false);
      setLoading(true);
      setViewingContext(true);
      const load = ++pageLoad.current;
      try {
        const page = await api.loadMessages(t.kind, t.id, userEmail, PAGE_SIZE, messageId + 1);
        if (threadRef.current !== t || pageLoad.current !== load) return;
        setMessages(page);
        setHasMore(page.length >= PAGE_SIZE);
        highlightMessage(messageId);
      } catch (e) {
        console.error("Failed to load message context:", e);
        if (threadRef.current === t && pageLoad.current === load) setLoadFailed(true);
      } finally {
        if (threadRef.current === t && pageLoad.current === load) setLoading(false);
      }
    },
    [userEmail, enterThread, loadLatest, openReplies, highlightMessage],
  );

  // "Jump to latest": the newest page in place of the context around a hit.
  const jumpToLatest = useCallback(async () => {
    const t = threadRef.current;
    if (!t) return;
    setViewingContext(false);
    setHighlight(null);
    setMessages([]);
    setOlderFailed(false);
    setLoadFailed(false);
    setLoading(true);
    await loadLatest(t, null);
  }, [loadLatest]);

  const closeThread = useCallback(() => {
    replyRootId.current = null;
    setReplyRoot(null);
    setReplies([]);
    setThread(null);
    threadRef.current = null;
    setMessages([]);
  }, []);

  // ---- list changes made by the management dialogs and the live updates ----
  const dropConversation = useCallback(
    (id: string) => {
      setConversations((l) => l.filter((c) => c.id !== id));
      if (threadRef.current?.kind === "dm" && threadRef.current.id === id) closeThread();
      SyncCache.deleteCachedMessages(`dm:${id}`);
    },
    [closeThread],
  );
  const dropChannel = useCallback(
    (id: string) => {
      setChannels((l) => l.filter((c) => c.id !== id));
      if (threadRef.current?.kind === "channel" && threadRef.current.id === id) closeThread();
      SyncCache.deleteCachedMessages(`channel:${id}`);
    },
    [closeThread],
  );
  const channelCleared = useCallback(
    (id: string) => {
      setChannels((l) => patchById(l, id, { lastMessageBody: null, lastMessageAt: null, lastMessageId: 0, lastReadMessageId: 0 }));
      if (threadRef.current?.kind === "channel" && threadRef.current.id === id) {
        setMessages([]);
        closeReplies();
      }
    },
    [closeReplies],
  );
  const patchChannel = useCallback((id: string, changes: Partial<Channel>) => setChannels((l) => patchById(l, id, changes)), []);

  const loadOlder = useCallback(async () => {
    const t = threadRef.current;
    if (!t || !hasMore || loadingOlder || olderFailed || messages.length === 0) return false;
    setLoadingOlder(true);
    try {
      const page = await api.loadMessages(t.kind, t.id, userEmail, PAGE_SIZE, messages[0].id);
      if (threadRef.current !== t) return false;
      setMessages((cur) => [...page.filter((m) => !cur.some((c) => c.id === m.id)), ...cur]);
      setHasMore(page.length >= PAGE_SIZE);
      return page.length > 0;
    } catch (e) {
      console.error("Failed to load older Sync messages:", e);
      setOlderFailed(true);
      return false;
    } finally {
      setLoadingOlder(false);
    }
  }, [hasMore, loadingOlder, olderFailed, messages, userEmail]);

  // ---- message-list operations shared with the composer and the actions ----
  const appendMessage = useCallback(
    (m: Message) => {
      // Below a page around a search hit a new message would sit after a gap: show the newest page,
      // which holds it.
      if (contextRef.current) {
        void jumpToLatest();
        return;
      }
      // the list itself says what is shown: a message is there once, whichever way it came first
      setMessages((cur) => (cur.some((c) => c.id === m.id) ? cur : [...cur, m]));
    },
    [jumpToLatest],
  );
  // A change to a message shows wherever it is drawn: the list, the reply root and the replies.
  const patch = useCallback((id: number, changes: Partial<Message>) => {
    setMessages((cur) => patchMessage(cur, id, changes));
    setReplyRoot((r) => (r && r.id === id ? { ...r, ...changes } : r));
    setReplies((cur) => patchMessage(cur, id, changes));
  }, []);

  const afterSend = useCallback((t: OpenThread, text: string, sent: { id: number; createdAt: number }) => {
    const changes = { lastMessageBody: text, lastMessageAt: sent.createdAt, lastMessageId: sent.id, lastReadMessageId: sent.id };
    if (t.kind === "dm") setConversations((l) => moveToTop(l, t.id, { ...changes, unreadCount: 0 }));
    else setChannels((l) => patchById(l, t.id, { ...changes, mentionCount: 0, isMember: true }));
  }, []);

  // ---- live updates ----
  useEffect(() => {
    const onChange = () => {
      const ev = SyncCache.lastEvent;
      if (!ev || handled.current === ev) return;
      handled.current = ev;
      applyLive(ev);
    };
    const handled = { current: SyncCache.lastEvent as LiveMessage | null };
    function applyLive(ev: LiveMessage) {
      const t = threadRef.current;
      const messageId = num(ev.messageId);
      // Conversations and channels number their messages apart: a change to a message applies
      // only while its own thread is open.
      const inOpen = (kind: api.ThreadKind) => {
        if (t === null || t.kind !== kind) return false;
        const id = kind === "dm" ? ev.conversationId : ev.channelId;
        return id === undefined || id === null || String(id) === t.id;
      };
      switch (ev.type) {
        case "chat_message":
        case "channel_message": {
          const checked = checkedMessage(ev, ev.type);
          if (!checked) return;
          const m = checked as Message & { conversationId?: string; channelId?: string; mentionedEmails?: string[]; mentionsEveryone?: boolean };
          const kind: api.ThreadKind = ev.type === "chat_message" ? "dm" : "channel";
          const id = String(kind === "dm" ? m.conversationId : m.channelId);
          const isReply = m.replyToId !== undefined && m.replyToId !== null;
          const open = t !== null && t.kind === kind && t.id === id;
          if (kind === "dm") {
            if (!lists.current.conversations.some((c) => c.id === id)) void reloadConversations();
            else if (isReply) setConversations((l) => patchById(l, id, { lastMessageId: m.id }));
            else {
              // one more unread message, unless it is on screen or the user's own
              const more = open || m.senderEmail === userEmail ? 0 : 1;
              const was = lists.current.conversations.find((c) => c.id === id);
              const unreadCount = was && typeof was.unreadCount === "number" ? was.unreadCount + more : undefined;
              setConversations((l) => moveToTop(l, id, { lastMessageBody: m.body, lastMessageAt: m.createdAt, lastMessageId: m.id, ...(unreadCount === undefined ? {} : { unreadCount }) }));
            }
          } else if (!lists.current.channels.some((c) => c.id === id)) {
            void reloadChannels();
          } else {
            const mentioned = m.mentionsEveryone === true || (Array.isArray(m.mentionedEmails) && m.mentionedEmails.includes(userEmail));
            setChannels((l) =>
              l.map((c) =>
                c.id !== id ? c : {
                  ...c, lastMessageId: m.id, isMember: true,
                  ...(isReply ? {} : { lastMessageBody: m.body, lastMessageAt: m.createdAt }),
                  mentionCount: open ? 0 : num(c.mentionCount) + (mentioned ? 1 : 0),
                },
              ),
            );
          }
          if (isReply) {
            const root = num(m.replyToId);
            countedReplies.current.add(m.id);
            const rootChanges = {
              replyCount: num((ev as { rootReplyCount?: unknown }).rootReplyCount),
              lastReplyAt: ((ev as { rootLastReplyAt?: number }).rootLastReplyAt ?? m.createdAt) as number,
              lastReplySenderEmail: m.senderEmail,
            };
            if (open) setMessages((cur) => patchMessage(cur, root, rootChanges));
            if (open && replyRootId.current === root) {
              setReplyRoot((r) => (r ? { ...r, ...rootChanges } : r));
              setReplies((cur) => (cur.some((c) => c.id === m.id) ? cur : [...cur, m]));
            }
          }
          if (open) {
            // a page around a search hit ends before it: it shows with the newest page
            if (!isReply && !contextRef.current) setMessages((cur) => (cur.some((c) => c.id === m.id) ? cur : [...cur, m]));
            markThreadRead(t!, m.id);
            if (kind === "channel" && !membersRef.current.some((p) => p.email === m.senderEmail)) void loadChannelMembers(id);
          }
          return;
        }
        case "chat_message_updated":
        case "channel_message_updated":
          if (inOpen(ev.type === "chat_message_updated" ? "dm" : "channel"))
            patch(num((ev as { id?: unknown }).id ?? ev.messageId), {
              ...(typeof ev.body === "string" ? { body: ev.body } : {}),
              editedAt: typeof ev.editedAt === "number" ? ev.editedAt : null,
              deletedAt: typeof ev.deletedAt === "number" ? ev.deletedAt : null,
            });
          return;
        case "chat_reaction_changed":
        case "channel_reaction_changed":
          if (inOpen(ev.type === "chat_reaction_changed" ? "dm" : "channel")) patch(messageId, { reactions: checkedReactions(ev.reactions) });
          return;
        case "chat_link_unfurl_removed":
        case "channel_link_unfurl_removed":
          if (inOpen(ev.type === "chat_link_unfurl_removed" ? "dm" : "channel"))
            patch(messageId, { removedUnfurlUrls: Array.isArray(ev.removedUnfurlUrls) ? ev.removedUnfurlUrls.filter((u): u is string => typeof u === "string") : [] });
          return;
        case "channel_cleared":
          channelCleared(String(ev.channelId));
          return;
        case "channel_updated": {
          const id = String(ev.channelId ?? ev.id);
          setChannels((l) => patchById(l, id, { name: ev.name as string, topic: ev.topic as string, isPrivate: ev.isPrivate === true }));
          return;
        }
        case "channel_deleted":
          dropChannel(String(ev.channelId));
          return;
        case "channel_membership_changed": {
          void reloadChannels();
          const id = String(ev.channelId);
          // someone else leaving the channel leaves it open for the user
          const member = typeof ev.memberEmail === "string" ? ev.memberEmail.toLowerCase() : null;
          if (ev.action === "remove" && (member === null || member === userEmail.toLowerCase())) {
            if (t?.kind === "channel" && t.id === id) closeThread();
            SyncCache.deleteCachedMessages(`channel:${id}`);
          }
          return;
        }
        case "admins_changed":
          void reloadAdmins();
          return;
        case "sync_unread_changed":
          void reloadConversations();
          void reloadChannels();
          return;
      }
    }
    return SyncCache.subscribe(onChange);
  }, [userEmail, reloadConversations, reloadChannels, reloadAdmins, markThreadRead, loadChannelMembers, closeThread, channelCleared, dropChannel, patch]);

  // The people of the open thread: its members, or the conversation's other participants.
  const people: Person[] =
    thread?.kind === "channel" ? members : (conversations.find((c) => c.id === thread?.id)?.otherParticipants ?? []);
  const knownNames = people.map(personName);

  return {
    conversations, channels, conversationsFailed, channelsFailed, admins, members, isAdmin, thread, messages, loading, loadFailed, hasMore, loadingOlder, newMarker,
    people, knownNames, viewingContext, highlight, highlightId: highlight?.id ?? null,
    openThread, openThreadAtMessage, jumpToLatest, closeThread, loadOlder, appendMessage, patch, afterSend, setMessages,
    replyRoot, replies, openReplies, closeReplies, sendReply,
    reloadConversations, reloadChannels, reloadAdmins, reloadMembers: loadChannelMembers, dropConversation, dropChannel, channelCleared, patchChannel,
  };
}

export type SyncState = ReturnType<typeof useSyncState>;
