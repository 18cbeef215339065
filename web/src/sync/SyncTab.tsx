// The Sync screen: the team chat's channels and conversations, the open thread and its composer.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ButtonHTMLAttributes, type ReactNode, type RefObject } from "react";
import type { AppTheme } from "../shared/theme";
import { initialsOf, participantsLabel, personName, scrollToBottom, shownName, typingLabel } from "./chatText";
import { SyncCache, conversationUnread } from "./syncCache";
import { useSyncState, keyOf, type OpenThread } from "./useSyncState";
import MessageList from "./MessageList";
import Composer from "./Composer";
import MessageSearch, { JumpToLatestBar } from "./MessageSearch";
import type { SearchResult } from "./syncApi";
import type { Conversation } from "./syncCache";
import { useCollapseFlags } from "./sidebarState";
import { IconButton, ListLoadError, SectionHeader, SidebarHeader } from "./SidebarParts";
import ManageDialogs, { type ManageDialog } from "./ManageDialogs";
import ReplyPane, { REPLY_PANE_WIDTH } from "./ReplyPane";
import BottomSheet, { SheetButton } from "./BottomSheet";
import { useLongPress, useSwipeBack } from "./mobileGestures";
import ReconnectingLine from "./ReconnectingLine";
import { useRowWindow } from "./rowWindow";

// A conversation's row: the 24-pixel badge and the button's padding.
const CONVERSATION_ROW = 36;

export interface SyncTabProps {
  theme: AppTheme;
  isMobile: boolean;
  isOfflineMode: boolean;
  tokenExists: boolean;
  authenticating: boolean;
  loginToGoogle(): void;
  userEmail: string;
  userName: { first: string; last: string };
  // the phone layout hides the navigation while the composer has the keyboard
  onComposerFocusChange(focused: boolean): void;
}

const pill = (n: number) => (n > 99 ? "99+" : String(n));

function SignedOut({ theme, authenticating, loginToGoogle }: Pick<SyncTabProps, "theme" | "authenticating" | "loginToGoogle">) {
  return (
    <section className="sync-signed-out" style={{ display: "flex", justifyContent: "center", padding: "3rem 1rem", color: theme.text }}>
      <div style={{ maxWidth: 360, textAlign: "center", background: theme.cardBg, borderRadius: theme.radiusMd, padding: 24, boxShadow: theme.shadowCard }}>
        <h2 style={{ marginTop: 0 }}>Sync</h2>
        <p>Sign in with your Google Account to join channels and message other Lumenfold users.</p>
        <button type="button" disabled={authenticating} onClick={loginToGoogle} style={{ padding: "8px 16px", borderRadius: 8, border: "none", background: theme.accent, color: "#fff" }}>
          {authenticating ? "Authorizing..." : "Sign in with Google"}
        </button>
      </div>
    </section>
  );
}

function useTypingLine(threadKey: string | null, names: (email: string) => string): string {
  const emails = useSyncExternalStore(
    (l) => SyncCache.subscribe(l),
    () => (threadKey ? SyncCache.getTypingEmails(threadKey).join("\n") : ""),
  );
  return typingLabel(emails ? emails.split("\n").map(names) : []);
}

