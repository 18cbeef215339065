// The Files tab's toolbar: Advanced, the target shoot with its expected counts, and Sort (or Create
// while the day has no shoot folders).
import type { AppTheme } from "../shared/theme";
import { CreateFoldersButton } from "./createFolders";
import type { ExpectedCounts } from "./shared/shootNotes";
import { buttonStyle } from "./shared/SortDialogs";

export interface SorterToolbarProps {
  theme: AppTheme;
  signedIn: boolean;
  shoots: readonly string[];
  shoot: string;
  expected: ExpectedCounts;
  onChooseShoot(name: string): void;
  onAdvanced(): void;
  canSort: boolean;
  committing: boolean;
  finished: boolean;
  sortLabel: string;
  onSort(): void;
  creating: boolean;
  created: boolean;
  onCreate(): void;
}

export default function SorterToolbar(p: SorterToolbarProps) {
  const { theme, signedIn, shoots, shoot, expected, canSort, committing, finished, sortLabel } = p;
  const btn = (primary = false) => buttonStyle(theme, primary);
  const badge = (title: string, text: string) => (
    <span title={title} style={{ fontSize: 12, padding: "3px 8px", borderRadius: 10, border: `1px solid ${theme.borderColor}`, background: theme.cardBg }}>{text}</span>
  );
  return (
    <div className="sorter-toolbar" style={{ display: "flex", alignItems: "center", gap: 10, padding: "10px 16px", borderBottom: `1px solid ${theme.borderColor}`, minHeight: 36 }}>
      <button
        title="Advanced"
        aria-label="Advanced"
        style={{ ...btn(), padding: "7px 10px" }}
        onClick={p.onAdvanced}
      >
        ⚙
      </button>
      {shoots.length > 0 ? (
        <>
          <label style={{ fontSize: 11, fontWeight: 700, opacity: 0.7 }}>TARGET SHOOT</label>
          <select aria-label="Target shoot" title="Quick-Select Target Shoot" value={shoot} onChange={(e) => p.onChooseShoot(e.target.value)} style={{ ...btn(), minWidth: 220 }}>
            <option value="">Select Target Shoot...</option>
            {shoots.map((s) => <option key={s} value={s}>{s}</option>)}
          </select>
          {expected.images !== null && badge(`${expected.images} images expected for this shoot`, `📷 ${expected.images}`)}
          {expected.aerials !== null && badge(`${expected.aerials} aerials expected for this shoot`, `🚁 ${expected.aerials}`)}
        </>
      ) : (
        !signedIn && <span style={{ fontSize: 13, color: theme.statusWarning }}> Google Sign-In Required</span>
      )}
      <span style={{ flex: 1 }} />
      {shoots.length > 0 ? (
        <button className="sorter-sort" style={buttonStyle(theme, true, !canSort && !committing && !finished)} disabled={!canSort} onClick={p.onSort}>{sortLabel}</button>
      ) : (
        <CreateFoldersButton place="toolbar" tokenExists={signedIn} creating={p.creating} created={p.created} onCreate={p.onCreate} theme={theme} />
      )}
      {/* the Create button gives way to Sort once the day has folders: the confirmation stays a moment */}
      {p.created && <span role="status" className="sorter-created" style={{ fontSize: 13, color: theme.statusSafe }}>Shoot folders created</span>}
    </div>
  );
}
