// The Files tab's toolbar: Advanced, the target shoot with its expected counts, and Sort (or Create
// while the day has no shoot folders).
import type { AppTheme } from "../shared/theme";
import { CreateFoldersButton } from "./createFolders";
import type { ExpectedCounts } from "./shared/shootNotes";
import { buttonStyle } from "./shared/dialogStyles";
import { advancedButton, countChip, grow, shootSelect, sorterToolbar, toolbarDone, toolbarLabel, toolbarWarning } from "./tabStyles";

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
  const badge = (title: string, text: string) => (
    <span title={title} style={countChip(theme)}>{text}</span>
  );
  return (
    <div className="sorter-toolbar" style={sorterToolbar(theme)}>
      <button
        title="Advanced"
        aria-label="Advanced"
        style={advancedButton(theme)}
        onClick={p.onAdvanced}
      >
        ⚙
      </button>
      {shoots.length > 0 ? (
        <>
          <label style={toolbarLabel}>TARGET SHOOT</label>
          <select aria-label="Target shoot" title="Quick-Select Target Shoot" value={shoot} onChange={(e) => p.onChooseShoot(e.target.value)} style={shootSelect(theme)}>
            <option value="">Select Target Shoot...</option>
            {shoots.map((s) => <option key={s} value={s}>{s}</option>)}
          </select>
          {expected.images !== null && badge(`${expected.images} images expected for this shoot`, `📷 ${expected.images}`)}
          {expected.aerials !== null && badge(`${expected.aerials} aerials expected for this shoot`, `🚁 ${expected.aerials}`)}
        </>
      ) : (
        !signedIn && <span style={toolbarWarning(theme)}> Google Sign-In Required</span>
      )}
      <span style={grow} />
      {shoots.length > 0 ? (
        <button className="sorter-sort" style={buttonStyle(theme, true, !canSort && !committing && !finished)} disabled={!canSort} onClick={p.onSort}>{sortLabel}</button>
      ) : (
        <CreateFoldersButton place="toolbar" tokenExists={signedIn} creating={p.creating} created={p.created} onCreate={p.onCreate} theme={theme} />
      )}
      {/* the Create button gives way to Sort once the day has folders: the confirmation stays a moment */}
      {p.created && <span role="status" className="sorter-created" style={toolbarDone(theme)}>Shoot folders created</span>}
    </div>
  );
}
