// The Manage Availability screen: the shown period's events day by day, and the changes to slots.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { invoke } from "../shared/bridge";
import type { CalendarEvent } from "../shared/calendarEvent";
import { fetchCalendarJson } from "../shared/googleAuth";
import type { CalendarTheme } from "./calendarTheme";
import {
  confirmDeleteOne,
  deleteSlot,
  editSlotForm,
  eventKind,
  groupByDate,
  isRecurring,
  markWholeDay,
  newSlotForm,
  rescheduleShoot,
  saveSlot,
  shownDates,
  slotsOfAnswer,
  takeTimeOff,
  toggleSlot,
  type ChangeDeps,
  type SlotForm,
  type SlotStatus,
} from "./availabilityRules";

export interface ManageAvailabilityProps {
  theme: CalendarTheme;
  darkMode: boolean;
  isMobile?: boolean;
  calEvents: CalendarEvent[];
  calLoading: boolean;
  currentWeekStart: Date;
  calendarView: string;
  selectedEvent: CalendarEvent | null;
  setSelectedEvent(e: CalendarEvent | null): void;
  fetchCalendar(silent?: boolean): Promise<void> | void;
  changeWeek(n: number): void;
  goToday(): void;
  handleJumpToDate(e: { target: { value: string } }): void;
  getToday(): string;
  formatDateKey(d: Date): string;
  tokenExists: boolean;
  sessionExpired: boolean;
  loginToGoogle(): void;
  autoScroll: boolean;
  onClose(): void;
}

const GREEN = "#27ae60";
const RED = "#e74c3c";
const ORANGE = "#f39c12";
const GREY = "#7f8c8d";
const WEEKDAY_LETTERS = ["S", "M", "T", "W", "T", "F", "S"];
const TODAY_CARD_ID = "today-card-availability";

export const nativeDialogs = {
  message: (message: string, title: string, kind: string) => invoke("plugin:dialog|message", { message, title, kind }).then(() => undefined, () => undefined),
  ask: (message: string, title: string, kind: string, okLabel: string, cancelLabel: string) =>
    invoke<boolean>("plugin:dialog|ask", { message, title, kind, okLabel, cancelLabel }).then((yes) => yes === true, () => false),
  alert: (message: string) => window.alert(message),
};

function Modal({ onOutside, children, label, style }: { onOutside(): void; children: ReactNode; label: string; style?: CSSProperties }) {
  return (
    <div
      className="availability-modal-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onOutside();
      }}
      style={{ position: "fixed", inset: 0, zIndex: 1200, background: "rgba(0,0,0,0.5)", display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div role="dialog" aria-label={label} style={{ padding: 20, borderRadius: 10, minWidth: 300, maxWidth: "92vw", ...style }}>
        {children}
      </div>
    </div>
  );
}

