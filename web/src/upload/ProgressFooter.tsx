// The foot of the tab: the banner for uploads no shoot has claimed, today's shoots, the running
// transfer's progress with Stop, what the last batch could not send, and the log.
import { useState } from "react";
import type { AppTheme } from "../shared/theme";
import FailureNotice from "./FailureNotice";
import LogPanel from "./LogPanel";
import { AMBER, GREEN, markColour } from "./tabStatus";
import { buildChecklist, showUnassignedBanner, type UploadTrackerSurface } from "./tracker";
import { shownSpeed, useQuietMs } from "./stall";
import type { SessionSnapshot } from "./useSessionSnapshot";
import { uploadSession } from "./uploadSession";

function UnassignedBanner({ unassigned, onPick, onDismiss }: { unassigned: number; onPick(): void; onDismiss(): void }) {
  return (
    <div className="upload-banner" role="status" style={{ borderColor: AMBER }}>
      <span>{`${unassigned} files uploaded — not linked to a shoot`}</span>
      <button type="button" onClick={onPick}>
        Pick shoot
      </button>
      <button type="button" title="These aren't a shoot" aria-label="These aren't a shoot" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

// Today's shoots, folded under one header line; the status when there are none.
function ShootChecklist({ tracker, transferring, theme }: { tracker: UploadTrackerSurface; transferring: boolean; theme: AppTheme }) {
  const [open, setOpen] = useState(false);
  const checklist = buildChecklist(tracker);
  const status = tracker.todaysStatus();
  return (
    <div className="upload-checklist">
      {checklist === null ? (
        status === "loading" ? null : status === "error" ? (
          <span style={{ color: AMBER }}>⚠ Couldn't read today's calendar — retrying</span>
        ) : (
          <span style={{ color: theme.tabInactive }}>No shoots to upload today</span>
        )
      ) : (
        <>
          <button type="button" className="upload-checklist-header" aria-expanded={open} onClick={() => setOpen((o) => !o)} style={{ color: checklist.allDone ? GREEN : theme.text }}>
            {checklist.header}
          </button>
          {open && (
            <ul className="upload-checklist-rows">
              {checklist.rows.map((r) => (
                <li key={r.shoot.id} title={r.tooltip} style={{ opacity: r.live ? 1 : 0.55 }}>
                  <span className="upload-mark" style={{ color: markColour(r.mark, theme) }}>
                    {r.mark === "check" ? "✓" : "●"}
                  </span>
                  <span className="upload-checklist-label">{r.label}</span>
                  {!transferring && r.progress && <span style={{ color: markColour(r.mark, theme) }}>{r.progress}</span>}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}

// The batch line shows for a batch of more than one item, or one whose size is known.
function TransferProgress({ snap, theme, onStop }: { snap: SessionSnapshot; theme: AppTheme; onStop(): void }) {
  const batchLine = snap.batch.active && (snap.batch.totalItems > 1 || uploadSession.totalBytes > 0);
  const quiet = useQuietMs(snap.progress !== null);
  return (
    <div className="upload-progress" aria-label="Transfer progress">
      {batchLine && (
        <div className="upload-progress-line">
          <span>{`Total Progress (${snap.batch.currentItemIndex} of ${snap.batch.totalItems})`}</span>
          <span>{`${Math.round(snap.percent)}%`}</span>
          <div className="upload-bar">
            <div style={{ width: `${snap.percent}%`, background: theme.highlight }} />
          </div>
        </div>
      )}
      {snap.progress && (
        <div className="upload-progress-line">
          <span className="upload-progress-name" title={snap.progress.filename}>
            {snap.progress.filename}
          </span>
          <span className="upload-progress-speed">{shownSpeed(snap.progress.speed, quiet)}</span>
          <div className="upload-bar">
            <div style={{ width: `${Number(snap.progress.percentage) || 0}%`, background: GREEN }} />
          </div>
          <button type="button" title="Stop" aria-label="Stop" onClick={onStop}>
            ■
          </button>
        </div>
      )}
    </div>
  );
}

export interface ProgressFooterProps {
  theme: AppTheme;
  small: boolean;
  snap: SessionSnapshot;
  tracker: UploadTrackerSurface;
  unassigned: number;
  bannerDismissed: boolean;
  logsOpen: boolean;
  setLogsOpen(update: (open: boolean) => boolean): void;
  onPickShoot(): void;
  onDismissBanner(): void;
  onStop(): void;
}

export default function ProgressFooter(p: ProgressFooterProps) {
  const { theme, snap, unassigned, bannerDismissed } = p;
  const transferring = snap.transferring;
  return (
    <div className="upload-footer" style={{ borderTop: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
      {!transferring && !bannerDismissed && showUnassignedBanner(unassigned, transferring, bannerDismissed) && (
        <UnassignedBanner unassigned={unassigned} onPick={p.onPickShoot} onDismiss={p.onDismissBanner} />
      )}
      <ShootChecklist tracker={p.tracker} transferring={transferring} theme={theme} />
      {transferring && <TransferProgress snap={snap} theme={theme} onStop={p.onStop} />}
      <FailureNotice theme={theme} />
      <LogPanel logs={snap.logs} open={p.logsOpen} setOpen={p.setLogsOpen} small={p.small} />
    </div>
  );
}
