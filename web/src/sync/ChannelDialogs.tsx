// Channels: browsing and joining the public ones, creating one, and an admin's settings of the
// open channel (name and topic, members, clearing and deleting).
import { useState, type CSSProperties, type ReactNode } from "react";
import type { AppTheme } from "../shared/theme";
import type { Channel } from "./syncCache";
import * as api from "./syncApi";
import type { SyncState } from "./useSyncState";
import { useDirectory } from "./useDirectory";
import SyncDialog, { ConfirmDialog, PersonRow, SETTINGS_WIDTH, emptyLine, fieldStyle, sectionTitle } from "./SyncDialog";

export interface ChannelDialogProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  onClose(): void;
}

const PRIVATE_LABEL = "Private — only admin-added members can see or join";

const primary: CSSProperties = { padding: "8px 14px", borderRadius: 8, fontWeight: 600 };

function Label({ children }: { children: ReactNode }) {
  return <span style={{ display: "block", fontSize: 13, fontWeight: 600, margin: "10px 0 4px" }}>{children}</span>;
}

function PrivateBox({ checked, onChange }: { checked: boolean; onChange(v: boolean): void }) {
  return (
    <label className="sync-private" style={{ display: "flex", alignItems: "flex-start", gap: 8, fontSize: 13, margin: "12px 0", lineHeight: 1.35, cursor: "pointer" }}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} style={{ margin: "2px 0 0" }} />
      <span>{PRIVATE_LABEL}</span>
    </label>
  );
}

