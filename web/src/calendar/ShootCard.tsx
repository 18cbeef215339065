// One shoot on a day card: time, title, address, tags, the stripe and the notes or upload button.
import { memo, type CSSProperties } from "react";
import type { NotesState } from "../shared/eventDescription";
import { SafetyDotRow } from "./AddressTools";
import type { CalendarTheme } from "./calendarTheme";
import type { SafetyScore } from "./safetyScores";
import ServiceTagPill from "./ServiceTagPill";
import { breakableText, LISTED_TITLE, textStart } from "../shared/longText";


export interface CardShoot {
  id: string;
  time: string;
  summary: string;
  location: string;
  tags: string[];
}

export type CardAction = "notes" | "upload" | null;

export interface CardLook {
  notesState: NotesState;
  hold: boolean;
  action: CardAction;
  safety: SafetyScore | null;
}

export function stripeToken(look: Pick<CardLook, "hold" | "notesState" | "action">): string {
  if (look.hold) return "calStripeHold";
  if (look.action === "notes") return look.notesState === "partial" ? "calStripePartial" : "calStripeMissing";
  return "calStripeDone";
}

// A title as a list shows it: "(No title)" for none, as Google shows it, and a long one cut with "…".
export function listedTitle(summary: string): string {
  if (summary.trim() === "") return "(No title)";
  const start = textStart(summary, LISTED_TITLE);
  return start.length < summary.length ? start + "\u2026" : summary;
}

// Room the right-hand button needs, so the text never runs under it.
const BUTTON_ROOM = { partial: 140, missing: 110, upload: 100 };

interface Props {
  shoot: CardShoot;
  look: CardLook;
  theme: CalendarTheme;
  isMobile: boolean;
  // a leaving card drawn from its snapshot takes no input
  inert?: boolean;
  className?: string;
  style?: CSSProperties;
  // by the card's id, so one stable handler serves every card and an unchanged card is not redrawn
  onOpen?(id: string): void;
  onNotes?(id: string): void;
  onUpload?(): void;
  onSafetyInfo?(): void;
  onAnimationEnd?(id: string, e: { animationName: string }): void;
}

/** The colours every card takes from the tab, so a card itself carries only what is its own. */
export function shootCardCssVars(theme: CalendarTheme): Record<string, string> {
  return {
    "--cal-event-bg": theme.calEventBg, "--cal-event-border": theme.calEventBorder, "--cal-time-bg": theme.calEventTimeBg,
    "--cal-time-text": theme.calEventTimeText, "--cal-title": theme.calEventTitle, "--cal-location": theme.calEventLocation,
    "--cal-tag-text": theme.calTagText, "--cal-notes-btn-text": theme.calNotesBtnText, "--cal-safety-info": theme.calSafetyInfoIcon,
  };
}

function stop(e: { stopPropagation(): void }) {
  e.stopPropagation();
}

function ShootCard(p: Props) {
  const { shoot, look, theme, isMobile } = p;
  const stripe = stripeToken(look);
  const notesLabel = look.notesState === "partial" ? "Missing Notes" : "Do Notes";
  const room = look.action === "notes" ? BUTTON_ROOM[look.notesState === "partial" ? "partial" : "missing"] : look.action === "upload" ? BUTTON_ROOM.upload : 0;
  const button = (label: string, bg: string, onClick: (() => void) | undefined, kind: string) => (
    <button
      type="button"
      className="card-action"
      data-action={kind}
      onClick={(e) => {
        stop(e);
        onClick?.();
      }}
      style={{ background: theme[bg] }}
    >
      {label}
    </button>
  );
  return (
    <div
      className={"event-card shoot-card" + (isMobile ? " is-mobile" : "") + (p.inert ? " is-inert" : "") + (p.className ? " " + p.className : "")}
      data-event-id={shoot.id}
      data-notes-state={look.notesState}
      data-stripe={stripe}
      onClick={p.inert ? undefined : () => p.onOpen?.(shoot.id)}
      onAnimationEnd={p.onAnimationEnd ? (e) => p.onAnimationEnd?.(shoot.id, e) : undefined}
      style={{ borderLeftColor: theme[stripe], paddingRight: isMobile ? 12 : 12 + room, ...p.style }}
    >
      <div className="card-head">
        <span className="card-time">{shoot.time}</span>
        {/* The keyboard's way in: the title opens the card, beside (not around) the card's own buttons. */}
        <button type="button" className="card-open" disabled={p.inert}>
          <span className="card-title">{breakableText(listedTitle(shoot.summary), "t")}</span>
        </button>
      </div>
      <div className="card-location">{shoot.location || "No location"}</div>
      {look.safety !== null && <SafetyDotRow score={look.safety} theme={theme} onInfo={p.onSafetyInfo} />}
      {shoot.tags.length > 0 && (
        <div className="card-tags">
          {shoot.tags.map((t) => <ServiceTagPill key={t} tag={t} theme={theme} />)}
        </div>
      )}
      {look.action === "notes" && button(notesLabel, look.notesState === "partial" ? "calNotesBtnPartialBg" : "calNotesBtnBg", () => p.onNotes?.(shoot.id), "notes")}
      {look.action === "upload" && button("Upload", "calUploadBtnBg", p.onUpload, "upload")}
    </div>
  );
}

// A refreshed listing brings new event objects with the same content: such a card is not redrawn.
function sameShoot(a: CardShoot, b: CardShoot): boolean {
  return a === b || (a.id === b.id && a.time === b.time && a.summary === b.summary && a.location === b.location && a.tags.join("\n") === b.tags.join("\n"));
}

function sameProps(a: Props, b: Props): boolean {
  for (const k of Object.keys(a) as (keyof Props)[]) if (k !== "shoot" && a[k] !== b[k]) return false;
  return Object.keys(a).length === Object.keys(b).length && sameShoot(a.shoot, b.shoot);
}

export default memo(ShootCard, sameProps);
