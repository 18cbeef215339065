// The admins' settings of the team chat: who else administers it.
import { useState } from "react";
import type { AppTheme } from "../shared/theme";
import * as api from "./syncApi";
import type { SyncState } from "./useSyncState";
import { useDirectory } from "./useDirectory";
import SyncDialog, { PeopleSearch, PersonRow, SETTINGS_WIDTH, emptyLine, filterPeople, sectionTitle } from "./SyncDialog";

export interface SyncSettingsDialogProps {
  theme: AppTheme;
  state: SyncState;
  userEmail: string;
  onClose(): void;
}

export default function SyncSettingsDialog({ theme, state, userEmail, onClose }: SyncSettingsDialogProps) {
  const directory = useDirectory(userEmail);
  const [query, setQuery] = useState("");
  const admins = state.admins;
  const adminEmails = new Set(admins.map((a) => a.email));
  const shownAdmins = filterPeople(admins, query);
  const addable = filterPeople((directory ?? []).filter((p) => !adminEmails.has(p.email)), query);
  // the last admin stays: someone must be able to manage the chat
  const canRemove = admins.length > 1;

  async function change(email: string, action: api.MemberAction) {
    try {
      await api.changeAdmin(userEmail, email, action);
    } catch (e) {
      console.error(action === "add" ? "Failed to add admin:" : "Failed to remove admin:", api.refusalText(e));
      return;
    }
    await state.reloadAdmins();
  }

  return (
    <SyncDialog theme={theme} title="Sync Settings" onClose={onClose} width={SETTINGS_WIDTH} className="sync-settings">
      <PeopleSearch theme={theme} query={query} onChange={setQuery} />
      <h4 style={sectionTitle}>Admins</h4>
      <div className="sync-admins">
        {shownAdmins.length === 0 && emptyLine("No matches.")}
        {shownAdmins.map((p) => (
          <PersonRow key={p.email} theme={theme} person={p}>
            {canRemove && (
              <button type="button" className="sync-remove-admin" onClick={() => void change(p.email, "remove")} style={{ padding: "4px 10px", borderRadius: 6, fontSize: 12 }}>
                Remove admin
              </button>
            )}
          </PersonRow>
        ))}
      </div>
      <h4 style={sectionTitle}>Add an admin</h4>
      <div className="sync-add-admin" style={{ maxHeight: 240, overflowY: "auto" }}>
        {directory !== null && addable.length === 0 && emptyLine("No matches.")}
        {addable.map((p) => (
          <PersonRow key={p.email} theme={theme} person={p} onClick={() => void change(p.email, "add")}>
            <span aria-hidden="true" style={{ color: theme.accent, fontSize: 18, lineHeight: 1 }}>+</span>
          </PersonRow>
        ))}
      </div>
    </SyncDialog>
  );
}
