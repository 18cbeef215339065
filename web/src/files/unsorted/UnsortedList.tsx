// The Unsorted pane's scrolling list: only the headings and cards near the view are built, each
// absolutely placed in one box as tall as the whole list.
import type { FocusEvent, KeyboardEvent, RefObject } from "react";
import type { AppTheme } from "../../shared/theme";
import { ItemCard, type CardActions } from "../shared/ItemCard";
import type { Cell } from "../shared/listWindow";
import { previewQueue } from "../shared/previewQueue";
import { listBodyStyle, type BuiltCell } from "../shared/useListWindow";
import { cardCell, heading, list, tileWidth } from "./unsortedStyles";

// The tiles' previews start once the list stops scrolling.
const holdPreviews = () => previewQueue.hold();

export interface UnsortedListProps {
  scroller: RefObject<HTMLDivElement | null>;
  onKeyDown(e: KeyboardEvent<HTMLDivElement>): void;
  onFocus(e: FocusEvent<HTMLDivElement>): void;
  height: number;
  built: readonly BuiltCell<Cell>[];
  // the index of the cell that holds the focus, -1 when none does
  heldAt: number;
  grid: boolean;
  columns: number;
  selected: ReadonlySet<string>;
  shootTimes: ReadonlyMap<string, string>;
  theme: AppTheme;
  videoPort: number | null;
  actions: CardActions;
}

export function UnsortedList({ scroller, onKeyDown, onFocus, height, built, heldAt, grid, columns, selected, shootTimes, theme, videoPort, actions }: UnsortedListProps) {
  const width = tileWidth(columns);
  return (
    <div
      ref={scroller}
      data-unsorted-list
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onScroll={holdPreviews}
      style={list}
    >
      <div style={listBodyStyle(height)}>
        {built.map(({ c, at }) =>
          c.kind === "heading" ? (
            <div key={c.key} data-heading style={heading(c.top, c.height)}>{c.heading}</div>
          ) : (
            <div key={c.key} data-cell={at} data-key={c.key} style={cardCell(c.top, c.height, grid, c.column, width)}>
              <ItemCard item={c.item} grid={grid} windowed eager={at === heldAt} selected={selected.has(c.item.id)} time={c.item.asset_type === "Folder" ? shootTimes.get(c.item.name) : undefined} theme={theme} videoPort={videoPort} actions={actions} />
            </div>
          ),
        )}
      </div>
    </div>
  );
}
