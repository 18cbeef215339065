// Starting a direct conversation with one or more people, and removing one from the user's list.
import { useState } from "react";
import type { AppTheme } from "../shared/theme";
import { participantsLabel } from "./chatText";
import type { Conversation } from "./syncCache";
import * as api from "./syncApi";
import type { SyncState } from "./useSyncState";
import { useDirectory } from "./useDirectory";
import SyncDialog, { PeopleSearch, ConfirmDialog, PersonRow, emptyLine, filterPeople } from "./SyncDialog";

export interface ConversationDialogProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  onClose(): void;
}

export function startButtonText(selected: number): string {
  return selected > 1 ? `Start Group with ${selected} People` : "Start Conversation";
}

export function NewMessageDialog({ theme, state, userEmail, onClose }: ConversationDialogProps) {
  const directory = useDirectory(userEmail);
  const [query, setQuery] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const shown = filterPeople(directory ?? [], query);
  const toggle = (email: string) => setPicked((cur) => (cur.includes(email) ? cur.filter((e) => e !== email) : [...cur, email]));

  async function start() {
    if (picked.length === 0 || busy) return;
    setBusy(true);
    try {
      const answer = await api.startConversation(userEmail, picked);
      onClose();
      await state.reloadConversations();
      void state.openThread({ kind: "dm", id: String(answer.conversationId) });
    } catch (e) {
      console.error("Failed to start Sync conversation:", e);
      setBusy(false);
    }
  }

  return (
    <SyncDialog theme={theme} title="New Message" onClose={onClose} className="sync-new-message">
      <PeopleSearch theme={theme} query={query} onChange={setQuery} />
      <div className="sync-people" style={{ margin: "10px 0", maxHeight: 300, overflowY: "auto" }}>
        {directory !== null && directory.length === 0 && emptyLine("No other Lumenfold users found yet.")}
        {directory !== null && directory.length > 0 && shown.length === 0 && emptyLine("No matches.")}
        {shown.map((p) => {
          const on = picked.includes(p.email);
          return (
            <PersonRow key={p.email} theme={theme} person={p} selected={on} onClick={() => toggle(p.email)}>
              <span
                className="sync-check"
                aria-hidden="true"
                style={{
                  width: 18, height: 18, borderRadius: "50%", flexShrink: 0, display: "inline-flex", alignItems: "center", justifyContent: "center", fontSize: 12,
                  border: `2px solid ${on ? theme.accent : theme.inputBorder}`, background: on ? theme.accent : "transparent", color: "#fff",
                }}
              >
                {on ? "✓" : ""}
              </span>
            </PersonRow>
          );
        })}
      </div>
      <button
        type="button"
        className="sync-start btn-action btn-primary"
        disabled={picked.length === 0 || busy}
        onClick={() => void start()}
        style={{ width: "100%", padding: "9px 14px", borderRadius: 8, fontWeight: 600 }}
      >
        {startButtonText(picked.length)}
      </button>
    </SyncDialog>
  );
}

// The question before a conversation leaves the user's list; the service keeps it for the others.
export function DeleteConversationDialog({ theme, state, userEmail, onClose, conversation }: ConversationDialogProps & { conversation: Conversation }) {
  async function remove() {
    onClose();
    try {
      await api.deleteConversation(conversation.id, userEmail);
      state.dropConversation(conversation.id);
    } catch (e) {
      console.error("Failed to delete Sync conversation:", e);
    }
  }
  return (
    <ConfirmDialog
      theme={theme}
      title="Delete Conversation"
      text={`Delete your conversation with ${participantsLabel(conversation.otherParticipants)}? It'll only be removed from your own list — they'll keep their copy, and it'll reappear for you if either of you sends a new message.`}
      confirmLabel="Delete"
      onCancel={onClose}
      onConfirm={() => void remove()}
    />
  );
}
