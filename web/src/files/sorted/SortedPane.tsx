// The Files tab's right half: the board of lanes holding what is sorted but not yet saved, with
// drag and drop for the numbered video lanes and the reels, and the view of what a shoot folder
// already holds on disk, whose media moves between room folders right away.
import { useEffect, useState } from "react";
import { barButton, pane, paneTitle, spacer } from "../shared/paneStyles";
import type { AssetItem } from "../shared/sortedList";
import { laneCounts } from "./shootFiles";
import ShootFilesView from "./ShootFilesView";
import SortedBoard from "./SortedBoard";
import type { SortedPaneProps } from "./sortedPaneProps";
import { chip as chipStyle, chips, header, paneBody } from "./sortedStyles";

export type { SortedApi, SortedPaneProps } from "./sortedPaneProps";

const CHIP_ROOMS = ["Main", "Extras", "Aerials", "Videos", "Aerial Videos", "Sun Cover", "Reference"];

export default function SortedPane(props: SortedPaneProps) {
  const { theme, sort } = props;
  const [view, setView] = useState<"active" | "files">("active");
  const [files, setFiles] = useState<AssetItem[]>([]);
  const shown = view === "active" ? sort.sorted : files;
  const counts = laneCounts(shown);
  const onShown = props.onShownList;
  useEffect(() => onShown(shown, view), [shown, view, onShown]);

  const chip = (key: string, text: string, color?: string) => (
    <span key={key} data-chip={key} style={chipStyle(theme, color)}>{text}</span>
  );
  const btn = (active = false) => barButton(theme, active);

  return (
    <div data-pane="sorted" data-view={view} style={pane}>
      <div className="sorter-sorted-header" style={header}>
        <strong style={paneTitle}>Sorted</strong>
        <button style={btn(view === "active")} title="Media you've sorted but not saved yet" onClick={() => setView("active")}>Active</button>
        <button style={btn(view === "files")} title="What's already in this shoot's folder" onClick={() => setView("files")}>Files</button>
        <span style={spacer} />
        {props.shootSelected && <button style={btn()} onClick={props.onNotes}> Notes</button>}
        {view === "active" && sort.sorted.length > 0 && <button style={btn()} disabled={props.busy} onClick={props.onReset}> Reset All</button>}
      </div>
      <div className="sorter-chips" data-chips style={chips}>
        {CHIP_ROOMS.filter((r) => counts.rooms[r]).map((r) => chip(r, `${counts.rooms[r]} ${r}`))}
        {counts.totalRaw > 0 && chip("raw", `${counts.totalRaw} Total Raw`, theme.accent)}
      </div>
      <div style={paneBody}>
        {view === "active" ? <SortedBoard {...props} /> : <ShootFilesView {...props} items={files} setItems={setFiles} />}
      </div>
    </div>
  );
}
