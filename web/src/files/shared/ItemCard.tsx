// One card of a listing (the Unsorted pane's, the shoot-folder view's), as a list row or an icon tile.
import { memo, useEffect, useRef, useState } from "react";
import type { AppTheme } from "../../shared/theme";
import {
  cardButton, cardPlaceholder, cardRoomSelect, row, rowExposures, rowFolderIcon, rowName, rowVideoIcon, skipUnseen, tile, tileActions, tileCheck,
  tileExposures, tileFolderIcon, tileName, tileNameRow, tilePicture, tilePlay, tilePreview, timeBadge,
} from "./cardStyles";
import MediaPreview, { watchVisible } from "./MediaPreview";
import RoomSelect from "./RoomSelect";
import { previewStamp, targetsFor, type AssetItem } from "./sortedList";

export interface CardActions {
  open(item: AssetItem): void;
  toggle(id: string): void;
  choose(room: string, item: AssetItem): void;
  rename(item: AssetItem): void;
  remove(item: AssetItem): void;
}

interface ItemCardProps {
  item: AssetItem;
  grid: boolean;
  selected: boolean;
  time?: string;
  theme: AppTheme;
  videoPort: number | null;
  actions: CardActions;
  // extra room choices at the end (the shoot-folder view's way back)
  extraRooms?: readonly string[];
  noRoomSelect?: boolean;
  // built at once, near or not (the focus is in it or on its way)
  eager?: boolean;
  // The list builds only the cards near the view (the Unsorted pane's window): each is built at
  // once, without a watch of its own for coming near, nor the engine's content-visibility.
  windowed?: boolean;
}

// Memoised: a rescan that leaves the item alone does not touch it.
export const ItemCard = memo(function ItemCard(props: ItemCardProps) {
  // A card far below the fold is an empty box of its size until it comes near: a listing of
  // thousands then shows at once, and builds its cards as the user scrolls.
  // A windowed card is built near the view: it starts built, without drawing itself twice.
  const [near, setNear] = useState(() => !!(props.eager || props.windowed));
  const box = useRef<HTMLDivElement>(null);
  if ((props.eager || props.windowed) && !near) setNear(true);
  useEffect(() => {
    if (near || !box.current) return;
    return watchVisible(box.current, () => setNear(true));
  }, [near]);
  if (!near) return <div ref={box} data-item={props.item.name} data-room={props.item.room_label} style={cardPlaceholder(props.theme, props.grid)} />;
  return <CardBody {...props} />;
});

function CardBody({ item, grid, selected, time, theme, videoPort, actions, extraRooms = [], noRoomSelect, windowed }: ItemCardProps) {
  const skip = skipUnseen(windowed, grid);
  const folder = item.asset_type === "Folder";
  const video = item.asset_type === "Video";
  const small = cardButton(theme);
  const select = !folder && !noRoomSelect && (
    <RoomSelect
      title="Move to..." label={`Move ${item.name} to`} placeholder="Move to..." choices={[...targetsFor(item), ...extraRooms]}
      onChoose={(room) => actions.choose(room, item)} style={cardRoomSelect(theme)}
    />
  );
  const check = !folder && <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected} onChange={() => actions.toggle(item.id)} />;
  const badge = time && <span style={timeBadge(theme)}>{time}</span>;
  const edit = (
    <>
      <button style={small} onClick={() => actions.rename(item)}>Rename</button>
      <button style={small} onClick={() => actions.remove(item)}>Delete</button>
    </>
  );
  if (!grid) {
    const thumb = folder ? (
      <span style={rowFolderIcon}>📁</span>
    ) : video ? (
      <span style={rowVideoIcon}>▶</span>
    ) : (
      <span style={rowExposures}>{item.all_exposures.length}x</span>
    );
    return (
      <div data-item={item.name} data-room={item.room_label} style={row(theme, selected, skip)}>
        {check}
        {thumb}
        <span title={item.name} onClick={() => actions.open(item)} style={rowName}>{item.name}</span>
        {badge}
        {select}
        {edit}
      </div>
    );
  }
  return (
    <div data-item={item.name} data-room={item.room_label} style={tile(theme, selected, skip)}>
      <div onClick={() => actions.open(item)} style={tilePicture(theme, folder)}>
        {folder ? (
          <div style={tileFolderIcon}>📁</div>
        ) : (
          <MediaPreview path={item.primary_path} stamp={previewStamp(item)} videoPort={video ? videoPort : null} style={tilePreview} />
        )}
        {video && <span style={tilePlay}>▶</span>}
        {!folder && !video && item.all_exposures.length > 1 && <span style={tileExposures}>{item.all_exposures.length}x</span>}
        {!folder && <span style={tileCheck} onClick={(e) => e.stopPropagation()}>{check}</span>}
      </div>
      <div style={tileNameRow}>
        <span title={item.name} style={tileName}>{item.name}</span>
        {badge}
      </div>
      <div style={tileActions}>
        {edit}
        {select}
      </div>
    </div>
  );
}
