// The body of a selected shoot's window: its details from the description, the copy buttons,
// the links, the full description and the footer.
import { copyText } from "../shared/clipboard";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { parseEventDetails, type NotesState } from "../shared/eventDescription";
import type { CalendarTheme } from "./calendarTheme";
import { drawDescription, htmlStart, linkTarget, moreReadable, readableStart, type ReadableRead } from "./descriptionHtml";
import { companyGalleryUrl, openUrl, splitPhones, telHref } from "./links";
import { BlocksAsRead, LAID_OUT_AT_ONCE, longTextNote, TextInPieces } from "../shared/longText";

export interface WindowEvent {
  id: string;
  summary: string;
  date: string;
  time: string;
  endTime: string;
  location: string;
  description: string;
  tags: string[];
}

export const COPIED_MS = 2_000;

function CopyButton({ text, title, theme }: { text: string; title: string; theme: CalendarTheme }) {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!done) return;
    const t = setTimeout(() => setDone(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [done]);
  const copy = async () => {
    await copyText(text);
    setDone(true);
  };
  return (
    <button type="button" title={title} aria-label={title} className="copy-btn" data-copied={done ? "true" : "false"} onClick={() => void copy()}
      style={{ border: "none", background: "transparent", color: done ? theme.calCopySuccess : theme.tabInactive, cursor: "pointer", padding: "2px 6px", fontSize: "0.9rem" }}>
      <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" style={{ verticalAlign: "-2px" }}>
        {done ? <path d="M5 12l5 5 9-10" /> : <><rect x="9" y="9" width="11" height="11" rx="2" /><path d="M5 15V5a2 2 0 0 1 2-2h8" /></>}
      </svg>
    </button>
  );
}

const openTel = (phone: string) => openUrl(telHref(phone)).catch((e) => console.error("Failed to open phone app:", e));

function PhoneText({ text, theme }: { text: string; theme: CalendarTheme }) {
  return (
    <>
      {splitPhones(text).map((piece, i) =>
        "phone" in piece ? (
          <a key={i} href={telHref(piece.phone)} onClick={(e) => { e.preventDefault(); void openTel(piece.phone); }} style={{ color: theme.accent }}>
            {piece.phone}
          </a>
        ) : (
          <TextInPieces key={i} text={piece.text} />
        ),
      )}
    </>
  );
}

const readMore = (read: ReadableRead) => moreReadable(read);

function FullDescription({ description, theme }: { description: string; theme: CalendarTheme }) {
  const ref = useRef<HTMLDivElement>(null);
  // a very long description shows its start as HTML; the whole of it only as plain text, its markup removed
  const [whole, setWhole] = useState(false);
  // read and drawn a few blocks at a time: megabytes of markup are never stripped at once
  const readable = useMemo(() => (whole ? readableStart(description) : null), [whole, description]);
  const start = useMemo(() => htmlStart(description), [description]);
  const long = start.length < description.length;
  useEffect(() => setWhole(false), [description]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.replaceChildren();
    return drawDescription(el, start);
  }, [start, whole]);
  const box: CSSProperties = { fontSize: "0.85rem", lineHeight: 1.5, overflowWrap: "anywhere", padding: 12, borderRadius: theme.radiusSm, background: theme.inputBg, border: `1px solid ${theme.borderColor}` };
  if (readable) return <BlocksAsRead first={readable} more={readMore} className="full-text" style={{ ...box, maxHeight: "60vh", overflowY: "auto" }} />;
  return (
    <>
      <div
        ref={ref}
        className="full-description"
        onClick={(e) => {
          const url = linkTarget(e.target);
          if (e.target instanceof Element && e.target.closest("a")) e.preventDefault();
          if (url) openUrl(url).catch((err) => console.error("Failed to open link:", err));
        }}
        style={box}
      />
      {long && (
        <div style={{ display: "flex", gap: 8, alignItems: "center", marginTop: 6, fontSize: "0.8rem", opacity: 0.8 }}>
          <span>{longTextNote(description, start.length >= LAID_OUT_AT_ONCE - 1 ? LAID_OUT_AT_ONCE : start.length)}</span>
          <button type="button" className="show-all-text" onClick={() => setWhole(true)}
            style={{ background: "transparent", border: "none", color: theme.accent, cursor: "pointer", padding: 0, fontSize: "0.8rem" }}>
            Show all
          </button>
        </div>
      )}
    </>
  );
}

