// The update controls of the Settings screen's App Info section (desktop layout only).
import { useCallback, useState, type ReactNode } from "react";
import type { AppTheme } from "../shared/theme";
import type { SettingsStore } from "../shared/store";
import { setAndSave } from "../shared/store";
import { INTERVAL_OPTIONS, manualUpdateCheck, type UpdateInterval, type UpdateStatus } from "../shared/updateFlow";

export interface UpdateSectionProps {
  theme: AppTheme;
  autoUpdateInterval: UpdateInterval;
  setAutoUpdateInterval(value: UpdateInterval): void;
  store: SettingsStore | null | undefined;
  // App Info's other buttons stand beside the update button; `note` stands below the row.
  buttons?: ReactNode;
  note?: ReactNode;
}

export function updateButtonLabel(status: UpdateStatus, percent: number): string {
  if (status === "checking") return "Checking...";
  if (status === "downloading") return "Downloading " + percent + "%";
  return "Check for Updates";
}

function CircularArrow() {
  return (
    <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M21 12a9 9 0 1 1-3-6.7 M21 3v6h-6" />
    </svg>
  );
}

export default function UpdateSection({ theme, autoUpdateInterval, setAutoUpdateInterval, store, buttons, note }: UpdateSectionProps) {
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [percent, setPercent] = useState(0);

  const check = useCallback(() => void manualUpdateCheck({ setStatus, setPercent }), []);

  const choose = (value: UpdateInterval) => {
    setAutoUpdateInterval(value);
    // Before the store is open the choice holds for this run only.
    if (store) setAndSave(store, "autoUpdateInterval", value).catch(() => {});
  };

  // Colours come from the stylesheet (.update-section), so the list keeps its arrow.
  const control = { borderRadius: theme.radiusSm };
  return (
    <div className="update-section" style={{ display: "flex", flexDirection: "column", gap: "0.75rem", color: theme.text }}>
      <div className="update-section-buttons" style={{ display: "flex", gap: "0.6rem", flexWrap: "wrap", alignItems: "center" }}>
        <button
          type="button" className="update-button" data-status={status} disabled={status !== "idle"} onClick={check}
          style={{ ...control, minWidth: 170, padding: "0.5rem 0.9rem", display: "inline-flex", alignItems: "center", gap: "0.5rem" }}
        >
          <CircularArrow />
          <span>{updateButtonLabel(status, percent)}</span>
        </button>
        {buttons}
      </div>
      {note}
      <label style={{ display: "flex", alignItems: "center", gap: "0.5rem" }}>
        <span>Auto-check for updates:</span>
        <select value={autoUpdateInterval} onChange={(e) => choose(e.target.value)} style={{ ...control, padding: "0.35rem 0.5rem" }}>
          {INTERVAL_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
