// The import dialog's top row: Back, the drive, Eject and Refresh, the mode and the calendar panel's toggle.
import type { AppTheme } from "../../shared/theme";
import { driveLabel } from "./importFormats";
import { calendarToggle, driveSelect, grow, importButton, modeButton, modeSwitch, toolbar, toolbarTitle } from "./importStyles";
import type { ImportMode } from "./useImportCopy";

export interface ImportToolbarProps {
  theme: AppTheme;
  importing: boolean;
  done: boolean;
  atRoot: boolean;
  onBack(): void;
  drives: readonly string[];
  currentDrive: string | undefined;
  ejecting: boolean;
  refreshing: boolean;
  onOpenDrive(drive: string): void;
  onEject(): void;
  onRefresh(): void;
  mode: ImportMode;
  onMode(mode: ImportMode): void;
  calOpen: boolean;
  onToggleCalendar(): void;
}

export default function ImportToolbar(p: ImportToolbarProps) {
  const { theme, importing, done, atRoot, currentDrive, ejecting, refreshing, mode, calOpen } = p;
  const button = (primary = false) => importButton(theme, primary);
  return (
    <div style={toolbar(theme)}>
      <strong style={toolbarTitle}> Import Media</strong>
      <button style={button()} disabled={importing || (atRoot && !done)} onClick={p.onBack} aria-label="Back">
        {" "}Back
      </button>
      <select
        aria-label="Drive"
        value={currentDrive ?? ""}
        disabled={importing || ejecting}
        onChange={(e) => e.target.value && p.onOpenDrive(e.target.value)}
        style={driveSelect(theme)}
      >
        <option value="">Select Drive...</option>
        {p.drives.map((d) => (
          <option key={d} value={d}>{driveLabel(d)}</option>
        ))}
      </select>
      {currentDrive && (
        <button style={button()} disabled={importing || refreshing || ejecting} onClick={p.onEject}>Eject Drive</button>
      )}
      <button
        style={button()}
        disabled={refreshing || importing}
        onClick={p.onRefresh}
      >
        Refresh Drives
      </button>
      <span style={grow} />
      <span role="group" aria-label="Import mode" style={modeSwitch}>
      {(["basic", "advanced"] as const).map((m) => (
        <button
          key={m}
          disabled={importing}
          title={m === "basic" ? "Basic — Copy Selected To asks which shoot the media is for" : "Advanced — Copy Selected To lets you pick any folder, plus a calendar panel"}
          onClick={() => p.onMode(m)}
          style={modeButton(theme, mode === m)}
        >
          {m}
        </button>
      ))}
      </span>
      {mode === "advanced" && (
        <button style={calendarToggle(theme, calOpen)} title="Toggle Calendar Panel" aria-label="Toggle Calendar Panel" onClick={p.onToggleCalendar}>
          📅
        </button>
      )}
    </div>
  );
}