export function BrowseChannelsDialog({ theme, state, userEmail, onClose }: ChannelDialogProps) {
  const open = state.channels.filter((c) => !c.isMember);
  async function join(c: Channel) {
    try {
      await api.joinChannel(c.id, userEmail);
      state.patchChannel(c.id, { isMember: true });
      onClose();
      void state.openThread({ kind: "channel", id: c.id });
    } catch (e) {
      console.error("Failed to join channel:", e);
    }
  }
  return (
    <SyncDialog theme={theme} title="Browse Channels" onClose={onClose} className="sync-browse">
      {open.length === 0 && emptyLine("No public channels to join right now.")}
      {open.map((c) => (
        <div key={c.id} className="sync-browse-channel" data-id={c.id} style={{ display: "flex", alignItems: "center", gap: 10, padding: "8px 0", borderBottom: `1px solid ${theme.borderColor}` }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <div style={{ fontWeight: 600 }}># {c.name}</div>
            {c.topic && <div style={{ fontSize: 12, opacity: 0.65, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{c.topic}</div>}
          </div>
          <button type="button" className="btn-action btn-primary" onClick={() => void join(c)} style={{ padding: "5px 12px", borderRadius: 8 }}>
            Join
          </button>
        </div>
      ))}
    </SyncDialog>
  );
}

export function CreateChannelDialog({ theme, state, userEmail, onClose }: ChannelDialogProps) {
  const [name, setName] = useState("");
  const [topic, setTopic] = useState("");
  const [isPrivate, setPrivate] = useState(false);
  const [busy, setBusy] = useState(false);
  async function create() {
    if (name.trim() === "" || busy) return;
    setBusy(true);
    try {
      const answer = await api.createChannel(userEmail, { name: name.trim(), topic: topic.trim(), isPrivate });
      onClose();
      await state.reloadChannels();
      void state.openThread({ kind: "channel", id: String(answer.channelId) });
    } catch (e) {
      console.error("Failed to create channel:", api.refusalText(e));
      setBusy(false);
    }
  }
  return (
    <SyncDialog theme={theme} title="Create a Channel" onClose={onClose} className="sync-create-channel">
      <input className="sync-channel-name" placeholder="e.g. general" aria-label="Channel name" value={name} autoFocus onChange={(e) => setName(e.target.value)} style={fieldStyle(theme)} />
      <input className="sync-channel-topic" placeholder="Topic (optional)" aria-label="Topic" value={topic} onChange={(e) => setTopic(e.target.value)} style={{ ...fieldStyle(theme), marginTop: 8 }} />
      <PrivateBox checked={isPrivate} onChange={setPrivate} />
      <button type="button" className="sync-create btn-action btn-primary" disabled={name.trim() === "" || busy} onClick={() => void create()} style={{ ...primary, width: "100%" }}>
        {busy ? "Creating..." : "Create Channel"}
      </button>
    </SyncDialog>
  );
}

type Danger = "clear" | "delete" | null;

export function ChannelSettingsDialog({ theme, state, userEmail, onClose, channel }: ChannelDialogProps & { channel: Channel }) {
  const directory = useDirectory(userEmail);
  const [name, setName] = useState(channel.name);
  const [topic, setTopic] = useState(channel.topic ?? "");
  const [isPrivate, setPrivate] = useState(channel.isPrivate);
  const [saving, setSaving] = useState(false);
  const [danger, setDanger] = useState<Danger>(null);
  const [dangerBusy, setDangerBusy] = useState(false);
  const id = channel.id;
  const memberEmails = new Set(state.members.map((m) => m.email));
  const addable = (directory ?? []).filter((p) => !memberEmails.has(p.email));

  async function save() {
    if (name.trim() === "" || saving) return;
    setSaving(true);
    const fields = { name: name.trim(), topic: topic.trim(), isPrivate };
    try {
      const answer = await api.updateChannel(id, userEmail, fields);
      const stored = typeof answer?.name === "string" && answer.name !== "" ? answer.name : fields.name;
      state.patchChannel(id, { ...fields, name: stored });
      setName(stored);
    } catch (e) {
      console.error("Failed to update channel:", e);
    } finally {
      setSaving(false);
    }
  }

  async function member(email: string, action: api.MemberAction) {
    try {
      await api.changeMember(id, userEmail, email, action);
    } catch (e) {
      console.error(action === "add" ? "Failed to add channel member:" : "Failed to remove channel member:", e);
      return;
    }
    await state.reloadMembers(id);
  }

  async function clearHistory() {
    setDangerBusy(true);
    try {
      await api.clearChannel(id, userEmail);
      state.channelCleared(id);
      setDanger(null);
    } catch (e) {
      console.error("Failed to clear channel history:", e);
    } finally {
      setDangerBusy(false);
    }
  }

  async function deleteIt() {
    setDangerBusy(true);
    try {
      await api.deleteChannel(id, userEmail);
      setDanger(null);
      onClose();
      state.dropChannel(id);
    } catch (e) {
      console.error("Failed to delete channel:", e);
      setDangerBusy(false);
    }
  }

  const dangerButton: CSSProperties = { padding: "7px 12px", borderRadius: 8, border: `1px solid ${theme.statusDanger}`, color: theme.statusDanger, background: "transparent", fontWeight: 600 };

  return (
    <>
      <SyncDialog theme={theme} title={`#${channel.name} Settings`} onClose={onClose} width={SETTINGS_WIDTH} className="sync-channel-settings">
        <h4 style={{ ...sectionTitle, marginTop: 0 }}>General</h4>
        <label>
          <Label>Channel name</Label>
          <input className="sync-channel-name" value={name} onChange={(e) => setName(e.target.value)} style={fieldStyle(theme)} />
        </label>
        <label>
          <Label>Topic</Label>
          <input className="sync-channel-topic" placeholder="Topic (optional)" value={topic} onChange={(e) => setTopic(e.target.value)} style={fieldStyle(theme)} />
        </label>
        <PrivateBox checked={isPrivate} onChange={setPrivate} />
        <button type="button" className="sync-save btn-action btn-primary" disabled={name.trim() === "" || saving} onClick={() => void save()} style={primary}>
          {saving ? "Saving..." : "Save Changes"}
        </button>

        <h4 style={sectionTitle}>Members</h4>
        <div className="sync-members">
          {state.members.map((p) => (
            <PersonRow key={p.email} theme={theme} person={p}>
              {p.email !== userEmail && (
                <button type="button" className="sync-remove-member" onClick={() => void member(p.email, "remove")} style={{ padding: "4px 10px", borderRadius: 6, fontSize: 12 }}>
                  Remove
                </button>
              )}
            </PersonRow>
          ))}
        </div>

        <h4 style={sectionTitle}>Add someone</h4>
        <div className="sync-add-member" style={{ maxHeight: 180, overflowY: "auto" }}>
          {addable.map((p) => (
            <PersonRow key={p.email} theme={theme} person={p} onClick={() => void member(p.email, "add")}>
              <span aria-hidden="true" style={{ color: theme.accent, fontSize: 18, lineHeight: 1 }}>+</span>
            </PersonRow>
          ))}
        </div>

        <h4 style={{ ...sectionTitle, color: theme.statusDanger, opacity: 1 }}>Danger Zone</h4>
        <div className="sync-danger" style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
          <button type="button" className="sync-clear-history" onClick={() => setDanger("clear")} style={dangerButton}>
            Clear Chat History
          </button>
          <button type="button" className="sync-delete-channel" onClick={() => setDanger("delete")} style={dangerButton}>
            Delete Channel
          </button>
        </div>
      </SyncDialog>
      {danger === "clear" && (
        <ConfirmDialog
          theme={theme}
          title="Clear Chat History"
          text={`Permanently delete every message in #${channel.name}? This can't be undone.`}
          confirmLabel="Clear History"
          busyLabel="Clearing..."
          busy={dangerBusy}
          onCancel={() => setDanger(null)}
          onConfirm={() => void clearHistory()}
        />
      )}
      {danger === "delete" && (
        <ConfirmDialog
          theme={theme}
          title="Delete Channel"
          text={`Permanently delete #${channel.name} for everyone? All messages and membership will be gone. This can't be undone.`}
          confirmLabel="Delete Channel"
          busyLabel="Deleting..."
          busy={dangerBusy}
          onCancel={() => setDanger(null)}
          onConfirm={() => void deleteIt()}
        />
      )}
    </>
  );
}