interface Props {
  event: WindowEvent;
  theme: CalendarTheme;
  isMobile: boolean;
  offline: boolean;
  notesState: NotesState;
  hasPhotogSection: boolean;
  showInstructions: boolean;
  showClientSpecific: boolean;
  showFull: boolean;
  setShowFull(v: boolean): void;
  galleryBusy: boolean;
  onGallery(): void;
  onMaps(): void;
  onNotes(): void;
  onClose(): void;
}

export default function EventWindow(p: Props) {
  const { event, theme } = p;
  // read once a description, not again at every click in the window (a description can be megabytes)
  const d = useMemo(() => parseEventDetails(event.description ?? ""), [event.description]);
  const [instr, setInstr] = useState(p.showInstructions);
  const [client, setClient] = useState(p.showClientSpecific);
  const [qer, setQer] = useState(false);
  useEffect(() => {
    setInstr(p.showInstructions);
    setClient(p.showClientSpecific);
    setQer(false);
  }, [event.id, p.showInstructions, p.showClientSpecific]);

  const label: CSSProperties = { fontSize: "0.75rem", fontWeight: 700, textTransform: "uppercase", letterSpacing: "0.04em", color: theme.tabInactive };
  const section = (title: string, body: ReactNode, toggle?: { shown: boolean; set(v: boolean): void }) => (
    <div className="window-section" data-section={title} style={{ marginTop: 14 }}>
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        <span style={label}>{title}</span>
        {toggle && (
          <button type="button" onClick={() => toggle.set(!toggle.shown)} style={{ background: "transparent", border: "none", color: theme.accent, cursor: "pointer", fontSize: "0.8rem" }}>
            {toggle.shown ? "Hide" : "Show"}
          </button>
        )}
      </div>
      {(!toggle || toggle.shown) && <div style={{ marginTop: 4, fontSize: "0.9rem", lineHeight: 1.45, whiteSpace: "pre-wrap" }}>{body}</div>}
    </div>
  );
  const row = (children: ReactNode, key: string) => (
    <div className="window-row" data-row={key} style={{ display: "flex", alignItems: "center", gap: 6, fontSize: "0.9rem", marginTop: 6 }}>{children}</div>
  );
  const hasAdditional = d.scheduler || d.qer || d.req || d.company || event.description;
  const footerBtn = (text: string, onClick: () => void, bg: string, extra: CSSProperties = {}) => (
    <button type="button" onClick={onClick} style={{ background: theme[bg] ?? bg, color: bg === "btnBg" ? theme.text : theme.calNotesBtnText, border: "none", borderRadius: theme.radiusSm, padding: "8px 14px", fontWeight: 600, cursor: "pointer", ...extra }}>
      {text}
    </button>
  );
  const notesLabel = p.notesState === "partial" ? "Missing Notes" : p.notesState === "missing" ? "Do Notes" : "Edit Notes";
  const notesBg = p.notesState === "partial" ? "calNotesBtnPartialBg" : p.notesState === "missing" ? "calNotesBtnBg" : "calEditNotesBtnBg";

  return (
    <>
      <div className="window-header" style={{ display: "flex", alignItems: "flex-start", gap: 12, padding: "16px 18px", background: theme.calModalHeaderBg, borderBottom: `1px solid ${theme.borderColor}` }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <h3 className="window-title" style={{ margin: 0, fontSize: "1.1rem", overflowWrap: "anywhere" }}><TextInPieces text={event.summary} /></h3>
          <div className="window-when" style={{ marginTop: 4, fontSize: "0.85rem", color: theme.tabInactive }}>
            {event.date + " @ " + event.time + (event.endTime ? " - " + event.endTime : "")}
          </div>
        </div>
        <button type="button" title="Close" aria-label="Close" onClick={p.onClose}
          style={{ width: 30, height: 30, padding: 0, borderRadius: 999, border: "none", background: theme.btnBg, color: theme.text, fontSize: "1.1rem", lineHeight: 1, cursor: "pointer" }}>
          ×
        </button>
      </div>
      {/* the scroll bar's room is always kept (its track is clear): one that came as the description
          is drawn would lay out all of it again at the narrower width */}
      <div className="window-body" style={{ padding: "8px 18px 16px", overflowY: "scroll", flex: 1, minHeight: 0 }}>
        {row(<><span style={{ flex: 1, minWidth: 0, overflowWrap: "anywhere" }}><TextInPieces text={event.location || "No location"} /></span>{event.location && <CopyButton text={event.location} title="Copy Address" theme={theme} />}</>, "address")}
        {d.phone && row(
          <>
            <a href={telHref(d.phone)} onClick={(e) => { e.preventDefault(); void openTel(d.phone!); }} style={{ color: theme.accent }}>{d.phone}</a>
            <CopyButton text={d.phone} title="Copy Phone" theme={theme} />
          </>, "phone")}
        {d.sqFt && row(<span>{d.sqFt + " Sq Ft"}</span>, "sqft")}
        {d.instructions && section("Appointment Instructions", <PhoneText text={d.instructions} theme={theme} />, { shown: instr, set: setInstr })}
        {d.clientSpecific && section("Client Specific Instructions", <PhoneText text={d.clientSpecific} theme={theme} />, { shown: client, set: setClient })}
        {d.services && section("Services", <TextInPieces text={d.services} />)}
        {hasAdditional && section("Additional", (
          <div style={{ whiteSpace: "normal" }}>
            {d.scheduler && <div><strong>Scheduler:</strong> {d.scheduler}</div>}
            {d.qer && (
              <div>
                <strong>QER:</strong> {qer ? d.qer : "••••"}{" "}
                <button type="button" onClick={() => setQer(!qer)} style={{ background: "transparent", border: "none", color: theme.accent, cursor: "pointer", fontSize: "0.8rem" }}>
                  {qer ? "Hide" : "Show"}
                </button>
              </div>
            )}
            {d.req && <div><strong>REQ:</strong> {d.req}</div>}
            {d.company && (
              <div>
                <strong>Company:</strong>{" "}
                <a href={companyGalleryUrl(d.company)} onClick={(e) => { e.preventDefault(); openUrl(companyGalleryUrl(d.company!)).catch((err) => console.error("Failed to open company link:", err)); }} style={{ color: theme.accent }}>
                  {d.company}
                </a>
              </div>
            )}
            {event.description && (
              <div style={{ marginTop: 10 }}>
                <button type="button" className="full-event-toggle" onClick={() => p.setShowFull(!p.showFull)}
                  style={{ background: "transparent", border: "none", color: theme.accent, cursor: "pointer", padding: 0, fontSize: "0.85rem" }}>
                  {p.showFull ? "▼ Hide Full Google Event" : "▶ Show Full Google Event"}
                </button>
                {p.showFull && <div style={{ marginTop: 8 }}><FullDescription description={event.description} theme={theme} /></div>}
              </div>
            )}
          </div>
        ))}
      </div>
      <div className="window-footer" style={{ display: "flex", flexWrap: "wrap", gap: 8, justifyContent: "flex-end", padding: "12px 18px", borderTop: `1px solid ${theme.borderColor}`, background: theme.calModalHeaderBg }}>
        {p.hasPhotogSection && !p.offline && footerBtn(notesLabel, p.onNotes, notesBg)}
        {event.location && footerBtn("Maps", p.onMaps, "btnBg")}
        {event.location && (
          <button type="button" className="gallery-btn" disabled={p.galleryBusy} onClick={p.onGallery}
            style={{ background: theme.btnBg, color: theme.text, border: "none", borderRadius: theme.radiusSm, padding: "8px 14px", fontWeight: 600, cursor: "pointer", display: "inline-flex", alignItems: "center", gap: 6 }}>
            {p.galleryBusy && <span className="tab-spinner" style={{ width: 12, height: 12, border: `2px solid ${theme.tabInactive}`, borderTopColor: "transparent", borderRadius: "50%", display: "inline-block" }} />}
            Gallery
          </button>
        )}
        {!p.isMobile && footerBtn("Close", p.onClose, "btnBg")}
      </div>
    </>
  );
}
