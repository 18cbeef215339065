// The calendar panel beside the listing in advanced mode: today's shoots with their title and
// address to copy.
import type { CalendarEvent } from "../../shared/calendarEvent";
import type { AppTheme } from "../../shared/theme";
import { calendarCardWhen, calendarErrorHint, calendarPanelEvents } from "./importRules";
import { importButton } from "./importStyles";
import { CopyIcon } from "../shared/SortDialogs";
import { TextInPieces } from "../../shared/longText";

export interface ImportCalendarPanelProps {
  theme: AppTheme;
  calAsc: boolean;
  calLoading: boolean;
  calError: string;
  calEvents: CalendarEvent[] | null;
  copiedKey: string | null;
  onFlipOrder(): void;
  onRefresh(): void;
  onCopy(key: string, text: string): void;
}

export default function ImportCalendarPanel(p: ImportCalendarPanelProps) {
  const { theme, calAsc, calLoading, calError, calEvents, copiedKey } = p;
  const button = (primary = false) => importButton(theme, primary);
  return (
    <aside className="import-calendar" style={{ width: 270, flexShrink: 0, display: "flex", flexDirection: "column", borderLeft: `1px solid ${theme.borderColor}`, background: theme.inputBg, minHeight: 0 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 6, padding: "8px 10px", borderBottom: `1px solid ${theme.borderColor}` }}>
        <strong style={{ flex: 1, fontSize: 13 }}>Calendar</strong>
        <button
          style={{ ...button(), padding: "2px 8px" }}
          title={calAsc ? "Sorted: Earliest first — click for latest first" : "Sorted: Latest first — click for earliest first"}
          onClick={p.onFlipOrder}
        >
          {calAsc ? "↑" : "↓"}
        </button>
        <button style={{ ...button(), padding: "2px 8px" }} title="Refresh Calendar" aria-label="Refresh Calendar" disabled={calLoading} onClick={p.onRefresh}>
          ⟳
        </button>
      </div>
      <div style={{ flex: 1, overflowY: "auto", padding: 10, display: "flex", flexDirection: "column", gap: 8, fontSize: 12 }}>
        {calLoading ? (
          <div style={{ opacity: 0.7 }}>Loading events...</div>
        ) : calError ? (
          <div>
            <div style={{ color: theme.statusDanger, fontWeight: 600 }}>Could not load calendar</div>
            <div style={{ opacity: 0.8 }}>{calendarErrorHint(calError)}</div>
          </div>
        ) : calEvents && calEvents.length === 0 ? (
          <div style={{ opacity: 0.7 }}>No shoots scheduled for today.</div>
        ) : (
          calendarPanelEvents(calEvents ?? [], calAsc).map((e) => (
            <div key={e.id} data-event={e.id} style={{ padding: 8, borderRadius: theme.radiusSm, background: theme.cardBg, border: `1px solid ${theme.borderColor}`, display: "flex", flexDirection: "column", gap: 4 }}>
              <div style={{ opacity: 0.7 }}>{calendarCardWhen(e)}</div>
              <div style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
                <strong style={{ flex: 1, minWidth: 0, overflowWrap: "anywhere" }}><TextInPieces text={e.summary} /></strong>
                <button style={{ ...button(), padding: "1px 6px", fontSize: 11 }} title="Copy title" aria-label="Copy title" onClick={() => p.onCopy(e.id + ":title", e.summary)}>
                  {copiedKey === e.id + ":title" ? "✓" : <CopyIcon />}
                </button>
              </div>
              {e.location && (
                <div style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
                  <span style={{ flex: 1, minWidth: 0, opacity: 0.85, overflowWrap: "anywhere" }}><TextInPieces text={e.location} /></span>
                  <button style={{ ...button(), padding: "1px 6px", fontSize: 11 }} title="Copy address" aria-label="Copy address" onClick={() => p.onCopy(e.id + ":address", e.location ?? "")}>
                    {copiedKey === e.id + ":address" ? "✓" : <CopyIcon />}
                  </button>
                </div>
              )}
              {e.tags.length > 0 && (
                <div style={{ display: "flex", flexWrap: "wrap", gap: 4 }}>
                  {e.tags.map((t) => <span key={t} style={{ fontSize: 10, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" }}>{t}</span>)}
                </div>
              )}
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