function SignedIn(props: SyncTabProps) {
  const { theme, userEmail } = props;
  const state = useSyncState(props.tokenExists, userEmail);
  const { thread, conversations, channels, people } = state;
  const joined = channels.filter((c) => c.isMember);
  const typing = useTypingLine(thread ? keyOf(thread) : null, (email) => {
    const p = people.find((x) => x.email === email);
    return p ? personName(p) : shownName(email);
  });
  const { onComposerFocusChange } = props;
  const [searchOpen, setSearchOpen] = useState(false);
  const openSearch = () => setSearchOpen(true);
  const openHit = (hit: SearchResult) => {
    const id = hit.kind === "channel" ? hit.channelId : hit.conversationId;
    if (id) void state.openThreadAtMessage({ kind: hit.kind, id: String(id) }, hit.messageId, hit.replyToId ?? null);
  };
  // a reply hit: brought into the middle of the reply pane once it shows
  const { highlightId, replies } = state;
  useEffect(() => {
    if (highlightId !== null) document.querySelector(`.sync-reply-pane .sync-reply[data-id="${highlightId}"]`)?.scrollIntoView?.({ block: "center" });
  }, [highlightId, replies]);
  useEffect(() => {
    if (!thread) onComposerFocusChange(false);
  }, [thread, onComposerFocusChange]);
  const tab = useRef<HTMLElement>(null);
  const chat = useRef<HTMLDivElement>(null);
  const chatWidth = useWidthOf(chat, !props.isMobile || !!thread);
  const [sheetFor, setSheetFor] = useState<Conversation | null>(null);
  // the keyboard coming up shrinks the list late: follow the bottom now and once it settled
  const onMainComposerFocus = useCallback(
    (focused: boolean) => {
      onComposerFocusChange(focused);
      if (!focused) return;
      const list = () => chat.current?.querySelector<HTMLElement>(".sync-message-list") ?? null;
      scrollToBottom(list(), "smooth");
      setTimeout(() => scrollToBottom(list(), "smooth"), 320);
    },
    [onComposerFocusChange],
  );
  const replyOpen = state.replyRoot !== null;
  useSwipeBack(
    tab,
    props.isMobile && !!thread,
    () => (replyOpen ? chat.current?.querySelector<HTMLElement>(".sync-reply-pane") ?? null : chat.current),
    replyOpen ? state.closeReplies : state.closeThread,
  );
  const isOpen = (t: OpenThread) => thread?.kind === t.kind && thread.id === t.id;
  const openChannel = channels.find((c) => thread?.kind === "channel" && c.id === thread.id);
  const openConversation = conversations.find((c) => thread?.kind === "dm" && c.id === thread.id);
  const row = (active: boolean) => ({
    display: "flex", alignItems: "center", gap: 8, width: "100%", padding: "6px 10px", border: "none", borderRadius: 6, cursor: "pointer",
    background: active ? theme.sidebarActiveBg : "transparent", color: active ? "#fff" : theme.text, textAlign: "left" as const,
  });
  const showList = !props.isMobile || !thread;
  const sidebar = useRef<HTMLElement>(null);
  const dmList = useRef<HTMLDivElement>(null);
  const [collapsed, setCollapsed] = useCollapseFlags();
  const sidebarHidden = !props.isMobile && collapsed.sidebar;
  const shownDms = collapsed.dms ? [] : conversations;
  const dmWindow = useRowWindow(sidebar, dmList, shownDms.length, CONVERSATION_ROW);
  // read by the message search
  const [dialog, setDialog] = useState<ManageDialog | null>(null);
  const closeDialog = () => setDialog(null);
  // asked from the row's hover button on the desktop and from the long-press sheet on mobile
  const requestDeleteConversation = (c: Conversation) => setDialog({ kind: "delete-conversation", conversation: c });
  useEffect(() => {
    if (dialog?.kind === "channel-settings" && !openChannel) setDialog(null);
  }, [dialog, openChannel]);
  const expandButton = sidebarHidden && <IconButton label="Expand sidebar" icon="expand" onClick={() => setCollapsed("sidebar", false)} />;

  return (
    <section ref={tab} className="sync-tab" style={{ display: "flex", height: "100%", minHeight: 0, color: theme.text, background: theme.bg }}>
      {showList && (
        <nav
          ref={sidebar}
          className={"sync-sidebar" + (props.isMobile ? "" : " sync-sidebar-desktop")}
          data-collapsed={sidebarHidden}
          aria-hidden={sidebarHidden}
          style={{
            width: props.isMobile ? "100%" : sidebarHidden ? 0 : 260, flexShrink: 0, boxSizing: "border-box", borderRight: sidebarHidden ? "none" : `1px solid ${theme.borderColor}`,
            background: theme.sidebarBg, overflowY: "auto", overflowX: "hidden", padding: sidebarHidden ? "8px 0" : 8, visibility: sidebarHidden ? "hidden" : undefined,
          }}
        >
          <SidebarHeader isAdmin={state.isAdmin} isMobile={props.isMobile} onOpenSearch={openSearch} onOpenSettings={() => setDialog({ kind: "sync-settings" })} onCollapse={() => setCollapsed("sidebar", true)} />
          <SectionHeader theme={theme} title="Channels" what="channels" collapsed={collapsed.channels} onToggle={() => setCollapsed("channels", !collapsed.channels)}>
            <IconButton label="Browse channels" icon="browse" onClick={() => setDialog({ kind: "browse-channels" })} />
            {state.isAdmin && <IconButton label="Create channel" icon="plus" onClick={() => setDialog({ kind: "create-channel" })} />}
          </SectionHeader>
          {state.channelsFailed && <ListLoadError theme={theme} what="channels" onRetry={() => void state.reloadChannels()} />}
          {!collapsed.channels && joined.length === 0 && !state.channelsFailed && <p style={{ fontSize: 13, margin: 8, opacity: 0.7 }}>No channels yet — browse to join one.</p>}
          {(collapsed.channels ? [] : joined).map((c) => {
            const t: OpenThread = { kind: "channel", id: c.id };
            const unread = (c.lastMessageId ?? 0) > (c.lastReadMessageId ?? 0);
            return (
              <button key={c.id} type="button" className="sync-channel" data-id={c.id} style={row(isOpen(t))} onClick={() => void state.openThread(t)}>
                <span>{c.isPrivate ? "🔒" : "#"}</span>
                <span style={{ flex: 1, fontWeight: unread ? 700 : 400 }}>{c.name}</span>
                {c.mentionCount > 0 && <span className="sync-pill">{pill(c.mentionCount)}</span>}
              </button>
            );
          })}
          <SectionHeader theme={theme} title="Direct Messages" what="direct messages" collapsed={collapsed.dms} onToggle={() => setCollapsed("dms", !collapsed.dms)}>
            <IconButton label="New message" icon="compose" onClick={() => setDialog({ kind: "new-message" })} />
          </SectionHeader>
          {state.conversationsFailed && <ListLoadError theme={theme} what="conversations" onRetry={() => void state.reloadConversations()} />}
          {!collapsed.dms && conversations.length === 0 && !state.conversationsFailed && <p style={{ fontSize: 13, margin: 8, opacity: 0.7 }}>No conversations yet.</p>}
          <div ref={dmList} className="sync-conversation-list" style={{ position: "relative", height: shownDms.length * CONVERSATION_ROW }}>
          {shownDms.slice(dmWindow.first, dmWindow.end).map((c, k) => {
            const t: OpenThread = { kind: "dm", id: c.id };
            const unread = conversationUnread(c);
            const one = c.otherParticipants.length === 1 ? c.otherParticipants[0] : null;
            return (
              <div key={c.id} className="sync-conversation-row" style={{ position: "absolute", left: 0, right: 0, top: (dmWindow.first + k) * CONVERSATION_ROW, height: CONVERSATION_ROW }}>
                <ConversationButton isMobile={props.isMobile} onLongPress={() => setSheetFor(c)} className="sync-conversation" data-id={c.id} style={row(isOpen(t))} onClick={() => void state.openThread(t)}>
                  <span style={{ width: 24, height: 24, borderRadius: "50%", background: theme.accent, color: "#fff", fontSize: 11, display: "inline-flex", alignItems: "center", justifyContent: "center" }}>
                    {one ? initialsOf(one.firstName, one.lastName, one.email) : "👥"}
                  </span>
                  <span style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", fontWeight: unread > 0 ? 700 : 400 }}>{participantsLabel(c.otherParticipants)}</span>
                  {unread > 0 && <span className="sync-pill">{pill(unread)}</span>}
                </ConversationButton>
                {!props.isMobile && <IconButton label="Delete conversation" icon="trash" className="sync-conversation-delete" onClick={() => requestDeleteConversation(c)} />}
              </div>
            );
          })}
          </div>
        </nav>
      )}
      {(!props.isMobile || thread) && (
        <div ref={chat} className={"sync-chat" + (props.isMobile ? " sync-panel-enter" : "")} style={{ flex: 1, display: "flex", minWidth: 0, position: "relative" }}>
          {!thread ? (
            <>
              {expandButton && <div style={{ position: "absolute", top: 8, left: 8 }}>{expandButton}</div>}
              <p className="sync-empty" style={{ margin: "auto", padding: "0 24px", textAlign: "center", opacity: 0.7 }}>Select a channel or conversation to start messaging.</p>
            </>
          ) : (
            <>
              <div className="sync-conversation-pane" style={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0 }}>
                <header className="sync-chat-header" style={{ display: "flex", alignItems: "center", gap: 8, padding: "8px 12px", borderBottom: `1px solid ${theme.borderColor}` }}>
                  {expandButton}
                  {openChannel ? (
                    <>
                      <span>{openChannel.isPrivate ? "🔒" : "#"}</span>
                      <strong>{openChannel.name}</strong>
                      {openChannel.topic && <span style={{ opacity: 0.7, fontSize: 13 }}>{openChannel.topic}</span>}
                    </>
                  ) : (
                    <strong>{participantsLabel(openConversation?.otherParticipants ?? [])}</strong>
                  )}
                  <span style={{ flex: 1 }} />
                  {openChannel && state.isAdmin && <IconButton label="Channel settings" icon="gear" onClick={() => setDialog({ kind: "channel-settings" })} />}
                  <button type="button" className="sync-icon-button" title="Close" aria-label="Close" onClick={state.closeThread}>{props.isMobile ? "←" : "×"}</button>
                </header>
                <ReconnectingLine />
                {state.viewingContext && <JumpToLatestBar theme={theme} onJump={() => void state.jumpToLatest()} />}
                <MessageList theme={theme} state={state} userEmail={userEmail} userName={props.userName} isMobile={props.isMobile} />
                <div className="sync-typing" style={{ fontStyle: "italic", fontSize: 12, minHeight: 16, padding: "0 12px", opacity: 0.7 }}>{typing}</div>
                <Composer theme={theme} state={state} userEmail={userEmail} isMobile={props.isMobile} isOfflineMode={props.isOfflineMode} onFocusChange={onMainComposerFocus} />
              </div>
              <ReplyPane
                theme={theme} state={state} userEmail={userEmail} userName={props.userName} isMobile={props.isMobile} isOfflineMode={props.isOfflineMode}
                onFocusChange={onComposerFocusChange} cover={props.isMobile || chatWidth < REPLY_PANE_WIDTH + CONVERSATION_MIN_WIDTH}
              />
            </>
          )}
        </div>
      )}
      {searchOpen && <MessageSearch theme={theme} isMobile={props.isMobile} userEmail={userEmail} onClose={() => setSearchOpen(false)} onOpen={openHit} />}
      <ManageDialogs theme={theme} state={state} userEmail={userEmail} dialog={dialog} openChannel={openChannel} onClose={closeDialog} />
      {sheetFor && (
        <BottomSheet theme={theme} label="Conversation" onClose={() => setSheetFor(null)}>
          {(close) => <SheetButton theme={theme} label="Delete conversation" danger onClick={() => close(() => requestDeleteConversation(sheetFor))} />}
        </BottomSheet>
      )}
    </section>
  );
}

// The narrowest the conversation may get with the reply pane beside it; narrower, the pane covers it.
const CONVERSATION_MIN_WIDTH = 380;

// The element's width as it is laid out, followed while `shown`.
function useWidthOf(ref: RefObject<HTMLElement | null>, shown: boolean): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !shown) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, shown]);
  return width;
}

// A conversation in the list; on the phone a long press offers its actions.
function ConversationButton({ isMobile, onLongPress, children, ...rest }: { isMobile: boolean; onLongPress(): void; children: ReactNode } & ButtonHTMLAttributes<HTMLButtonElement> & { "data-id": string }) {
  const press = useLongPress(onLongPress, isMobile);
  return (
    <button type="button" {...rest} {...press}>
      {children}
    </button>
  );
}

export default function SyncTab(props: SyncTabProps) {
  if (!props.tokenExists) return <SignedOut theme={props.theme} authenticating={props.authenticating} loginToGoogle={props.loginToGoogle} />;
  return <SignedIn {...props} />;
}
