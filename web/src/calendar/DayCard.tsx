// One day of the list: its header, the "No shoots scheduled" placeholder, and its cards as the
// animation engine places them: drawn, not drawn yet, entering, or leaving. An animation is a
// decoration: a card with data is drawn in full whatever phase it is in, so nothing it shows
// waits on an observer, the window's focus or an animation's end.
import type { CSSProperties } from "react";
import { isHoldTitle, type NotesState } from "../shared/eventDescription";
import type { PlaceholderState } from "./animationSchedule";
import type { CalendarAnimationEngine, DayItem } from "./CalendarAnimationEngine";
import { LONG_DAY, SHORT_MONTH, type TabEvent } from "./calendarEvents";
import type { CalendarTheme } from "./calendarTheme";
import ShootCard, { type CardLook } from "./ShootCard";

// A settled card off screen is neither laid out nor painted until it scrolls near.
const SETTLED_SLOT: CSSProperties = { display: "grid", gridTemplateRows: "1fr", contentVisibility: "auto", containIntrinsicSize: "auto 110px" };
// A card not drawn yet holds the room a drawn one is given off screen.
const UNDRAWN_SLOT: CSSProperties = { height: 110 };
const ENTERING_SLOT: CSSProperties = { display: "grid", gridTemplateRows: "1fr" };
// Moves the card into place; its keyframes never hide it.
const ENTERING_CARD: CSSProperties = { animation: "calCardIn 450ms ease-out 200ms" };

export interface DayCardProps {
  date: string;
  today: boolean;
  // the day lies outside what the last listing loaded, so it is not known to be free
  unknown: boolean;
  items: DayItem<TabEvent>[];
  placeholder: PlaceholderState;
  drawn: ReadonlySet<string>;
  looks: Map<string, CardLook>;
  engine: CalendarAnimationEngine<TabEvent>;
  theme: CalendarTheme;
  isMobile: boolean;
  onCardAnimationEnd(id: string, e: { animationName: string }): void;
  onCardOpen(id: string): void;
  onCardNotes(id: string): void;
  onCardUpload(): void;
  onSafetyInfo(): void;
}

export default function DayCard(p: DayCardProps) {
  const { date, today, items, placeholder, engine, theme, isMobile } = p;
  const d = new Date(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  return (
    <div id={today ? "today-card" : undefined} className={"day-card" + (today ? " is-today" : "")} data-date={date}
      style={{ background: theme.calDayCardBg, border: `1px solid ${theme.calDayCardBorder}`, borderRadius: theme.radiusLg, overflow: "hidden", flexShrink: 0 }}>
      <div className="day-header" style={{ display: "flex", alignItems: "center", gap: 10, padding: "10px 14px", background: today ? theme.calTodayHeaderBg : theme.calDayHeaderBg, color: today ? theme.calTodayHeaderText : theme.calDayHeaderText }}>
        <span style={{ minWidth: 34, height: 34, borderRadius: 999, display: "inline-flex", alignItems: "center", justifyContent: "center", fontWeight: 700, background: today ? theme.calTodayNumberBg : theme.calDayNumberBg }}>
          {d.getDate()}
        </span>
        <span style={{ fontWeight: 600 }}>{LONG_DAY[d.getDay()]}</span>
        <span style={{ opacity: 0.8 }}>{SHORT_MONTH[d.getMonth()]}</span>
        {today && <span className="today-label" style={{ marginLeft: "auto", fontSize: "0.75rem", fontWeight: 800, letterSpacing: "0.08em" }}>TODAY</span>}
      </div>
      <div className="day-items" style={{ padding: "8px 10px", display: "flex", flexDirection: "column" }}>
        {placeholder !== "hidden" && !p.unknown && (
          <div className="day-placeholder" style={{
            display: "grid", gridTemplateRows: "1fr",
            animation: placeholder === "entering" ? "calPlaceholderIn 260ms ease-out both" : placeholder === "leaving" ? "calPlaceholderOut 260ms ease-in forwards" : undefined,
          }}>
            <div style={{ overflow: "hidden" }}>
              <div style={{ padding: "10px 12px", margin: "4px 0", border: `1px dashed ${theme.calEmptyBorder}`, borderRadius: theme.radiusMd, color: theme.calEmptyText, fontSize: "0.85rem", textAlign: "center" }}>
                No shoots scheduled
              </div>
            </div>
          </div>
        )}
        {items.map((it) => {
          if (it.kind === "live") {
            const ev = it.ev;
            const entering = it.phase === "entering";
            const pending = it.phase === "pending-enter";
            if (!entering && !pending && !p.drawn.has(ev.id)) {
              return <div key={ev.id} ref={engine.registerNode(ev.id)} className="card-slot" data-slot-id={ev.id} data-phase="undrawn" style={UNDRAWN_SLOT} />;
            }
            return (
              <div key={ev.id} ref={engine.registerNode(ev.id)} className="card-slot" data-slot-id={ev.id} data-phase={it.phase ?? "settled"}
                style={entering ? ENTERING_SLOT : SETTLED_SLOT}>
                <div style={{ minHeight: 0, padding: "4px 0" }}>
                  <ShootCard
                    shoot={ev} look={p.looks.get(ev.id)!} theme={theme} isMobile={isMobile}
                    className={entering ? "cal-card-entering" : undefined}
                    style={entering ? ENTERING_CARD : undefined}
                    onAnimationEnd={entering ? p.onCardAnimationEnd : undefined}
                    onOpen={p.onCardOpen} onNotes={p.onCardNotes} onUpload={p.onCardUpload} onSafetyInfo={p.onSafetyInfo}
                  />
                </div>
              </div>
            );
          }
          const s = it.snapshot;
          const exiting = it.phase === "exiting";
          return (
            <div key={"exit-" + s.id} ref={engine.registerNode("exit-" + s.id)} className="card-slot is-leaving" onAnimationEnd={engine.onExitWrapperAnimationEnd(s.id)}
              style={{ display: "grid", gridTemplateRows: "1fr", overflow: "hidden", ...(exiting ? { animation: "calSlotCollapse 300ms ease-in 240ms forwards" } : {}) }}>
              <div style={{ minHeight: 0, padding: "4px 0" }}>
                <ShootCard inert shoot={s} look={{ notesState: s.notesState as NotesState, hold: isHoldTitle(s.summary), action: null, safety: null }} theme={theme} isMobile={isMobile}
                  style={exiting ? { animation: "calCardOut 240ms ease-in forwards" } : undefined} />
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
