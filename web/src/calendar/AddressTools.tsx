// The address tools of a shoot: the safety dot with its legend, and the Gallery button's chooser.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { CalendarTheme } from "./calendarTheme";
import { chooserView, GalleryProbes, type GalleryProbe } from "./galleryProbe";
import { directGuestLink, openUrl } from "./links";
import type { SafetyScore } from "./safetyScores";

export function safetyColor(score: SafetyScore, theme: CalendarTheme): string {
  if (score === "green") return theme.statusSafe;
  if (score === "yellow") return theme.statusWarning;
  if (score === "red") return theme.statusDanger;
  return theme.calSafetyUnknown;
}

const glows = (s: SafetyScore) => s === "green" || s === "yellow" || s === "red";

function Dot({ score, theme }: { score: SafetyScore; theme: CalendarTheme }) {
  const c = safetyColor(score, theme);
  return (
    <span
      className="safety-dot"
      data-score={score}
      style={{
        display: "inline-block", width: 12, height: 12, borderRadius: "50%", background: c, flexShrink: 0,
        boxShadow: glows(score) ? `0 0 10px ${c}` : "none", transition: "background-color 0.3s ease, box-shadow 0.3s ease",
      }}
    />
  );
}

// On a shoot card; its layout is the stylesheet's .safety-row, the info button a ringed "i" as
// the designer's preview draws it.
export function SafetyDotRow({ score, theme, onInfo }: { score: SafetyScore; theme: CalendarTheme; onInfo?: () => void }) {
  return (
    <div className="safety-row">
      <Dot score={score} theme={theme} />
      <button
        type="button"
        className="safety-info"
        title="What does this color mean?"
        aria-label="What does this color mean?"
        onClick={(e) => {
          e.stopPropagation();
          onInfo?.();
        }}
      >
        i
      </button>
    </div>
  );
}

const LEGEND: { score: SafetyScore; title: string; text: string }[] = [
  { score: "green", title: "Green (Standard Environment)", text: "Typical residential baseline. Maintain standard situational awareness and proceed with your normal workflow." },
  { score: "yellow", title: "Yellow (Transitional Area)", text: "Increased potential for unpredictable foot traffic or unsecured environments. Stay alert, park strategically, and lock your vehicle immediately." },
  {
    score: "red", title: "Red (Elevated Risk)",
    text: "Indicates a distressed residential baseline OR a massive commercial/industrial zone. Maintain strict situational awareness, anticipate complex parking or security, and stay very alert.",
  },
  { score: "unknown", title: "Grey (Location Unknown)", text: "The location for this appointment could not be determined. No safety data is available." },
];