export default function ManageAvailability(p: ManageAvailabilityProps) {
  const { theme } = p;
  const [visible, setVisible] = useState(false);
  const [saving, setSaving] = useState(false);
  const [dayChange, setDayChange] = useState<{ date: string; target: SlotStatus } | null>(null);
  const [form, setForm] = useState<SlotForm | null>(null);
  const [timeOff, setTimeOff] = useState<{ start: string; end: string } | null>(null);
  const [chooser, setChooser] = useState<"edit" | "delete" | null>(null);
  const [resched, setResched] = useState<{ date: string; slot: string; slots: CalendarEvent[]; loading: boolean } | null>(null);
  const reschedDate = useRef<string | null>(null);

  const signedIn = p.tokenExists && !p.sessionExpired;
  const busy = saving || dayChange !== null;
  const deps: ChangeDeps = { ...nativeDialogs, invoke: (name, args) => invoke(name, args), refresh: () => void p.fetchCalendar(false) };

  useEffect(() => {
    const t = setTimeout(() => setVisible(true), 16);
    return () => clearTimeout(t);
  }, []);

  const close = () => {
    setVisible(false);
    setTimeout(p.onClose, 300);
  };

  // The slots of the reschedule panel's date; an answer for a date no longer chosen is dropped.
  const reschedOpen = resched !== null;
  const reschedDay = resched?.date;
  useEffect(() => {
    if (!reschedOpen || !reschedDay) return;
    reschedDate.current = reschedDay;
    setResched((r) => r && { ...r, slot: "", loading: true });
    fetchCalendarJson(reschedDay, reschedDay).then(
      (json) => {
        if (reschedDate.current !== reschedDay) return;
        let slots: CalendarEvent[] = [];
        try {
          slots = slotsOfAnswer(json);
        } catch (e) {
          console.error("Failed to parse slots", e);
        }
        setResched((r) => r && { ...r, slots, loading: false });
      },
      (e) => {
        if (reschedDate.current !== reschedDay) return;
        console.error("Failed to fetch slots", e);
        setResched((r) => r && { ...r, slots: [], loading: false });
      },
    );
  }, [reschedOpen, reschedDay]);

  const clearSelection = () => {
    p.setSelectedEvent(null);
    setResched(null);
    reschedDate.current = null;
  };

  const sel = p.selectedEvent;
  const selKind = sel ? eventKind(sel.summary) : null;

  const startEdit = (series: boolean) => {
    if (!sel) return;
    setChooser(null);
    setForm(editSlotForm(sel, series));
  };
  const runDelete = async (series: boolean) => {
    if (!sel) return;
    setChooser(null);
    setSaving(true);
    const ok = await deleteSlot(sel, series, deps);
    setSaving(false);
    if (ok) clearSelection();
  };
  const onDelete = async () => {
    if (!sel) return;
    if (isRecurring(sel)) setChooser("delete");
    else if (await confirmDeleteOne(deps)) await runDelete(false);
  };
  const onEdit = () => {
    if (!sel) return;
    if (isRecurring(sel)) setChooser("edit");
    else startEdit(false);
  };
  const onToggle = async () => {
    if (!sel) return;
    setSaving(true);
    const ok = await toggleSlot(sel, deps);
    setSaving(false);
    if (ok) clearSelection();
  };
  const onConfirmMove = async () => {
    if (!sel || !resched?.slot) return;
    setSaving(true);
    const ok = await rescheduleShoot(sel.id, resched.slot, deps);
    setSaving(false);
    if (ok) clearSelection();
  };
  const onSaveForm = async () => {
    if (!form) return;
    const ok = await saveSlot(form, p.calEvents, p.currentWeekStart, deps, setSaving);
    if (ok) {
      setForm(null);
      clearSelection();
    }
  };
  const onConfirmTimeOff = async () => {
    if (!timeOff) return;
    if (await takeTimeOff(timeOff.start, timeOff.end, p.calEvents, deps, setSaving)) setTimeOff(null);
  };
  const onWholeDay = async (date: string, target: SlotStatus) => {
    if (dayChange || saving || p.calLoading || !signedIn) return;
    setDayChange({ date, target });
    try {
      await markWholeDay(date, target, p.calEvents, deps);
    } finally {
      setDayChange(null);
    }
  };
  const onToday = () => {
    p.goToday();
    if (!p.autoScroll) return;
    let tries = 0;
    const look = () => {
      const el = document.getElementById(TODAY_CARD_ID);
      if (el) el.scrollIntoView({ behavior: "smooth", block: "start" });
      else if (++tries < 41) setTimeout(look, 50);
    };
    setTimeout(look, 50);
  };

  const byDate = groupByDate(p.calEvents);
  const today = p.getToday();
  const dates = shownDates(p.currentWeekStart, p.calendarView);
  const btn = (bg: string, extra: CSSProperties = {}): CSSProperties => ({ background: bg, color: "#fff", border: "none", borderRadius: 6, padding: "8px 12px", cursor: "pointer", ...extra });
  const panel: CSSProperties = { background: theme.calModalBg, color: theme.calModalText, border: `1px solid ${theme.borderColor}` };
  const input: CSSProperties = { background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: 6, padding: "6px 8px" };

  return (
    <div
      className="manage-availability"
      data-modal-state={visible ? "open" : "closing"}
      style={{ position: "fixed", inset: 0, zIndex: 1100, background: theme.calPageBg, color: theme.text, opacity: visible ? 1 : 0, transition: "opacity 0.3s ease", display: "flex", flexDirection: "column" }}
    >
      <header style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "12px 16px", background: theme.calHeaderBg, borderBottom: `1px solid ${theme.calHeaderBorder}` }}>
        <h2 style={{ margin: 0, fontSize: "1.2rem" }}>Manage Availability</h2>
        <button type="button" aria-label="Close" className="availability-close" onClick={close}>×</button>
      </header>
      <div className="availability-toolbar" style={{ display: "flex", flexWrap: "wrap", gap: 8, padding: "10px 16px" }}>
        <input type="date" title="Jump to specific week" value={p.formatDateKey(p.currentWeekStart)} onChange={p.handleJumpToDate} disabled={p.calLoading} style={input} />
        <button type="button" onClick={() => p.changeWeek(-1)} disabled={p.calLoading}>Previous</button>
        <button type="button" onClick={() => p.changeWeek(1)} disabled={p.calLoading}>Next</button>
        <button type="button" onClick={onToday} disabled={p.calLoading}>Today</button>
        <button type="button" onClick={() => void p.fetchCalendar(false)} disabled={p.calLoading}>{p.isMobile ? "↻" : "↻ Refresh"}</button>
        <button type="button" data-action="add" disabled={p.calLoading || !signedIn} onClick={() => setForm(newSlotForm(today))}>＋ Add</button>
        <button type="button" data-action="time-off" disabled={p.calLoading || !signedIn} onClick={() => setTimeOff({ start: today, end: today })}>🌴 Time Off</button>
      </div>
      {!signedIn && (
        <div className="availability-signed-out" style={{ padding: 16, textAlign: "center" }}>
          <p>{p.sessionExpired ? "⚠️ Session Expired. Please sign in again." : "Please sign in with your Google Account to view your availability."}</p>
          <button type="button" onClick={p.loginToGoogle}>🔑 Sign In</button>
        </div>
      )}
      <div style={{ position: "relative", flex: 1, overflow: "auto", padding: "0 16px 16px" }}>
        {p.calLoading && (
          <div className="availability-loading" style={{ position: "absolute", inset: 0, zIndex: 2, display: "flex", alignItems: "center", justifyContent: "center", background: p.darkMode ? "rgba(30, 30, 30, 0.7)" : "rgba(255, 255, 255, 0.7)" }}>
            <span className="spinner" aria-hidden="true" /> Loading availability...
          </div>
        )}
        <div style={{ display: "grid", gap: 12, opacity: p.calLoading ? 0.5 : 1 }}>
          {dates.map((date) => {
            const events = byDate.get(date) ?? [];
            const hasSlots = events.some((e) => eventKind(e.summary) !== "Work");
            const isToday = date === today;
            const [y, m, d] = date.split("-").map(Number);
            const day = new Date(y, m - 1, d);
            return (
              <section
                key={date}
                className="availability-day"
                data-date={date}
                id={isToday ? TODAY_CARD_ID : undefined}
                style={{ background: theme.calDayCardBg, border: `${isToday ? 2 : 1}px solid ${isToday ? theme.accent : theme.calDayCardBorder}`, borderRadius: 10, overflow: "hidden" }}
              >
                <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "8px 12px", background: isToday ? theme.accent : theme.calDayHeaderBg, color: isToday ? "#fff" : theme.calDayHeaderText }}>
                  <div>
                    <strong style={{ fontSize: "1.3rem", marginRight: 8 }}>{d}</strong>
                    {day.toLocaleDateString("en-US", { weekday: "long" })} {day.toLocaleDateString("en-US", { month: "short" })}
                    {isToday && <span style={{ marginLeft: 8, fontWeight: 700 }}>TODAY</span>}
                  </div>
                  {hasSlots && (
                    <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
                      {(["Open", "Unavailable"] as const).map((target) => (
                        <button
                          key={target}
                          type="button"
                          data-day-action={target}
                          disabled={p.calLoading || !signedIn || busy}
                          onClick={() => void onWholeDay(date, target)}
                          style={btn(target === "Open" ? GREEN : RED, { padding: "3px 8px", fontSize: "0.75rem" })}
                        >
                          {dayChange?.date === date && dayChange.target === target && <span className="spinner" aria-hidden="true" />}
                          {target === "Open" ? "Mark All Day Available" : "Mark All Day Unavailable"}
                        </button>
                      ))}
                    </div>
                  )}
                </div>
                <div style={{ padding: 10, display: "grid", gap: 6 }}>
                  {events.length === 0 && <div style={{ color: theme.calEmptyText }}>No availability set</div>}
                  {events.map((e) => {
                    const kind = eventKind(e.summary);
                    const bg = kind === "Unavailable" ? RED : kind === "Open" ? GREEN : p.isMobile && p.darkMode ? "#555" : GREY;
                    return (
                      <button key={e.id} type="button" className="availability-event" data-event-id={e.id} data-kind={kind} onClick={() => p.setSelectedEvent(e)} style={btn(bg, { textAlign: "left" })}>
                        <div style={{ fontSize: "0.8rem", opacity: 0.9 }}>{e.time}{e.endTime ? ` - ${e.endTime}` : ""}</div>
                        <div style={{ fontWeight: 700 }}>{kind === "Work" ? e.summary.toUpperCase() : kind.toUpperCase()}</div>
                      </button>
                    );
                  })}
                </div>
              </section>
            );
          })}
        </div>
      </div>

      {sel && (
        <Modal label="Selected event" onOutside={clearSelection} style={panel}>
          <div className="availability-selected">
            <div style={{ display: "flex", alignItems: "center", gap: 8, justifyContent: "space-between" }}>
              <h3 style={{ margin: 0 }}>Manage Availability</h3>
              <div style={{ display: "flex", gap: 6 }}>
                {selKind !== "Work" && (
                  <>
                    <button type="button" title="Delete" disabled={saving} onClick={() => void onDelete()}>🗑️</button>
                    <button type="button" title="Edit" disabled={saving} onClick={onEdit}>✏️</button>
                  </>
                )}
                <button type="button" aria-label="Close" onClick={clearSelection}>×</button>
              </div>
            </div>
            <p style={{ fontWeight: 700 }}>{sel.summary}</p>
            <p>{sel.date} @ {sel.time}{sel.endTime ? ` - ${sel.endTime}` : ""}</p>
            {saving ? (
              <div><span className="spinner" aria-hidden="true" /> Processing change...</div>
            ) : selKind === "Open" ? (
              <button type="button" onClick={() => void onToggle()} style={btn(RED)}>Mark as Unavailable</button>
            ) : selKind === "Unavailable" ? (
              <button type="button" onClick={() => void onToggle()} style={btn(GREEN)}>Mark as Open</button>
            ) : (
              !resched && <button type="button" onClick={() => setResched({ date: today, slot: "", slots: [], loading: true })} style={btn(ORANGE)}>Reschedule Shoot</button>
            )}
            {resched && selKind === "Work" && !saving && (
              <div className="availability-reschedule" style={{ display: "grid", gap: 8, marginTop: 10 }}>
                <label>Select new date &amp; slot:</label>
                <input type="date" min={today} value={resched.date} onChange={(e) => e.target.value && setResched({ ...resched, date: e.target.value })} style={input} />
                <select aria-label="Slot" value={resched.slot} onChange={(e) => setResched({ ...resched, slot: e.target.value })} style={input}>
                  <option value="">{resched.loading ? "Loading slots..." : `-- Slots for ${resched.date} --`}</option>
                  {!resched.loading && resched.slots.length === 0 && <option disabled value="none">No open slots on this day</option>}
                  {!resched.loading && resched.slots.map((s) => <option key={s.id} value={s.id}>{s.time} - {s.summary}</option>)}
                </select>
                <div style={{ display: "flex", gap: 8 }}>
                  <button type="button" disabled={!resched.slot} onClick={() => void onConfirmMove()} style={btn(ORANGE)}>Confirm Move</button>
                  <button type="button" onClick={() => setResched(null)}>Cancel</button>
                </div>
              </div>
            )}
          </div>
        </Modal>
      )}

      {chooser && (
        <Modal label="Recurring event" onOutside={() => setChooser(null)} style={panel}>
          <h3 style={{ marginTop: 0 }}>{chooser === "edit" ? "Edit" : "Delete"} Recurring Event</h3>
          <p>This is a recurring event. Do you want to {chooser} the entire series or just this instance?</p>
          <div style={{ display: "flex", gap: 8 }}>
            <button type="button" onClick={() => (chooser === "edit" ? startEdit(true) : void runDelete(true))}>Entire Series</button>
            <button type="button" style={btn(ORANGE)} onClick={() => (chooser === "edit" ? startEdit(false) : void runDelete(false))}>Just This Instance</button>
            <button type="button" onClick={() => setChooser(null)}>Cancel</button>
          </div>
        </Modal>
      )}

      {form && (
        <Modal label={form.editing ? "Edit Availability" : "Add Availability"} onOutside={() => setForm(null)} style={panel}>
          <form className="availability-form" style={{ display: "grid", gap: 10 }} onSubmit={(e) => { e.preventDefault(); void onSaveForm(); }}>
            <h3 style={{ margin: 0 }}>{form.editing ? "Edit Availability" : "Add Availability"}</h3>
            <label>Type{" "}
              <select name="kind" value={form.kind} onChange={(e) => setForm({ ...form, kind: e.target.value as SlotStatus })} style={input}>
                <option value="Open">Open</option>
                <option value="Unavailable">Unavailable</option>
              </select>
            </label>
            <label><input type="checkbox" name="repeat" checked={form.repeatWeekly} onChange={(e) => setForm({ ...form, repeatWeekly: e.target.checked })} /> Repeat Weekly</label>
            <label>{form.repeatWeekly ? "Start Date" : "Date"}{" "}
              <input type="date" name="date" value={form.date} onChange={(e) => setForm({ ...form, date: e.target.value })} style={input} />
            </label>
            {form.repeatWeekly && (
              <div>
                <div>Select Days</div>
                <div style={{ display: "flex", gap: 4 }}>
                  {WEEKDAY_LETTERS.map((letter, day) => {
                    const on = form.weekdays.includes(day);
                    return (
                      <button
                        key={day}
                        type="button"
                        data-weekday={day}
                        aria-pressed={on}
                        onClick={() => setForm({ ...form, weekdays: on ? form.weekdays.filter((w) => w !== day) : [...form.weekdays, day] })}
                        style={{ width: 32, height: 32, borderRadius: "50%", border: `1px solid ${theme.borderColor}`, background: on ? GREEN : "transparent", color: on ? "#fff" : theme.text }}
                      >
                        {letter}
                      </button>
                    );
                  })}
                </div>
              </div>
            )}
            <label>Start Time <input type="time" name="start" value={form.startTime} onChange={(e) => setForm({ ...form, startTime: e.target.value })} style={input} /></label>
            <label>End Time <input type="time" name="end" value={form.endTime} onChange={(e) => setForm({ ...form, endTime: e.target.value })} style={input} /></label>
            <div style={{ display: "flex", gap: 8 }}>
              <button type="submit" disabled={saving} style={btn(GREEN)}>{saving ? "Saving..." : form.editing ? "Save Changes" : "Create Event"}</button>
              <button type="button" onClick={() => setForm(null)}>Cancel</button>
            </div>
          </form>
        </Modal>
      )}

      {timeOff && (
        <Modal label="Request Time Off" onOutside={() => setTimeOff(null)} style={panel}>
          <div className="availability-time-off" style={{ display: "grid", gap: 10 }}>
            <h3 style={{ margin: 0 }}>🌴 Request Time Off</h3>
            <p>Select range to mark as Unavailable. This will update &quot;Open&quot; slots but will NOT overwrite existing shoots.</p>
            <label>Start Date <input type="date" name="start" value={timeOff.start} onChange={(e) => setTimeOff({ ...timeOff, start: e.target.value })} style={input} /></label>
            <label>End Date <input type="date" name="end" value={timeOff.end} onChange={(e) => setTimeOff({ ...timeOff, end: e.target.value })} style={input} /></label>
            {saving ? (
              <div><span className="spinner" aria-hidden="true" /> Processing... <div>This can take some time.</div></div>
            ) : (
              <div style={{ display: "flex", gap: 8 }}>
                <button type="button" style={btn(RED)} onClick={() => void onConfirmTimeOff()}>Confirm Time Off</button>
                <button type="button" onClick={() => setTimeOff(null)}>Cancel</button>
              </div>
            )}
          </div>
        </Modal>
      )}
    </div>
  );
}
