// The conversation and channel records as the notification service lists them, shared by the
// service's client (syncApi) and the cache that keeps them (syncCache).
import type { Person } from "./chatText";

export interface Conversation {
  id: string;
  otherParticipants: Person[];
  lastMessageId: number | null;
  lastReadMessageId: number | null;
  lastMessageBody?: string | null;
  lastMessageAt?: number | null;
  // the messages after the last read one, when they could be counted
  unreadCount?: number;
}

export interface Channel {
  id: string;
  name: string;
  topic?: string | null;
  isPrivate: boolean;
  isMember: boolean;
  mentionCount: number;
  lastMessageId: number | null;
  lastReadMessageId: number | null;
  lastMessageBody?: string | null;
  lastMessageAt?: number | null;
}
