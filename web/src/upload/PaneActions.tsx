// The toolbars of the two panes. What they offer follows the ticked entries, the cut entries and
// the connection; an operation of the tab or a running transfer disables them.
import type { ReactNode } from "react";
import PickSelect from "../shared/PickSelect";
import { quickAccessWidth, splitQuickAccess, type QuickEntry } from "./quickAccess";
import type { Clipboard } from "./useFileOperations";

interface ButtonOptions {
  title?: string;
  disabled?: boolean;
  primary?: boolean;
}

const toolbarButton = (key: string, label: string, onClick: () => void, disabled: boolean, opts: ButtonOptions = {}) => (
  <span key={key}>
    <button type="button" className={opts.primary ? "btn-action btn-primary" : undefined} title={opts.title} disabled={disabled || opts.disabled} onClick={onClick}>
      {label}
    </button>
  </span>
);

// Opening a folder by keys waits for Enter or leaving the list (see PickSelect): arrow keys on the
// closed list opened each folder on the way.
function QuickAccessSelect({ quick, windowWidth, disabled, onOpen }: { quick: QuickEntry[]; windowWidth: number; disabled: boolean; onOpen(path: string): void }) {
  const qa = quickAccessWidth(windowWidth);
  const { folders, drives } = splitQuickAccess(quick);
  const picks = (entries: QuickEntry[]) => entries.map((q) => ({ value: q.path, label: q.name }));
  return (
    <PickSelect
      label="Quick Access"
      placeholder={qa.narrow ? "Quick…" : "Quick Access..."}
      choices={[
        { group: "Quick Folders", choices: picks(folders) },
        { group: "Drives & Volumes", choices: picks(drives) },
      ]}
      disabled={disabled}
      style={{ width: qa.width }}
      onChoose={onOpen}
    />
  );
}

const UPLOAD_PICKS = [
  { value: "file", label: "File" },
  { value: "folder", label: "Folder" },
];

export interface LocalPaneActionsProps {
  small: boolean;
  disabled: boolean;
  connected: boolean;
  quick: QuickEntry[];
  windowWidth: number;
  chosen: string[];
  clipboard: Clipboard | null;
  onQuickAccess(path: string): void;
  onPaste(): void;
  onUpload(): void;
  onPickAndUpload(directory: boolean): void;
  onCut(): void;
  onNewFolder(): void;
  onDelete(): void;
}

export function LocalPaneActions(p: LocalPaneActionsProps) {
  const { small, disabled, connected, chosen, clipboard } = p;
  const actions: ReactNode[] = [];
  if (!small && p.quick.length > 0) actions.push(<QuickAccessSelect key="quick" quick={p.quick} windowWidth={p.windowWidth} disabled={disabled} onOpen={p.onQuickAccess} />);
  if (clipboard?.type === "local") actions.push(toolbarButton("paste", "Paste", p.onPaste, disabled, { title: `Paste ${clipboard.files.length} item(s)` }));
  if (chosen.length > 0 && connected) actions.push(toolbarButton("up", `Upload (${chosen.length})`, p.onUpload, disabled, { primary: true }));
  else if (!small)
    actions.push(
      // the pick opens the desktop's file chooser: arrow keys on the closed list only choose
      <PickSelect
        key="upmenu"
        label="Upload..."
        title="Pick External Item"
        placeholder="Upload..."
        choices={UPLOAD_PICKS}
        disabled={disabled || !connected}
        onChoose={(v) => p.onPickAndUpload(v === "folder")}
      />,
    );
  if (chosen.length > 1) actions.push(toolbarButton("cut", `Cut ${chosen.length} Items`, p.onCut, disabled));
  if (chosen.length === 0) actions.push(toolbarButton("nf", "New Folder", p.onNewFolder, disabled));
  actions.push(toolbarButton("del", "Delete", p.onDelete, disabled, { disabled: chosen.length === 0 }));
  return <>{actions}</>;
}

export interface RemotePaneActionsProps {
  disabled: boolean;
  connected: boolean;
  chosen: string[];
  clipboard: Clipboard | null;
  onPaste(): void;
  onDownload(): void;
  onCut(): void;
  onNewFolder(): void;
  onDelete(): void;
}

export function RemotePaneActions(p: RemotePaneActionsProps) {
  const { disabled, connected, chosen, clipboard } = p;
  const actions: ReactNode[] = [];
  if (clipboard?.type === "remote" && connected) actions.push(toolbarButton("paste", "Paste", p.onPaste, disabled, { title: `Paste ${clipboard.files.length} item(s)` }));
  if (chosen.length > 0 && connected) actions.push(toolbarButton("down", `Download (${chosen.length})`, p.onDownload, disabled, { primary: true }));
  else actions.push(toolbarButton("nf", "New Folder", p.onNewFolder, disabled, { disabled: !connected }));
  if (chosen.length > 1 && connected) actions.push(toolbarButton("cut", `Cut ${chosen.length} Items`, p.onCut, disabled));
  actions.push(toolbarButton("del", "Delete", p.onDelete, disabled, { disabled: chosen.length === 0 }));
  return <>{actions}</>;
}
