// The delivery client: the local disk beside the delivery server, the transfers between them,
// today's shoots and the transfer log. Transfers and the log live in the session store, so they
// go on while another tab is shown.
import { useRef, useState } from "react";
import { osInfo } from "../shared/bridge";
import type { AppTheme } from "../shared/theme";
import { ConnectionHeader, ConnectionPanel } from "./ConnectionPanel";
import { todayFolderFor } from "./entries";
import FileDialogs from "./FileDialogs";
import FilePane from "./FilePane";
import { LocalPaneActions, RemotePaneActions } from "./PaneActions";
import PreviewViewer from "./PreviewViewer";
import ProgressFooter from "./ProgressFooter";
import ShootPickerDialog from "./ShootPickerDialog";
import { uploadTracker } from "./tracker";
import { transferRuns } from "./transferRuns";
import { connectOrDisconnect, useConnection } from "./useConnection";
import { useFileOperations, type Side } from "./useFileOperations";
import { useKeepAlive } from "./useKeepAlive";
import { useLocalListing, useRememberLocalPath } from "./useLocalListing";
import { useOpeningSequence } from "./useOpeningSequence";
import { usePreview } from "./usePreview";
import { useLandedUploads, useRemoteListing } from "./useRemoteListing";
import { useSessionSnapshot } from "./useSessionSnapshot";
import { useShootPicker } from "./useShootPicker";
import { useTodaysShoots } from "./useTodaysShoots";
import { useWindowWidth } from "./useWindowWidth";

export interface UploadTabProps {
  theme: AppTheme;
  conflictAction: string;
  uploadSpeedLimit: number;
  downloadSpeedLimit: number;
  simultaneousTransfers: number;
}

const isSmallOs = () => {
  const t = osInfo()?.osType;
  return t === "ios" || t === "android";
};

