// The Manage Availability screen: the shown period's events day by day, and the changes to slots.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { invoke } from "../shared/bridge";
import type { CalendarEvent } from "../shared/calendarEvent";
import { useDialogFocus } from "../shared/dialogFocus";
import { fetchCalendarJson } from "../shared/googleAuth";
import { eventsByDay } from "./calendarEvents";
import type { CalendarTheme } from "./calendarTheme";
import { useDragDown, useSwipe } from "./gestures";
import { breakableText, TextInPieces } from "../shared/longText";
import { listedTitle } from "./ShootCard";
import {
  confirmDeleteOne,
  deleteSlot,
  editSlotForm,
  eventKind,
  isRecurring,
  markWholeDay,
  newSlotForm,
  rescheduleShoot,
  saveSlot,
  shownDates,
  slotsOfAnswer,
  takeTimeOff,
  eventsOfAnswer,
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

const DRAG_CLOSE_PX = 80;
const SWIPE_MIN_PX = 60;

// The grip of a phone sheet; the header it sits in takes the drag.
function Grip({ theme }: { theme: CalendarTheme }) {
  return <div aria-hidden="true" className="availability-grip" style={{ width: 40, height: 5, borderRadius: 3, background: theme.tabInactive, opacity: 0.5, margin: "0 auto 8px" }} />;
}

interface ModalProps {
  theme: CalendarTheme;
  label: string;
  onOutside(): void;
  children: ReactNode;
  // On a phone the window is a sheet along the bottom; with `onDragClose` a drag down closes it.
  sheet?: boolean;
  onDragClose?(): void;
  width?: number;
  header?: ReactNode;
}

function Modal({ theme, label, onOutside, children, sheet = false, onDragClose, width = 420, header }: ModalProps) {
  const drag = useDragDown(DRAG_CLOSE_PX, () => onDragClose?.(), sheet && onDragClose !== undefined);
  const dialog = useDialogFocus({ onClose: onOutside });
  return (
    <div
      className="calendar-modal-overlay availability-modal-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onOutside();
      }}
      style={{ position: "fixed", inset: 0, zIndex: 1200, background: theme.modalOverlay, display: "flex", alignItems: sheet ? "flex-end" : "center", justifyContent: "center" }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={{
          background: theme.calModalBg, color: theme.calModalText, boxShadow: theme.shadowCard, boxSizing: "border-box", padding: "16px 20px 20px",
          transform: drag.dy ? `translateY(${drag.dy}px)` : undefined, transition: drag.dragging ? "none" : "transform 0.3s ease",
          ...(sheet
            ? { width: "100%", maxHeight: "90vh", overflowY: "auto", borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0` }
            : { width, maxWidth: "calc(100vw - 32px)", maxHeight: "88vh", overflowY: "auto", borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}` }),
        }}
      >
        {(header || (sheet && onDragClose)) && (
          <div className="availability-sheet-head" {...drag.handlers} style={{ touchAction: sheet ? "none" : undefined }}>
            {sheet && onDragClose && <Grip theme={theme} />}
            {header}
          </div>
        )}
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
  const screen = useDialogFocus({ onClose: close, busy });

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
  const selKind = sel ? eventKind(sel) : null;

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
    const target = resched?.slots.find((s) => s.id === resched.slot);
    if (!sel || !target) return;
    setSaving(true);
    const ok = await rescheduleShoot(sel.id, target, deps);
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
    const read = async (start: string, end: string) => eventsOfAnswer(await fetchCalendarJson(start, end));
    if (await takeTimeOff(timeOff.start, timeOff.end, read, deps, setSaving)) setTimeOff(null);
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

  const byDate = eventsByDay(p.calEvents);
  const today = p.getToday();
  const dates = shownDates(p.currentWeekStart, p.calendarView);
  const phone = p.isMobile === true;
  const screenDrag = useDragDown(DRAG_CLOSE_PX, close, phone);
  const swipe = useSwipe((direction) => p.changeWeek(direction === "left" ? 1 : -1), SWIPE_MIN_PX, phone && !p.calLoading);

  const scheme = p.darkMode ? "dark" : "light";
  const solid = (bg: string, extra: CSSProperties = {}): CSSProperties => ({
    background: bg, color: "#fff", border: "none", borderRadius: theme.radiusSm, padding: "8px 14px", fontWeight: 600, cursor: "pointer", ...extra,
  });
  const pill: CSSProperties = {
    background: theme.calNavPillBg, color: theme.calHeaderText, border: `1px solid ${theme.calNavPillBorder}`, borderRadius: 999, padding: "6px 12px", fontSize: "0.85rem",
  };
  const plain: CSSProperties = { background: theme.btnBg, color: theme.calModalText, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, padding: "8px 14px" };
  const iconBtn: CSSProperties = { width: 32, height: 32, padding: 0, borderRadius: 999, border: "none", background: theme.btnBg, color: theme.calModalText, fontSize: "1rem", lineHeight: 1 };
  const input: CSSProperties = {
    backgroundColor: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: "7px 9px", colorScheme: scheme, fontSize: "0.95rem", boxSizing: "border-box", width: "100%",
  };
  // A list keeps the stylesheet's arrow on the right.
  const selectBox: CSSProperties = { ...input, paddingRight: 30 };
  const field: CSSProperties = { display: "grid", gap: 4, fontSize: "0.85rem", fontWeight: 600 };
  const spinner = (size = 14, colour = "currentColor") => (
    <span className="tab-spinner" aria-hidden="true" style={{ display: "inline-block", width: size, height: size, border: `2px solid ${colour}`, borderTopColor: "transparent", borderRadius: "50%", verticalAlign: "middle", marginRight: 6 }} />
  );
  const title = (text: string) => <h3 style={{ margin: 0, fontSize: "1.1rem" }}>{text}</h3>;
  const buttonsRow: CSSProperties = { display: "flex", gap: 8, flexWrap: "wrap", marginTop: 4 };

  return (
    <div
      ref={screen}
      role="dialog"
      aria-modal="true"
      aria-label="Manage Availability"
      className="calendar-modal-overlay manage-availability"
      data-modal-state={visible ? "open" : "closing"}
      style={{
        position: "fixed", inset: 0, zIndex: 1100, background: theme.calPageBg, color: theme.text, display: "flex", flexDirection: "column",
        ...(phone
          ? { transform: visible ? (screenDrag.dy ? `translateY(${screenDrag.dy}px)` : "none") : "translateY(100%)", transition: screenDrag.dragging ? "none" : "transform 0.3s ease" }
          : { opacity: visible ? 1 : 0, transition: "opacity 0.3s ease" }),
      }}
    >
      <header
        className="availability-header"
        {...screenDrag.handlers}
        style={{ padding: phone ? "8px 16px 12px" : "14px 18px 12px", background: theme.calHeaderBg, color: theme.calHeaderText, borderBottom: `1px solid ${theme.calHeaderBorder}`, touchAction: phone ? "none" : undefined }}
      >
        {phone && <Grip theme={theme} />}
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 10 }}>
          <h2 style={{ margin: 0, fontSize: "1.2rem" }}>Manage Availability</h2>
          <button type="button" aria-label="Close" className="availability-close" onClick={close} style={{ ...iconBtn, background: theme.calNavPillBg, color: theme.calHeaderText, fontSize: "1.2rem" }}>×</button>
        </div>
        <div className="availability-toolbar" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, marginTop: 10 }}>
          <input
            type="date" title="Jump to specific week" aria-label="Jump to specific week" value={p.formatDateKey(p.currentWeekStart)} onChange={p.handleJumpToDate} disabled={p.calLoading}
            style={{ background: theme.calDatePickerBg, color: theme.calDatePickerText, border: `1px solid ${theme.calDatePickerBorder}`, borderRadius: theme.radiusSm, padding: "5px 8px", colorScheme: scheme }}
          />
          <button type="button" onClick={() => p.changeWeek(-1)} disabled={p.calLoading} style={pill}>Previous</button>
          <button type="button" onClick={() => p.changeWeek(1)} disabled={p.calLoading} style={pill}>Next</button>
          <button type="button" onClick={onToday} disabled={p.calLoading} style={{ ...pill, color: theme.calTodayBtnText }}>Today</button>
          <button
            type="button" className="availability-refresh" onClick={() => void p.fetchCalendar(false)} disabled={p.calLoading} title={phone ? "Refresh" : undefined}
            style={{ ...pill, background: theme.calRefreshBtnBg, color: theme.calRefreshBtnText, border: `1px solid ${theme.calRefreshBtnBorder}` }}
          >
            {phone ? "↻" : "↻ Refresh"}
          </button>
          <span style={{ flex: 1 }} />
          <button type="button" data-action="add" disabled={p.calLoading || !signedIn} onClick={() => setForm(newSlotForm(today))} style={solid(GREEN, { borderRadius: 999, padding: "6px 14px", fontSize: "0.85rem" })}>+ Add</button>
          <button type="button" data-action="time-off" disabled={p.calLoading || !signedIn} onClick={() => setTimeOff({ start: today, end: today })} style={solid(ORANGE, { borderRadius: 999, padding: "6px 14px", fontSize: "0.85rem" })}>🌴 Time Off</button>
        </div>
      </header>
      {!signedIn && (
        <div className="availability-signed-out" style={{ margin: "24px auto 0", maxWidth: 420, textAlign: "center", background: theme.calDayCardBg, border: `1px solid ${theme.calDayCardBorder}`, borderRadius: theme.radiusLg, padding: 24 }}>
          <p style={{ margin: "0 0 16px", lineHeight: 1.45 }}>{p.sessionExpired ? "⚠️ Session Expired. Please sign in again." : "Please sign in with your Google Account to view your availability."}</p>
          <button type="button" onClick={p.loginToGoogle} style={solid(theme.accent)}>🔑 Sign In</button>
        </div>
      )}
      <div className="availability-list" onTouchStart={swipe.onTouchStart} onTouchEnd={swipe.onTouchEnd} style={{ position: "relative", flex: 1, minHeight: 0, overflowY: "auto", padding: "16px 16px 24px", background: theme.calDayListBg }}>
        {p.calLoading && (
          <div className="availability-loading" style={{ position: "absolute", inset: 0, zIndex: 2, display: "flex", alignItems: "center", justifyContent: "center", gap: 8, background: p.darkMode ? "rgba(30, 30, 30, 0.7)" : "rgba(255, 255, 255, 0.7)" }}>
            {spinner(22, theme.accent)} Loading availability...
          </div>
        )}
        <div style={{ display: "grid", gap: 14, opacity: p.calLoading ? 0.5 : 1 }}>
          {dates.map((date) => {
            const events = byDate.get(date) ?? [];
            const hasSlots = events.some((e) => eventKind(e) !== "Work");
            const isToday = date === today;
            const [y, m, d] = date.split("-").map(Number);
            const day = new Date(y, m - 1, d);
            return (
              <section
                key={date}
                className="availability-day"
                data-date={date}
                id={isToday ? TODAY_CARD_ID : undefined}
                style={{ background: theme.calDayCardBg, border: `${isToday ? 2 : 1}px solid ${isToday ? theme.accent : theme.calDayCardBorder}`, borderRadius: theme.radiusLg, overflow: "hidden" }}
              >
                <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "10px 14px", background: isToday ? theme.calTodayHeaderBg : theme.calDayHeaderBg, color: isToday ? theme.calTodayHeaderText : theme.calDayHeaderText }}>
                  <span style={{ minWidth: 34, height: 34, borderRadius: 999, display: "inline-flex", alignItems: "center", justifyContent: "center", fontWeight: 700, background: isToday ? theme.calTodayNumberBg : theme.calDayNumberBg }}>{d}</span>
                  <span style={{ fontWeight: 600 }}>{day.toLocaleDateString("en-US", { weekday: "long" })}</span>
                  <span style={{ opacity: 0.8 }}>{day.toLocaleDateString("en-US", { month: "short" })}</span>
                  {isToday && <span style={{ fontSize: "0.75rem", fontWeight: 800, letterSpacing: "0.08em" }}>TODAY</span>}
                  {hasSlots && (
                    <div style={{ marginLeft: "auto", display: "flex", flexDirection: "column", gap: 4 }}>
                      {(["Open", "Unavailable"] as const).map((target) => (
                        <button
                          key={target}
                          type="button"
                          data-day-action={target}
                          disabled={p.calLoading || !signedIn || busy}
                          onClick={() => void onWholeDay(date, target)}
                          style={solid(target === "Open" ? GREEN : RED, { padding: "3px 10px", fontSize: "0.72rem", borderRadius: 999, whiteSpace: "nowrap" })}
                        >
                          {dayChange?.date === date && dayChange.target === target && spinner(10, "#fff")}
                          {target === "Open" ? "Mark All Day Available" : "Mark All Day Unavailable"}
                        </button>
                      ))}
                    </div>
                  )}
                </div>
                <div style={{ padding: "10px 12px", display: "grid", gap: 8 }}>
                  {events.length === 0 && (
                    <div style={{ padding: "10px 12px", border: `1px dashed ${theme.calEmptyBorder}`, borderRadius: theme.radiusMd, color: theme.calEmptyText, fontSize: "0.85rem", textAlign: "center" }}>No availability set</div>
                  )}
                  {events.map((e) => {
                    const kind = eventKind(e);
                    const bg = kind === "Unavailable" ? RED : kind === "Open" ? GREEN : phone && p.darkMode ? "#555" : GREY;
                    return (
                      <button key={e.id} type="button" className="availability-event" data-event-id={e.id} data-kind={kind} onClick={() => p.setSelectedEvent(e)}
                        style={solid(bg, { textAlign: "left", display: "grid", gap: 2, width: "100%", borderRadius: theme.radiusMd, padding: "10px 14px" })}>
                        <span style={{ fontSize: "0.8rem", opacity: 0.9, fontWeight: 500 }}>{e.time}{e.endTime ? ` - ${e.endTime}` : ""}</span>
                        <span style={{ fontWeight: 700, letterSpacing: "0.02em", overflowWrap: "anywhere" }}>{kind === "Work" ? breakableText(listedTitle(e.summary).toUpperCase(), "t") : kind.toUpperCase()}</span>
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
        <Modal
          theme={theme} label="Selected event" onOutside={clearSelection} sheet={phone} onDragClose={clearSelection}
          header={
            <div style={{ display: "flex", alignItems: "center", gap: 8, justifyContent: "space-between" }}>
              {title("Manage Availability")}
              <div style={{ display: "flex", gap: 6 }}>
                {selKind !== "Work" && (
                  <>
                    <button type="button" title="Delete" disabled={saving} onClick={() => void onDelete()} style={iconBtn}>🗑️</button>
                    <button type="button" title="Edit" disabled={saving} onClick={onEdit} style={iconBtn}>✏️</button>
                  </>
                )}
                <button type="button" aria-label="Close" onClick={clearSelection} style={{ ...iconBtn, fontSize: "1.2rem" }}>×</button>
              </div>
            </div>
          }
        >
          <div className="availability-selected" style={{ display: "grid", gap: 10, marginTop: 12 }}>
            <div>
              <div style={{ fontWeight: 700, fontSize: "1.05rem", overflowWrap: "anywhere" }}><TextInPieces text={sel.summary} /></div>
              <div style={{ color: theme.tabInactive, marginTop: 4 }}>{sel.date} @ {sel.time}{sel.endTime ? ` - ${sel.endTime}` : ""}</div>
            </div>
            {saving ? (
              <div>{spinner(16, theme.accent)} Processing change...</div>
            ) : selKind === "Open" ? (
              <button type="button" onClick={() => void onToggle()} style={solid(RED)}>Mark as Unavailable</button>
            ) : selKind === "Unavailable" ? (
              <button type="button" onClick={() => void onToggle()} style={solid(GREEN)}>Mark as Open</button>
            ) : (
              !resched && <button type="button" onClick={() => setResched({ date: today, slot: "", slots: [], loading: true })} style={solid(ORANGE)}>Reschedule Shoot</button>
            )}
            {resched && selKind === "Work" && !saving && (
              <div className="availability-reschedule" style={{ display: "grid", gap: 8, paddingTop: 10, borderTop: `1px solid ${theme.borderColor}` }}>
                <label style={field}>Select new date &amp; slot:
                  <input type="date" min={today} value={resched.date} onChange={(e) => e.target.value && setResched({ ...resched, date: e.target.value })} style={input} />
                </label>
                <select aria-label="Slot" value={resched.slot} onChange={(e) => setResched({ ...resched, slot: e.target.value })} style={selectBox}>
                  <option value="">{resched.loading ? "Loading slots..." : `-- Slots for ${resched.date} --`}</option>
                  {!resched.loading && resched.slots.length === 0 && <option disabled value="none">No open slots on this day</option>}
                  {!resched.loading && resched.slots.map((s) => <option key={s.id} value={s.id}>{s.time} - {s.summary}</option>)}
                </select>
                <div style={buttonsRow}>
                  <button type="button" disabled={!resched.slot} onClick={() => void onConfirmMove()} style={solid(ORANGE)}>Confirm Move</button>
                  <button type="button" onClick={() => setResched(null)} style={plain}>Cancel</button>
                </div>
              </div>
            )}
          </div>
        </Modal>
      )}

      {chooser && (
        <Modal theme={theme} label="Recurring event" onOutside={() => setChooser(null)} header={title(`${chooser === "edit" ? "Edit" : "Delete"} Recurring Event`)}>
          <p style={{ lineHeight: 1.45 }}>This is a recurring event. Do you want to {chooser} the entire series or just this instance?</p>
          <div style={buttonsRow}>
            <button type="button" style={solid(theme.accent)} onClick={() => (chooser === "edit" ? startEdit(true) : void runDelete(true))}>Entire Series</button>
            <button type="button" style={solid(ORANGE)} onClick={() => (chooser === "edit" ? startEdit(false) : void runDelete(false))}>Just This Instance</button>
            <button type="button" onClick={() => setChooser(null)} style={plain}>Cancel</button>
          </div>
        </Modal>
      )}

      {form && (
        <Modal theme={theme} label={form.editing ? "Edit Availability" : "Add Availability"} onOutside={() => setForm(null)} header={title(form.editing ? "Edit Availability" : "Add Availability")}>
          <form className="availability-form" style={{ display: "grid", gap: 12, marginTop: 14 }} onSubmit={(e) => { e.preventDefault(); void onSaveForm(); }}>
            <label style={field}>Type
              <select name="kind" value={form.kind} onChange={(e) => setForm({ ...form, kind: e.target.value as SlotStatus })} style={selectBox}>
                <option value="Open">Open</option>
                <option value="Unavailable">Unavailable</option>
              </select>
            </label>
            <label style={{ display: "flex", alignItems: "center", gap: 8, fontWeight: 600, fontSize: "0.9rem" }}>
              <input type="checkbox" name="repeat" checked={form.repeatWeekly} onChange={(e) => setForm({ ...form, repeatWeekly: e.target.checked })} style={{ width: 18, height: 18, accentColor: GREEN }} />
              Repeat Weekly
            </label>
            <label style={field}>{form.repeatWeekly ? "Start Date" : "Date"}
              <input type="date" name="date" value={form.date} onChange={(e) => setForm({ ...form, date: e.target.value })} style={input} />
            </label>
            {form.repeatWeekly && (
              <div style={field}>
                <span>Select Days</span>
                <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
                  {WEEKDAY_LETTERS.map((letter, day) => {
                    const on = form.weekdays.includes(day);
                    return (
                      <button
                        key={day}
                        type="button"
                        data-weekday={day}
                        aria-pressed={on}
                        onClick={() => setForm({ ...form, weekdays: on ? form.weekdays.filter((w) => w !== day) : [...form.weekdays, day] })}
                        style={{ width: 36, height: 36, padding: 0, borderRadius: "50%", fontWeight: 700, border: `1px solid ${on ? GREEN : theme.inputBorder}`, background: on ? GREEN : theme.inputBg, color: on ? "#fff" : theme.text }}
                      >
                        {letter}
                      </button>
                    );
                  })}
                </div>
              </div>
            )}
            <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 10 }}>
              <label style={field}>Start Time <input type="time" name="start" value={form.startTime} onChange={(e) => setForm({ ...form, startTime: e.target.value })} style={input} /></label>
              <label style={field}>End Time <input type="time" name="end" value={form.endTime} onChange={(e) => setForm({ ...form, endTime: e.target.value })} style={input} /></label>
            </div>
            <div style={buttonsRow}>
              <button type="submit" disabled={saving} style={solid(GREEN)}>{saving ? "Saving..." : form.editing ? "Save Changes" : "Create Event"}</button>
              <button type="button" onClick={() => setForm(null)} style={plain}>Cancel</button>
            </div>
          </form>
        </Modal>
      )}

      {timeOff && (
        <Modal theme={theme} label="Request Time Off" onOutside={() => setTimeOff(null)} header={title("🌴 Request Time Off")}>
          <div className="availability-time-off" style={{ display: "grid", gap: 12, marginTop: 10 }}>
            <p style={{ margin: 0, lineHeight: 1.45, color: theme.tabInactive }}>Select range to mark as Unavailable. This will update &quot;Open&quot; slots but will NOT overwrite existing shoots.</p>
            <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 10 }}>
              <label style={field}>Start Date <input type="date" name="start" value={timeOff.start} onChange={(e) => setTimeOff({ ...timeOff, start: e.target.value })} style={input} /></label>
              <label style={field}>End Date <input type="date" name="end" value={timeOff.end} onChange={(e) => setTimeOff({ ...timeOff, end: e.target.value })} style={input} /></label>
            </div>
            {saving ? (
              <div className="availability-processing">{spinner(16, theme.accent)} Processing... <div style={{ color: theme.tabInactive, fontSize: "0.85rem", marginTop: 4 }}>This can take some time.</div></div>
            ) : (
              <div style={buttonsRow}>
                <button type="button" style={solid(RED)} onClick={() => void onConfirmTimeOff()}>Confirm Time Off</button>
                <button type="button" onClick={() => setTimeOff(null)} style={plain}>Cancel</button>
              </div>
            )}
          </div>
        </Modal>
      )}
    </div>
  );
}
