// The Folders screen: one empty, correctly named folder tree per booked shoot of a date range.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { invoke } from "../shared/bridge";
import { isMobilePlatform } from "../shared/connectivity";
import {
  failureMessage, fetchRangeWithRetry, generateShootFolders, parseEventList, planShootFolders, type CalendarRangeFetch,
} from "../shared/createShootFolders";
import type { SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";
import { FolderIcon, Spinner } from "./icons";

export interface GeneratorTabProps {
  theme: AppTheme;
  // date keys ("YYYY-MM-DD") of the range to generate
  startDate: string;
  setStartDate(day: string): void;
  endDate: string;
  setEndDate(day: string): void;
  selectedPath: string | null;
  setSelectedPath(path: string | null): void;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  store: SettingsStore | null;
  tokenExists: boolean;
  // the calendar listing of a day range
  fetchCalendarJson: CalendarRangeFetch;
}

// Phones and tablets without a chosen folder write into the app's own document area.
export const MOBILE_ROOT = "MOBILE_SANDBOX";

export function syncedAlertText(created: number, failed: readonly string[]): string {
  return `⚠️ ${created} folder${created === 1 ? "" : "s"} synced, ${failed.length} failed:\n\n${failed.join("\n")}`;
}

export function failureAlertText(message: string): string {
  if (message.toLowerCase().includes("token") || message.includes("expired")) return "🔑 Login expired. Please re-authenticate.";
  return "❌ Error:\n" + message;
}

export default function GeneratorTab(props: GeneratorTabProps) {
  const { theme, startDate, endDate, selectedPath, tokenExists } = props;
  const [isMobile] = useState(isMobilePlatform);
  const [results, setResults] = useState<string[]>([]);
  const [generating, setGenerating] = useState(false);
  const resultsRef = useRef<HTMLDivElement | null>(null);
  const hasResults = results.length > 0;

  useEffect(() => {
    if (hasResults) resultsRef.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [hasResults]);

  async function generate() {
    if (!isMobile && !selectedPath) {
      window.alert("Please select an output folder first.");
      return;
    }
    if (!startDate || !endDate) {
      window.alert("Please select both a start and end date.");
      return;
    }
    setGenerating(true);
    setResults([]);
    try {
      const events = parseEventList(await fetchRangeWithRetry(props.fetchCalendarJson, startDate, endDate));
      const plan = planShootFolders(events);
      if (plan.length === 0) {
        window.alert("No suitable events found with the selected dates.");
        return;
      }
      const root = selectedPath || MOBILE_ROOT;
      const options = { includeExtras: props.includeExtras, autoCreateAerials: props.autoAerials, autoCreateVideos: props.autoVideos };
      const { created, failed } = await generateShootFolders(plan, root, options);
      // The list is on screen before the alert holds the page.
      flushSync(() => setResults(created));
      if (failed.length > 0) window.alert(syncedAlertText(created.length, failed));
    } catch (e) {
      console.error("Folder generation failed:", e);
      window.alert(failureAlertText(failureMessage(e)));
    } finally {
      setGenerating(false);
    }
  }

  async function browse() {
    let picked: unknown;
    try {
      picked = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title: "Output Destination" } });
    } catch (e) {
      console.error("Failed to choose a folder:", e);
      return;
    }
    if (typeof picked !== "string" || picked === "") return;
    props.setSelectedPath(picked);
    if (props.store) {
      try {
        await props.store.set("lastFolder", picked);
        await props.store.save();
      } catch (e) {
        console.error("Failed to save the output folder:", e);
      }
    }
  }

  async function openFolder() {
    if (!selectedPath) return;
    try {
      await invoke("plugin:opener|open_path", { path: selectedPath });
    } catch (e) {
      console.error("Failed to open folder:", e);
      window.alert("Failed to open folder.");
    }
  }

  const label: CSSProperties = { display: "block", fontSize: "0.78rem", fontWeight: 600, letterSpacing: "0.04em", textTransform: "uppercase", color: theme.tabInactive, marginBottom: 8 };
  const control: CSSProperties = { borderRadius: theme.radiusSm, padding: "0.5rem 0.85rem", display: "inline-flex", alignItems: "center", gap: 6, fontSize: "0.9rem", whiteSpace: "nowrap" };
  const field: CSSProperties = {
    flex: 1, minWidth: 0, boxSizing: "border-box", padding: "0.5rem 0.7rem", borderRadius: theme.radiusSm, fontSize: "0.9rem",
    background: theme.inputBg, color: selectedPath ? theme.text : theme.tabInactive, border: `1px solid ${theme.inputBorder}`, textOverflow: "ellipsis",
  };
  const mainLabel = generating ? "Generating..." : isMobile ? "Sync to Device" : "Generate Folders";

  return (
    <section
      className="screen-panel generator-tab"
      data-screen="Folders"
      data-generating={generating ? "true" : "false"}
      style={{ padding: "1.5rem", color: theme.text, boxSizing: "border-box" }}
    >
      <h2 style={{ margin: 0, fontSize: "1.2rem" }}>Folders</h2>
      <div style={{ maxWidth: 640, marginTop: 16, display: "flex", flexDirection: "column", gap: 16 }}>
        {!tokenExists && (
          <div
            className="generator-signin-banner"
            role="status"
            style={{
              display: "flex", alignItems: "center", gap: 10, padding: "0.75rem 1rem", borderRadius: theme.radiusMd,
              border: `1px solid ${theme.statusWarning}`, background: "rgba(241, 196, 15, 0.12)", fontSize: "0.9rem",
            }}
          >
            <span style={{ color: theme.statusWarning, display: "inline-flex" }}><FolderIcon name="lock" size={18} /></span>
            <span> Please sign in to Google to generate folders.</span>
          </div>
        )}
        <div
          className="generator-form"
          style={{ display: "flex", flexDirection: "column", gap: 20, padding: "1.25rem", borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, background: theme.bg }}
        >
          {isMobile ? (
            <p className="generator-mobile-note" style={{ margin: 0, display: "flex", gap: 10, alignItems: "center", fontSize: "0.9rem", lineHeight: 1.4 }}>
              <span style={{ color: theme.accent, display: "inline-flex" }}><FolderIcon name="device" size={18} /></span>
              <span>Folders will automatically be generated in your devices Lumenfold document directory.</span>
            </p>
          ) : (
            <div className="generator-output">
              <span style={label} id="generator-output-label">Output Destination</span>
              <div style={{ display: "flex", gap: 8, alignItems: "stretch" }}>
                <input
                  type="text" readOnly value={selectedPath ?? ""} placeholder="No folder selected..." aria-labelledby="generator-output-label"
                  className="generator-path" title={selectedPath ?? undefined} style={field}
                />
                <button type="button" className="generator-browse" onClick={() => void browse()} style={control}>
                  <FolderIcon name="folderOpen" /><span> Browse</span>
                </button>
                <button type="button" className="generator-open" title="Open in File Explorer" disabled={!selectedPath} onClick={() => void openFolder()} style={control}>
                  <FolderIcon name="external" /><span> Open</span>
                </button>
              </div>
            </div>
          )}
          <div className="generator-dates" style={{ display: "flex", gap: 16, flexWrap: "wrap" }}>
            {([["Start Date", startDate, props.setStartDate], ["End Date", endDate, props.setEndDate]] as const).map(([text, value, set]) => (
              <label key={text} style={{ flex: "1 1 180px" }}>
                <span style={label}>{text}</span>
                <input
                  type="date" value={value} onChange={(e) => set(e.target.value)}
                  style={{ width: "100%", boxSizing: "border-box", padding: "0.45rem 0.6rem", borderRadius: theme.radiusSm, fontSize: "0.9rem", display: "flex" }}
                />
              </label>
            ))}
          </div>
          <button
            type="button" className="btn-action generator-main" disabled={!tokenExists || generating} onClick={() => void generate()}
            style={{ ...control, justifyContent: "center", padding: "0.75rem 1rem", fontSize: "1rem", fontWeight: 600, borderRadius: theme.radiusMd, background: theme.accent }}
          >
            {generating ? <Spinner size={18} /> : <FolderIcon name="folderPlus" size={18} />}
            <span>{mainLabel}</span>
          </button>
        </div>
        {hasResults && (
          <div
            ref={resultsRef}
            className="generator-results"
            style={{ padding: "1.1rem 1.25rem", borderRadius: theme.radiusMd, border: `1px solid ${theme.statusSafe}`, background: "rgba(39, 174, 96, 0.1)" }}
          >
            <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12 }}>
              <h3 style={{ margin: 0, fontSize: "1rem", display: "flex", alignItems: "center", gap: 8 }}>
                <span style={{ color: theme.statusSafe, display: "inline-flex" }}><FolderIcon name="check" size={18} /></span>
                <span>{` Success! Created ${results.length} folders:`}</span>
              </h3>
              <button type="button" className="generator-clear" onClick={() => setResults([])} style={{ ...control, padding: "0.35rem 0.7rem", fontSize: "0.85rem" }}>
                <FolderIcon name="clear" size={14} /><span> Clear</span>
              </button>
            </div>
            <ol className="generator-result-list" style={{ margin: "12px 0 0", paddingLeft: "1.6rem", display: "flex", flexDirection: "column", gap: 4 }}>
              {results.map((r, i) => (
                <li key={i} style={{ fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace", fontSize: "0.85rem", overflowWrap: "anywhere" }}>{r}</li>
              ))}
            </ol>
          </div>
        )}
      </div>
    </section>
  );
}
