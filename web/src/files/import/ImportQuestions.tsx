// The two questions after Copy Selected To in basic mode: which shoot of which day, then which
// kind of media.
import type { ReactNode } from "react";
import { addDaysIso, isoToDateFolder, todayIso } from "../../shared/shootNaming";
import { useDialogFocus } from "../../shared/dialogFocus";
import type { AppTheme } from "../../shared/theme";
import { offeredTargets, type MediaTarget } from "./importRules";
import {
  backButton, bold, choiceButton, danger, dayBadge, dayCard, dayNumber, dayPlace, dim, grow, importButton, modeChoice, modeChoices,
  questionBox, questionChoices, questionOverlay, questionText, questionTitle, shootChoice, shootChoices, shootCount, shootNumber, shootTime,
  softer,
} from "./importStyles";
import type { Chooser, Picker } from "./useImportCopy";
import { TextInPieces } from "../../shared/longText";

export function DestinationPicker(p: { theme: AppTheme; picker: Picker; items: string; onClose(): void; onDay(day: string): void; onShoot(day: string, folder: string): void }) {
  const { theme, picker, items } = p;
  const button = (primary = false) => importButton(theme, primary);
  const loadPicker = (day: string) => p.onDay(day);
  return (
    <SubDialog theme={theme} onClose={p.onClose} label="Destination">
      <h3 style={questionTitle}> This media is for which shoot?</h3>
      <div style={questionText}>{items} → Media Source / {isoToDateFolder(picker.day)}</div>
      <DayCard theme={theme} day={picker.day} />
      <div style={questionChoices}>
        <input type="date" aria-label="Jump to date" value={picker.day} onChange={(e) => e.target.value && loadPicker(e.target.value)} style={choiceButton(theme)} />
        <button style={button()} onClick={() => loadPicker(addDaysIso(picker.day, -1))}>Previous day</button>
        <button style={button()} onClick={() => loadPicker(todayIso())}>Today</button>
        <button style={button()} onClick={() => loadPicker(addDaysIso(picker.day, 1))}>Next day</button>
      </div>
      {picker.loading && <div style={dim}>Reading this day's shoot folders...</div>}
      {picker.error && <div style={danger(theme)}>{picker.error}</div>}
      {picker.calendarFailed && <div role="alert" style={danger(theme)}>Couldn't reach Google Calendar — the shoots of this day aren't shown.</div>}
      {!picker.loading && !picker.error && picker.rows.length === 0 && (
        <div style={softer}>
          <div>No shoot folders for {picker.day === todayIso() ? "today" : "this day"}.</div>
          {picker.day === todayIso() && (
            <div>Use <b>⚙</b> on the toolbar, then <b>Create</b> under Create Folders to Upload, to build them from your calendar.</div>
          )}
        </div>
      )}
      <div style={shootChoices}>
        {picker.rows.map((r) => (
          <button key={r.folder} data-folder={r.folder} style={shootChoice(theme)} onClick={() => p.onShoot(picker.day, r.folder)}>
            {r.event && <span style={shootNumber(theme)}>{r.event.time}</span>}
            <span style={grow}>
              <div style={bold}>{r.folder}</div>
              <div style={shootTime}>{r.event ? <TextInPieces text={r.event.summary} /> : picker.calendarFailed ? "" : "Not on this day's calendar"}</div>
            </span>
            {r.event?.tags.map((t) => <span key={t} style={shootCount(theme)}>{t}</span>)}
          </button>
        ))}
      </div>
    </SubDialog>
  );
}

export function MediaTypeChooser(p: { theme: AppTheme; chooser: Chooser; items: string; onClose(): void; onTarget(target: MediaTarget): void; onOtherShoot(): void }) {
  const { theme, chooser, items } = p;
  const button = (primary = false) => importButton(theme, primary);
  return (
    <SubDialog theme={theme} onClose={p.onClose} label="Media type">
      <h3 style={questionTitle}> What type of media is this?</h3>
      <div style={questionText}>{items} → {chooser.name}</div>
      {chooser.kinds === null ? (
        <div style={dim}>Checking what's on the card...</div>
      ) : (
        <div style={modeChoices}>
          {offeredTargets(chooser.kinds).map((t) => (
            <button key={t.label} data-target={t.label} style={modeChoice(theme)} onClick={() => p.onTarget(t)}>{t.label}</button>
          ))}
        </div>
      )}
      <button style={backButton(theme)} onClick={p.onOtherShoot}>
        {" "}Pick a different shoot
      </button>
    </SubDialog>
  );
}

function SubDialog(p: { theme: AppTheme; label: string; onClose(): void; children: ReactNode }) {
  const dialog = useDialogFocus({ onClose: p.onClose });
  return (
    <div onClick={(e) => e.target === e.currentTarget && p.onClose()} style={questionOverlay(p.theme)}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label={p.label} style={questionBox(p.theme)}>
        {p.children}
      </div>
    </div>
  );
}

function DayCard({ theme, day }: { theme: AppTheme; day: string }) {
  const d = new Date(day + "T12:00:00");
  return (
    <div style={dayCard(theme)}>
      <div style={dayNumber(theme)}>{d.getDate()}</div>
      <div>
        <div style={bold}>{d.toLocaleDateString(undefined, { weekday: "long" })}</div>
        <div style={dayPlace}>{d.toLocaleDateString(undefined, { month: "long", day: "numeric" })}</div>
      </div>
      {day === todayIso() && <span style={dayBadge(theme)}>TODAY</span>}
    </div>
  );
}
