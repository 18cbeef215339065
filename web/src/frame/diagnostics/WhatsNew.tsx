// What's New: shown once per application version that has a change log; a welcome on a fresh install.
import { useEffect, useState } from "react";
import { changelogSectionColor, markWhatsNewSeen, parseChangelog, whatsNewCheck, type NotesTheme } from "./changelog";
import "./diagnostics.css";
import { useDialogFocus } from "../../shared/dialogFocus";

export interface WhatsNewProps {
  version: string;
  content: string;
  isFreshInstall: boolean;
  isMobile: boolean;
  theme: NotesTheme;
  onClose: () => void;
}

export function WhatsNewModal({ version, content, isFreshInstall, isMobile, theme, onClose }: WhatsNewProps) {
  const sections = parseChangelog(content);
  const dialog = useDialogFocus({ onClose });
  return (
    <div
      className="lf-whatsnew-overlay"
      onClick={onClose}
      style={{
        position: "fixed", inset: 0, zIndex: 3000, background: theme.modalOverlay, display: "flex",
        alignItems: "center", justifyContent: "center",
        padding: "calc(16px + env(safe-area-inset-top)) calc(16px + env(safe-area-inset-right)) calc(16px + env(safe-area-inset-bottom)) calc(16px + env(safe-area-inset-left))",
      }}
    >
      <div
        ref={dialog}
        className="lf-whatsnew-card"
        role="dialog"
        aria-modal="true"
        aria-label={isFreshInstall ? "Welcome to Lumenfold" : "What's New"}
        onClick={(e) => e.stopPropagation()}
        style={{
          background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`,
          boxShadow: theme.shadowCard, width: "100%", maxWidth: isMobile ? 420 : 460, maxHeight: "100%",
          display: "flex", flexDirection: "column", overflow: "hidden",
        }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 12, padding: "16px 18px" }}>
          <div
            aria-hidden="true"
            style={{ width: 38, height: 38, borderRadius: 10, background: theme.accent, color: "white", display: "flex", alignItems: "center", justifyContent: "center", fontSize: 20 }}
          >
            {isFreshInstall ? "🎉" : "✨"}
          </div>
          <div style={{ flex: 1 }}>
            <div style={{ fontWeight: 700, fontSize: "1.1rem" }}>{isFreshInstall ? "Welcome to Lumenfold" : "What's New"}</div>
            <div style={{ fontSize: "0.85rem", opacity: 0.75 }}>
              {(isFreshInstall ? "You're starting on version " : "You've been updated to version ") + version}
            </div>
          </div>
          <button aria-label="Close" onClick={onClose} style={{ background: "none", border: "none", fontSize: 22, color: theme.text }}>
            ×
          </button>
        </div>
        <div className="whatsnew-body" style={{ overflowY: "auto", padding: "0 18px 12px" }}>
          {sections.length === 0 ? (
            <p>No release notes are available for this version.</p>
          ) : (
            sections.map((s, i) => {
              const color = changelogSectionColor(s.title, theme);
              return (
                <div key={i} style={{ marginBottom: 12 }}>
                  {s.title !== "" && (
                    <div className="whatsnew-section-title" style={{ color, fontSize: "0.75rem", fontWeight: 700, letterSpacing: "0.06em", margin: "6px 0" }}>
                      {s.emoji} {s.title.toUpperCase()}
                    </div>
                  )}
                  {s.items.map((item, j) => (
                    <div key={j} style={{ display: "flex", gap: 8, alignItems: "baseline", margin: "4px 0" }}>
                      <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: 3, background: color, flex: "0 0 auto", transform: "translateY(-2px)" }} />
                      <span>{item}</span>
                    </div>
                  ))}
                </div>
              );
            })
          )}
        </div>
        <div style={{ background: theme.footerBg, padding: "12px 18px", display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12 }}>
          <span style={{ fontSize: "0.8rem", opacity: 0.75 }}>Full history: Settings → Change Logs</span>
          <button data-autofocus onClick={onClose} style={{ background: theme.accent, color: "white", border: "none", borderRadius: 8, padding: "8px 16px", fontWeight: 600 }}>
            {isFreshInstall ? "Get Started" : "Got It"}
          </button>
        </div>
      </div>
    </div>
  );
}

// The frame's What's New slot: the frame hands the version it read ("?.?.?" when it could not).
export function WhatsNewHost({ version, isFreshInstall, isMobile, theme }: { version: string; isFreshInstall: boolean; isMobile: boolean; theme: NotesTheme }) {
  const [entry, setEntry] = useState<{ version: string; content: string } | null>(null);
  useEffect(() => {
    if (version === "" || version === "?.?.?") return;
    let alive = true;
    void whatsNewCheck(() => alive, undefined, version).then((e) => {
      if (alive && e) setEntry(e);
    });
    return () => {
      alive = false;
    };
  }, [version]);
  if (!entry) return null;
  const close = () => {
    markWhatsNewSeen(entry.version);
    setEntry(null);
  };
  return <WhatsNewModal version={entry.version} content={entry.content} isFreshInstall={isFreshInstall} isMobile={isMobile} theme={theme} onClose={close} />;
}
