// The two questions after Copy Selected To in basic mode: which shoot of which day, then which
// kind of media.
import type { ReactNode } from "react";
import { addDaysIso, isoToDateFolder, todayIso } from "../../shared/shootNaming";
import { useDialogFocus } from "../../shared/dialogFocus";
import type { AppTheme } from "../../shared/theme";
import { offeredTargets, type MediaTarget } from "./importRules";
import { importButton } from "./importStyles";
import type { Chooser, Picker } from "./useImportCopy";
import { TextInPieces } from "../../shared/longText";

export function DestinationPicker(p: { theme: AppTheme; picker: Picker; items: string; onClose(): void; onDay(day: string): void; onShoot(day: string, folder: string): void }) {
  const { theme, picker, items } = p;
  const button = (primary = false) => importButton(theme, primary);
  const loadPicker = (day: string) => p.onDay(day);
  return (
    <SubDialog theme={theme} onClose={p.onClose} label="Destination">
      <h3 style={{ margin: "0 0 4px" }}> This media is for which shoot?</h3>
      <div style={{ fontSize: 13, opacity: 0.75, marginBottom: 12 }}>{items} → Media Source / {isoToDateFolder(picker.day)}</div>
      <DayCard theme={theme} day={picker.day} />
      <div style={{ display: "flex", gap: 6, margin: "10px 0" }}>
        <input type="date" aria-label="Jump to date" value={picker.day} onChange={(e) => e.target.value && loadPicker(e.target.value)} style={{ ...button(), flex: 1 }} />
        <button style={button()} onClick={() => loadPicker(addDaysIso(picker.day, -1))}>Previous day</button>
        <button style={button()} onClick={() => loadPicker(todayIso())}>Today</button>
        <button style={button()} onClick={() => loadPicker(addDaysIso(picker.day, 1))}>Next day</button>
      </div>
      {picker.loading && <div style={{ opacity: 0.7 }}>Reading this day's shoot folders...</div>}
      {picker.error && <div style={{ color: theme.statusDanger }}>{picker.error}</div>}
      {picker.calendarFailed && <div role="alert" style={{ color: theme.statusDanger }}>Couldn't reach Google Calendar — the shoots of this day aren't shown.</div>}
      {!picker.loading && !picker.error && picker.rows.length === 0 && (
        <div style={{ opacity: 0.8 }}>
          <div>No shoot folders for {picker.day === todayIso() ? "today" : "this day"}.</div>
          {picker.day === todayIso() && (
            <div>Use <b>⚙</b> on the toolbar, then <b>Create</b> under Create Folders to Upload, to build them from your calendar.</div>
          )}
        </div>
      )}
      <div style={{ display: "flex", flexDirection: "column", gap: 6, maxHeight: 280, overflowY: "auto" }}>
        {picker.rows.map((r) => (
          <button key={r.folder} data-folder={r.folder} style={{ ...button(), textAlign: "left", display: "flex", gap: 10, alignItems: "center" }} onClick={() => p.onShoot(picker.day, r.folder)}>
            {r.event && <span style={{ background: theme.accent, color: "#fff", borderRadius: 6, padding: "2px 6px", fontSize: 12 }}>{r.event.time}</span>}
            <span style={{ flex: 1 }}>
              <div style={{ fontWeight: 600 }}>{r.folder}</div>
              <div style={{ fontSize: 12, opacity: 0.7 }}>{r.event ? <TextInPieces text={r.event.summary} /> : picker.calendarFailed ? "" : "Not on this day's calendar"}</div>
            </span>
            {r.event?.tags.map((t) => <span key={t} style={{ fontSize: 11, opacity: 0.8, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" }}>{t}</span>)}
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
      <h3 style={{ margin: "0 0 4px" }}> What type of media is this?</h3>
      <div style={{ fontSize: 13, opacity: 0.75, marginBottom: 12 }}>{items} → {chooser.name}</div>
      {chooser.kinds === null ? (
        <div style={{ opacity: 0.7 }}>Checking what's on the card...</div>
      ) : (
        <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
          {offeredTargets(chooser.kinds).map((t) => (
            <button key={t.label} data-target={t.label} style={{ ...button(), padding: 14, fontWeight: 600 }} onClick={() => p.onTarget(t)}>{t.label}</button>
          ))}
        </div>
      )}
      <button style={{ ...button(), marginTop: 12 }} onClick={p.onOtherShoot}>
        {" "}Pick a different shoot
      </button>
    </SubDialog>
  );
}

function SubDialog(p: { theme: AppTheme; label: string; onClose(): void; children: ReactNode }) {
  const dialog = useDialogFocus({ onClose: p.onClose });
  return (
    <div onClick={(e) => e.target === e.currentTarget && p.onClose()} style={{ position: "fixed", inset: 0, zIndex: 1300, background: p.theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label={p.label} style={{ width: 520, maxWidth: "92vw", padding: 20, background: p.theme.cardBg, color: p.theme.text, borderRadius: p.theme.radiusLg, border: `1px solid ${p.theme.borderColor}`, boxShadow: p.theme.shadowCard }}>
        {p.children}
      </div>
    </div>
  );
}

function DayCard({ theme, day }: { theme: AppTheme; day: string }) {
  const d = new Date(day + "T12:00:00");
  return (
    <div style={{ display: "flex", gap: 12, alignItems: "center", padding: 10, borderRadius: theme.radiusMd, background: theme.inputBg, border: `1px solid ${theme.borderColor}` }}>
      <div style={{ fontSize: 28, fontWeight: 700, color: theme.accent }}>{d.getDate()}</div>
      <div>
        <div style={{ fontWeight: 600 }}>{d.toLocaleDateString(undefined, { weekday: "long" })}</div>
        <div style={{ fontSize: 13, opacity: 0.75 }}>{d.toLocaleDateString(undefined, { month: "long", day: "numeric" })}</div>
      </div>
      {day === todayIso() && <span style={{ marginLeft: "auto", fontSize: 11, fontWeight: 700, color: theme.accent }}>TODAY</span>}
    </div>
  );
}
