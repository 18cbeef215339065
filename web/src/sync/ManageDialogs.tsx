// Which management dialog of the Sync tab is open, and drawing it.
import type { AppTheme } from "../shared/theme";
import type { Channel, Conversation } from "./syncCache";
import type { SyncState } from "./useSyncState";
import { DeleteConversationDialog, NewMessageDialog } from "./ConversationDialogs";
import { BrowseChannelsDialog, ChannelSettingsDialog, CreateChannelDialog } from "./ChannelDialogs";
import SyncSettingsDialog from "./SyncSettingsDialog";

export type ManageDialog =
  | { kind: "new-message" }
  | { kind: "delete-conversation"; conversation: Conversation }
  | { kind: "browse-channels" }
  | { kind: "create-channel" }
  | { kind: "channel-settings" }
  | { kind: "sync-settings" };

export interface ManageDialogsProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  dialog: ManageDialog | null;
  // the channel on screen: its settings close with it
  openChannel: Channel | undefined;
  onClose(): void;
}

export default function ManageDialogs({ theme, state, userEmail, dialog, openChannel, onClose }: ManageDialogsProps) {
  if (!dialog) return null;
  const common = { theme, state, userEmail, onClose };
  switch (dialog.kind) {
    case "new-message":
      return <NewMessageDialog {...common} />;
    case "delete-conversation":
      return <DeleteConversationDialog {...common} conversation={dialog.conversation} />;
    case "browse-channels":
      return <BrowseChannelsDialog {...common} />;
    case "create-channel":
      return <CreateChannelDialog {...common} />;
    case "channel-settings":
      return openChannel ? <ChannelSettingsDialog key={openChannel.id} {...common} channel={openChannel} /> : null;
    case "sync-settings":
      return <SyncSettingsDialog {...common} />;
  }
}
