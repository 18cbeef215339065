// The calendar panel beside the listing in advanced mode: today's shoots with their title and
// address to copy.
import type { CalendarEvent } from "../../shared/calendarEvent";
import type { AppTheme } from "../../shared/theme";
import { calendarCardWhen, calendarErrorHint, calendarPanelEvents } from "./importRules";
import {
  calendarError, calendarHeader, calendarList, calendarPanel, calendarStep, copyButton, dim, growText, shootAddress, shootCard,
  shootLine, shootNote, softer, tag, tagList,
} from "./importStyles";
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
  return (
    <aside className="import-calendar" style={calendarPanel(theme)}>
      <div style={calendarHeader(theme)}>
        <strong style={growText}>Calendar</strong>
        <button
          style={calendarStep(theme)}
          title={calAsc ? "Sorted: Earliest first — click for latest first" : "Sorted: Latest first — click for earliest first"}
          onClick={p.onFlipOrder}
        >
          {calAsc ? "↑" : "↓"}
        </button>
        <button style={calendarStep(theme)} title="Refresh Calendar" aria-label="Refresh Calendar" disabled={calLoading} onClick={p.onRefresh}>
          ⟳
        </button>
      </div>
      <div style={calendarList}>
        {calLoading ? (
          <div style={dim}>Loading events...</div>
        ) : calError ? (
          <div>
            <div style={calendarError(theme)}>Could not load calendar</div>
            <div style={softer}>{calendarErrorHint(calError)}</div>
          </div>
        ) : calEvents && calEvents.length === 0 ? (
          <div style={dim}>No shoots scheduled for today.</div>
        ) : (
          calendarPanelEvents(calEvents ?? [], calAsc).map((e) => (
            <div key={e.id} data-event={e.id} style={shootCard(theme)}>
              <div style={dim}>{calendarCardWhen(e)}</div>
              <div style={shootLine}>
                <strong style={shootAddress}><TextInPieces text={e.summary} /></strong>
                <button style={copyButton(theme)} title="Copy title" aria-label="Copy title" onClick={() => p.onCopy(e.id + ":title", e.summary)}>
                  {copiedKey === e.id + ":title" ? "✓" : <CopyIcon />}
                </button>
              </div>
              {e.location && (
                <div style={shootLine}>
                  <span style={shootNote}><TextInPieces text={e.location} /></span>
                  <button style={copyButton(theme)} title="Copy address" aria-label="Copy address" onClick={() => p.onCopy(e.id + ":address", e.location ?? "")}>
                    {copiedKey === e.id + ":address" ? "✓" : <CopyIcon />}
                  </button>
                </div>
              )}
              {e.tags.length > 0 && (
                <div style={tagList}>
                  {e.tags.map((t) => <span key={t} style={tag(theme)}>{t}</span>)}
                </div>
              )}
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
