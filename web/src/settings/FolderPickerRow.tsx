// One working folder (or the Trash): its path, Change…, Reset, Empty, its retention and its
// statistics box.
import type { CSSProperties } from "react";
import type { AppTheme } from "../shared/theme";
import { invoke } from "../shared/bridge";
import { cleanupAgeOptions, cleanupAgeShortLabel } from "../shared/cleanupAges";
import { Icon, type IconName } from "./icons";
import { fieldStyle } from "./SettingsControls";
import {
  canEmpty, cleanupSelectId, emptyButtonTip, fileCountText, formatUiSize, usageSegments, type DirectoryStats, type EmptyMode,
} from "./folderTexts";

export interface FolderPickerRowProps {
  label: string;
  icon: IconName;
  description: string;
  path: string;
  defaultPath: string | null;
  clearLabel: string;
  mode: EmptyMode;
  retention: string;
  retentionPrompt: string;
  hint: string;
  stats: DirectoryStats | null;
  loading: boolean;
  theme: AppTheme;
  onChange(path: string): void;
  onReset(): void;
  onRetention(age: string): void;
  onEmpty(): void;
}

const ORANGE = "#e67e22";

function splitPath(path: string): [string, string] {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return i < 0 ? ["", path] : [path.slice(0, i + 1), path.slice(i + 1)];
}

async function pickFolder(start: string): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false, ...(start ? { defaultPath: start } : {}) },
  });
  const one = Array.isArray(picked) ? picked[0] : picked;
  return typeof one === "string" && one !== "" ? one : null;
}

function StatsBox({ stats, loading, theme }: { stats: DirectoryStats | null; loading: boolean; theme: AppTheme }) {
  const line: CSSProperties = { fontSize: 13, color: theme.tabInactive };
  if (!stats) return <div className="folder-stats" style={line}>{loading ? "Measuring folder…" : "Folder size unavailable"}</div>;
  if (!stats.exists) return <div className="folder-stats" style={{ ...line, color: ORANGE }}>This folder no longer exists on disk.</div>;
  const seg = usageSegments(stats);
  return (
    <div className="folder-stats" data-loading={loading ? "true" : "false"} style={{ opacity: loading ? 0.6 : 1 }}>
      {seg && (
        <div className="folder-stats-bar" style={{ display: "flex", height: 6, borderRadius: 3, overflow: "hidden", background: theme.footerBg, marginBottom: 6 }}>
          <div style={{ width: `${seg.folder}%`, background: theme.accent }} />
          <div style={{ width: `${seg.otherUsed}%`, background: theme.borderColor }} />
        </div>
      )}
      <div className="folder-stats-line" style={{ ...line, display: "flex", alignItems: "center", gap: 6, flexWrap: "wrap" }}>
        <span style={{ width: 8, height: 8, borderRadius: 2, background: theme.accent, display: "inline-block" }} />
        <b style={{ color: theme.text }}>{formatUiSize(stats.sizeBytes)}</b>
        <span>in {fileCountText(stats.fileCount)}</span>
        {stats.diskTotalBytes > 0 && <span>· {formatUiSize(stats.diskFreeBytes)} free of {formatUiSize(stats.diskTotalBytes)}</span>}
        {loading && <span>· refreshing…</span>}
      </div>
    </div>
  );
}

export default function FolderPickerRow(p: FolderPickerRowProps) {
  const { theme } = p;
  const [lead, last] = splitPath(p.path);
  const isDefault = p.path !== "" && p.defaultPath !== null && p.path === p.defaultPath;
  const emptyOk = canEmpty(p.path, p.stats);
  const small: CSSProperties = {
    background: theme.cardHover, color: theme.text, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm,
    padding: "0.35rem 0.75rem", font: "inherit", fontSize: 13, fontWeight: 600, cursor: "pointer", whiteSpace: "nowrap",
  };
  const reveal = () => {
    if (p.path) invoke("plugin:opener|open_path", { path: p.path }).catch((e) => console.error("Failed to reveal folder:", e));
  };
  const change = async () => {
    try {
      const chosen = await pickFolder(p.path);
      if (chosen) p.onChange(chosen);
    } catch (e) {
      console.error("Failed to choose folder:", e);
    }
  };
  return (
    <div className="folder-row" data-label={p.label} style={{ display: "flex", flexDirection: "column", gap: 8, padding: "0.9rem 0" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, color: theme.text }}>
        <Icon name={p.icon} />
        <b>{p.label}</b>
      </div>
      <div style={{ fontSize: 13, color: theme.tabInactive, marginTop: -4 }}>{p.description}</div>
      <div style={{ display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" }}>
        <button
          type="button" className="folder-path" title={p.path ? p.path + "\n(Click to open)" : undefined} onClick={reveal}
          style={{
            flex: "1 1 240px", minWidth: 0, display: "flex", alignItems: "center", background: theme.inputBg, color: theme.text,
            border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: "0.4rem 0.6rem", font: "inherit", fontSize: 13,
            cursor: p.path ? "pointer" : "default", textAlign: "left",
          }}
        >
          {p.path ? (
            <>
              <span style={{ color: theme.tabInactive, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", minWidth: 0, flexShrink: 1 }}>{lead}</span>
              <b style={{ whiteSpace: "nowrap", flexShrink: 0 }}>{last}</b>
            </>
          ) : (
            <span style={{ color: theme.tabInactive }}>Not set</span>
          )}
        </button>
        <button type="button" className="folder-change" style={small} onClick={() => void change()}>Change…</button>
        {!isDefault && (
          <button type="button" className="folder-reset" style={small} title={p.defaultPath ?? "Restore the folder created on install"} onClick={p.onReset}>
            Reset
          </button>
        )}
        <button
          type="button" className="folder-empty" disabled={!emptyOk} title={emptyOk ? emptyButtonTip(p.mode, p.path) : "This folder is already empty"}
          onClick={p.onEmpty}
          style={{
            ...small, border: "none", background: emptyOk ? theme.statusDanger : theme.cardHover, color: emptyOk ? "#ffffff" : theme.tabInactive,
            opacity: emptyOk ? 1 : 0.5, cursor: emptyOk ? "pointer" : "not-allowed",
          }}
        >
          {p.clearLabel}
        </button>
      </div>
      <label htmlFor={cleanupSelectId(p.label)} style={{ display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap", fontSize: 14, color: theme.text }}>
        <span>{p.retentionPrompt}</span>
        <select id={cleanupSelectId(p.label)} value={p.retention} onChange={(e) => p.onRetention(e.target.value)} style={fieldStyle(theme)}>
          {cleanupAgeOptions.map((o) => (
            <option key={o.value} value={o.value}>{o.value === "never" ? "Never — keep everything" : cleanupAgeShortLabel(o.value)}</option>
          ))}
        </select>
      </label>
      <div className="folder-hint" style={{ fontSize: 12, color: theme.tabInactive, lineHeight: 1.4 }}>{p.hint}</div>
      <StatsBox stats={p.stats} loading={p.loading} theme={theme} />
    </div>
  );
}
