// The phone's "Open with" choice for an address: Apple Maps or Google Maps.
import { useDialogFocus } from "../shared/dialogFocus";
import type { CalendarTheme } from "./calendarTheme";
import { appleMapsUrl, googleMapsUrl } from "./links";
import { toolButtonStyle } from "./scheduleButtons";

export default function MapChooser(p: { location: string; theme: CalendarTheme; loading: boolean; onChoose(url: string | null): void }) {
  const { theme, location, onChoose } = p;
  const tool = toolButtonStyle(theme, p.loading);
  const dialog = useDialogFocus({ onClose: () => onChoose(null) });
  return (
    <div className="calendar-modal-overlay map-chooser" onClick={(e) => { if (e.target === e.currentTarget) onChoose(null); }}
      style={{ position: "fixed", inset: 0, zIndex: 1200, background: theme.modalOverlay, display: "flex", alignItems: "flex-end", justifyContent: "center" }}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Open with" style={{ width: "100%", background: theme.calModalBg, color: theme.calModalText, borderRadius: `${theme.radiusLg} ${theme.radiusLg} 0 0`, padding: 16, display: "flex", flexDirection: "column", gap: 8 }}>
        <h3 style={{ margin: "0 0 6px", textAlign: "center" }}>Open with</h3>
        <button type="button" onClick={() => onChoose(appleMapsUrl(location))} style={tool}>Apple Maps</button>
        <button type="button" onClick={() => onChoose(googleMapsUrl(location))} style={tool}>Google Maps</button>
        <button type="button" onClick={() => onChoose(null)} style={tool}>Cancel</button>
      </div>
    </div>
  );
}
