// The one-time notice over the Files tab that tells the user about the automatic cleanup.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { cleanupAgeShortLabel } from "../shared/cleanupAges";
import { noticeActions, noticeBox, noticeButton, noticeOverlay, noticePrimary, noticeTitle } from "./tabStyles";

export interface CleanupNoticeProps {
  theme: AppTheme;
  outputAge: string;
  mediaAge: string;
  trashAge: string;
  onReview(): void;
  onSnooze(): void;
  onDismiss(): void;
}

const short = (age: string) => (age === "never" ? "never" : cleanupAgeShortLabel(age));

export default function CleanupNotice(p: CleanupNoticeProps) {
  const { theme, onSnooze } = p;
  // Escape is "Remind me later", ahead of every other key handler of the page.
  const dialog = useDialogFocus({ onClose: onSnooze, escapeFirst: true });

  const bothNever = p.outputAge === "never" && p.mediaAge === "never";
  let first;
  if (bothNever) {
    first = <>Lumenfold can clear old shoots out of your Output Destination and Media Source on its own to free space, moving them to a <b>Trash</b> folder first. It is currently set to <b>Never</b> for both folders, so nothing is being moved.</>;
  } else if (p.outputAge === p.mediaAge) {
    first = <>Anything in your <b>Output Destination</b> or <b>Media Source</b> that goes untouched for <b>{short(p.outputAge)}</b> is moved to a <b>Trash</b> folder — not deleted.</>;
  } else {
    first = <>Untouched files are moved to a <b>Trash</b> folder rather than deleted: from the <b>Output Destination</b> after {short(p.outputAge)}, and from the <b>Media Source</b> after {short(p.mediaAge)}.</>;
  }
  const trash = bothNever ? null : p.trashAge === "never"
    ? " Nothing in the Trash is ever deleted automatically — it stays until you empty it yourself."
    : ` They stay there for ${short(p.trashAge)}, so you can drag anything back, and are only then deleted for good.`;
  const btn = noticeButton(theme);
  return (
    // the card's own lower corners: the Files tab's card does not clip what it holds
    <div style={noticeOverlay(theme)}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Automatic cleanup" style={noticeBox(theme)}>
        <h3 style={noticeTitle}>Automatic cleanup keeps your drive from filling up</h3>
        <p>{first}{trash}</p>
        <p><b>Files already in those folders are never touched.</b> Only shoots created from now on are managed, and a shoot you are still working on is left alone — the clock starts at the last change inside its folder. You can change any of this, or switch it off, in Settings → Files.</p>
        <div style={noticeActions}>
          <button style={noticePrimary(theme)} onClick={p.onReview}>Review the setting</button>
          <button style={btn} onClick={p.onSnooze}>Remind me later</button>
          <button style={btn} onClick={p.onDismiss}>Got it, don't show again</button>
        </div>
      </div>
    </div>
  );
}