export default function UploadTab({ theme, conflictAction, uploadSpeedLimit, downloadSpeedLimit, simultaneousTransfers }: UploadTabProps) {
  const small = isSmallOs();
  const mounted = useRef(true);
  const [opBusy, setBusy] = useState(false);
  const [logsOpen, setLogsOpen] = useState(false);
  const [shownPane, setShownPane] = useState<Side>("local");

  // Effects run in the order of these calls: the store is watched before the opening sequence
  // makes its calls, the tracker's timers start after them.
  const connection = useConnection();
  const local = useLocalListing(mounted, small);
  const remote = useRemoteListing(mounted, connection.connectedRef, setBusy);
  const { snap, reconnecting, onBatchEnd } = useSessionSnapshot();
  useLandedUploads(remote, snap.active);
  const markDisconnected = () => {
    connection.markNotConnected();
    remote.clear();
  };
  const { videoPort } = useOpeningSequence({ small, mounted, connection, local, remote, setBusy, setLogsOpen, markDisconnected });
  useTodaysShoots();
  const windowWidth = useWindowWidth();
  useRememberLocalPath(local.path, small);

  // A batch that ends reloads both sides and clears both selections.
  onBatchEnd.current = () => {
    if (local.path) void local.listAt(local.path);
    if (connection.connectedRef.current) void remote.listAt(remote.path);
    local.setSelected(new Set());
    remote.setSelected(new Set());
  };

  const ops = useFileOperations({ local, remote, connectedRef: connection.connectedRef, setBusy });
  useKeepAlive(connection.connected && (ops.nameDialog !== null || ops.deleteAsk !== null));
  const picker = useShootPicker(local.path, mounted);
  const preview = usePreview(local);
  const runs = transferRuns({ connection, local, remote, conflictAction, uploadSpeedLimit, downloadSpeedLimit, simultaneousTransfers, clearUnassigned: picker.clearUnassigned, setLogsOpen, markDisconnected });

  const { connected } = connection;
  // An operation of the tab or a running transfer disables the buttons.
  const busy = opBusy || snap.active;
  const tracker = uploadTracker();
  const unassigned = tracker.countUnassignedImages();

  const localPane = (
    <FilePane
      title="Local Device"
      type="local"
      theme={theme}
      files={local.files}
      path={local.path}
      selectedNames={local.ticked}
      onToggleSelect={local.toggle}
      onSelectRange={local.tickRange}
      onNav={(e) => void local.open(e)}
      onUp={() => void local.goUp()}
      canGoUp={!local.atTop}
      onRefresh={(p) => void local.listAt(p)}
      actions={
        <LocalPaneActions
          small={small}
          disabled={busy}
          connected={connected}
          quick={local.quick}
          windowWidth={windowWidth}
          chosen={local.chosen}
          clipboard={ops.clipboard}
          onQuickAccess={(p) => void local.listAt(p)}
          onPaste={() => void ops.paste("local")}
          onUpload={() => void runs.uploadSelection()}
          onPickAndUpload={(directory) => void runs.pickAndUpload(directory)}
          onCut={() => ops.cut("local", local.chosen)}
          onNewFolder={() => ops.askNewFolder("local")}
          onDelete={() => ops.askDelete("local", local.chosen)}
        />
      }
      onRename={(e) => ops.askRename("local", e)}
      onCut={(e) => ops.cut("local", [e.name])}
      isConnected={connected}
      isSmallScreen={small}
      isLoading={busy}
      sortConfig={local.sort}
      onSortChange={local.changeSort}
      onPreview={(e) => void preview.open(e)}
      todayFolderName={todayFolderFor(local.path)}
    />
  );

  const remotePane = (
    <FilePane
      title="Remote Server"
      type="remote"
      theme={theme}
      files={connected ? remote.files : []}
      failure={remote.failure}
      path={remote.path}
      selectedNames={remote.ticked}
      onToggleSelect={remote.toggle}
      onSelectRange={remote.tickRange}
      onNav={remote.open}
      onUp={remote.goUp}
      canGoUp={connected && remote.path !== "/"}
      onRefresh={(p) => void remote.listAt(p)}
      actions={
        <RemotePaneActions
          disabled={busy}
          connected={connected}
          chosen={remote.chosen}
          clipboard={ops.clipboard}
          onPaste={() => void ops.paste("remote")}
          onDownload={() => void runs.downloadSelection()}
          onCut={() => ops.cut("remote", remote.chosen)}
          onNewFolder={() => ops.askNewFolder("remote")}
          onDelete={() => ops.askDelete("remote", remote.chosen)}
        />
      }
      onRename={connected ? (e) => ops.askRename("remote", e) : undefined}
      onCut={connected ? (e) => ops.cut("remote", [e.name]) : undefined}
      isConnected={connected}
      isSmallScreen={small}
      isLoading={busy}
      sortConfig={remote.sort}
      onSortChange={remote.changeSort}
    />
  );

  return (
    <div className="upload-tab" style={{ background: theme.bg, color: theme.text }}>
      <ConnectionHeader connection={connection} reconnecting={reconnecting} theme={theme} />
      {connection.panelOpen && (
        <ConnectionPanel
          connection={connection}
          busy={busy}
          theme={theme}
          onConnectOrDisconnect={() => void connectOrDisconnect(connection, { remote, mounted, setBusy, setLogsOpen, markDisconnected })}
        />
      )}

      {small && (
        <div className="upload-pane-switch">
          <button type="button" aria-pressed={shownPane === "local"} onClick={() => setShownPane("local")}>
            Local Files
          </button>
          <button type="button" aria-pressed={shownPane === "remote"} onClick={() => setShownPane("remote")}>
            Server Files
          </button>
        </div>
      )}
      <div className="upload-panes">
        {(!small || shownPane === "local") && localPane}
        {(!small || shownPane === "remote") && remotePane}
      </div>

      <ProgressFooter
        theme={theme}
        small={small}
        snap={snap}
        tracker={tracker}
        unassigned={unassigned}
        bannerDismissed={picker.bannerDismissed}
        logsOpen={logsOpen}
        setLogsOpen={setLogsOpen}
        onPickShoot={() => void picker.open()}
        onDismissBanner={picker.dismissBanner}
        onStop={() => void runs.stop()}
      />

      {picker.picker && <ShootPickerDialog picker={picker.picker} unassigned={unassigned} theme={theme} onChoose={picker.choose} onClose={picker.close} />}
      <FileDialogs ops={ops} theme={theme} small={small} />
      {preview.preview && <PreviewViewer siblings={preview.preview.siblings} initialIndex={preview.preview.index} isSmallScreen={small} videoServerPort={videoPort} onClose={preview.close} />}
    </div>
  );
}