function Popup({ theme, className, onClose, children, label }: { theme: CalendarTheme; className: string; onClose: () => void; children: ReactNode; label: string }) {
  const dialog = useDialogFocus({ onClose });
  return (
    <div
      className={"calendar-modal-overlay " + className}
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      style={{ position: "fixed", inset: 0, zIndex: 1100, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center", padding: 16 }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={{
          background: theme.calModalBg, color: theme.calModalText, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`,
          boxShadow: theme.shadowCard, width: 440, maxWidth: "100%", maxHeight: "85vh", overflowY: "auto", padding: 20, boxSizing: "border-box",
        }}
      >
        {children}
      </div>
    </div>
  );
}

export function SafetyMatrix({ theme, onClose }: { theme: CalendarTheme; onClose: () => void }) {
  const [disclaimer, setDisclaimer] = useState(false);
  return (
    <Popup theme={theme} className="safety-matrix" onClose={onClose} label="Location Safety Matrix">
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 12 }}>
        <h3 style={{ margin: 0, fontSize: "1.1rem" }}>Location Safety Matrix</h3>
        <button type="button" title="View Disclaimer" aria-label="View Disclaimer" onClick={() => setDisclaimer((d) => !d)}
          style={{ width: 28, height: 28, borderRadius: 999, padding: 0, border: `1px solid ${theme.borderColor}`, background: "transparent", color: theme.calSafetyInfoIcon }}>
          i
        </button>
      </div>
      {disclaimer ? (
        <div className="safety-disclaimer" style={{ fontSize: "0.9rem", lineHeight: 1.5 }}>
          <p><strong>Description:</strong> This matrix compares local neighborhood economics against regional baselines to help you anticipate environmental conditions and prioritize your personal safety on site.</p>
          <p><strong>Disclaimer:</strong> This tool calculates risk algorithmically using historical census data. It is not perfect, can make mistakes, and does not reflect real-time conditions. Never rely solely on these indicators. Always trust your instincts and prioritize your personal safety above all else.</p>
        </div>
      ) : (
        <div className="safety-legend" style={{ display: "flex", flexDirection: "column", gap: 12 }}>
          {LEGEND.map((row) => (
            <div key={row.score} style={{ display: "flex", gap: 10, alignItems: "flex-start" }}>
              <span style={{ marginTop: 4 }}><Dot score={row.score} theme={theme} /></span>
              <div>
                <div style={{ fontWeight: 600 }}>{row.title}</div>
                <div style={{ fontSize: "0.85rem", color: theme.tabInactive, lineHeight: 1.4 }}>{row.text}</div>
              </div>
            </div>
          ))}
        </div>
      )}
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 16 }}>
        <button type="button" onClick={onClose} style={{ background: theme.btnBg, color: theme.text, border: "none", borderRadius: theme.radiusSm, padding: "8px 16px" }}>Close</button>
      </div>
    </Popup>
  );
}

export function GalleryChooser({ probe, theme, onClose }: { probe: GalleryProbe; theme: CalendarTheme; onClose: () => void }) {
  const view = chooserView(probe);
  const open = (url: string) => {
    onClose();
    openUrl(url).catch((e) => console.error("Failed to open gallery url", e));
  };
  const btn = { display: "block", width: "100%", textAlign: "left" as const, padding: "10px 14px", borderRadius: theme.radiusSm, background: theme.btnBg, color: theme.text };
  return (
    <Popup theme={theme} className="gallery-chooser" onClose={onClose} label={view.title}>
      <h3 style={{ margin: "0 0 8px", fontSize: "1.1rem" }}>{view.title}</h3>
      <p style={{ margin: "0 0 14px", fontSize: "0.9rem", lineHeight: 1.4 }}>{view.text}</p>
      <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
        {view.buttons.map((b, i) => (
          <button key={i} type="button" className="gallery-choice" onClick={() => open(b.url)}
            style={{ ...btn, border: b.mostRecent ? `2px solid ${theme.accent}` : `1px solid ${theme.borderColor}` }}>
            <span className="gallery-choice-label" style={{ fontWeight: 600 }}>{b.label}</span>
            {b.delivered && <span style={{ display: "block", fontSize: "0.75rem", color: theme.tabInactive }}>Delivered</span>}
            {b.mostRecent && <span className="gallery-most-recent" style={{ display: "block", fontSize: "0.75rem", color: theme.accent }}>Most recent</span>}
          </button>
        ))}
        {view.anywayUrl !== null && (
          <button type="button" onClick={() => open(view.anywayUrl!)} style={{ ...btn, textAlign: "center", background: theme.accent, color: "#fff", border: "none" }}>
            Open link anyway
          </button>
        )}
        <button type="button" onClick={onClose} style={{ ...btn, textAlign: "center", border: `1px solid ${theme.borderColor}` }}>Cancel</button>
      </div>
    </Popup>
  );
}

/** The Gallery button's state: the prefetch on selection, the busy flag and the chooser. */
export function useGallery(location: string) {
  const probes = useRef<GalleryProbes | null>(null);
  if (probes.current === null) probes.current = new GalleryProbes();
  const [busy, setBusy] = useState(false);
  const [chooser, setChooser] = useState<GalleryProbe | null>(null);
  const busyRef = useRef(false);

  useEffect(() => {
    setChooser(null);
    const p = probes.current!;
    if (location.trim() !== "" && !p.has(location)) p.probe(location).catch((e) => console.warn("Gallery prefetch failed:", e));
  }, [location]);

  const press = useCallback(async () => {
    if (location.trim() === "" || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const answer = await probes.current!.probe(location);
      if (answer.hits.length === 1) await openUrl(answer.hits[0].url).catch((e) => console.error("Failed to open gallery url", e));
      else setChooser(answer);
    } catch (e) {
      console.error("Gallery probe failed, opening the direct link instead:", e);
      await openUrl(directGuestLink(location)).catch((err) => console.error("Failed to open gallery link:", err));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, [location]);

  return { busy, chooser, closeChooser: () => setChooser(null), press };
}
