// The Sorted pane's board: a lane for each room holding what is sorted but not yet saved, with drag
// and drop for the numbered video lanes and the reels.
import {
  DndContext, DragOverlay, KeyboardSensor, PointerSensor, pointerWithin, rectIntersection, useDraggable, useDroppable, useSensor, useSensors,
  type CollisionDetection, type DragEndEvent, type DragOverEvent, type DragStartEvent,
} from "@dnd-kit/core";
import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import type { AppTheme } from "../../shared/theme";
import { BOARD_ORDER, isCopy, isReelLane, laneDisplayName, REEL_GROUP, REEL_LANES, UNSORTED, type AssetItem } from "../shared/sortedList";
import { canDrag, dragOver, dropResult, mayEnter, preferCards, rememberLanes, reelDropId, targetLane, withBoardList } from "./dragRules";
import type { SortedPaneProps } from "./sortedPaneProps";
import {
  boardCard, boardCardButton, boardCardName, copyMark, dragHandle, dragOverlay, emptyBoard, laneCards, laneCount, laneFrame, laneTitle, reelArea,
  reelAreaCount, reelAreaTitle, reelDot, reelsCount, reelsTitle,
} from "./sortedStyles";

// Cards under the pointer first, then what overlaps the dragged card; a card beats a reel area.
const collide: CollisionDetection = (args) => {
  const under = pointerWithin(args);
  return preferCards(under.length > 0 ? under : rectIntersection(args));
};

export default function SortedBoard(props: SortedPaneProps) {
  const { theme, sort, setSort, numbering } = props;
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }), useSensor(KeyboardSensor));
  const start = useRef<AssetItem[] | null>(null);
  const [active, setActive] = useState<AssetItem | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const list = sort.sorted;
  const listRef = useRef(list);
  listRef.current = list;

  const cancel = useCallback(() => {
    const before = start.current;
    if (before) setSort((s) => ({ ...s, sorted: before, laneMemory: rememberLanes(s, before) }));
    start.current = null;
    setActive(null);
    setTarget(null);
  }, [setSort]);

  const onStart = (e: DragStartEvent) => {
    start.current = listRef.current;
    setActive(listRef.current.find((i) => i.id === String(e.active.id)) ?? null);
  };
  const onOver = (e: DragOverEvent) => {
    const overId = e.over ? String(e.over.id) : null;
    const cur = listRef.current;
    const dragged = cur.find((i) => i.id === String(e.active.id));
    if (!overId || !dragged) return setTarget(null);
    const lane = targetLane(overId, cur);
    const allowed = !!lane && (lane === dragged.room_label ? isReelLane(lane) : mayEnter(cur, dragged, lane));
    setTarget(allowed && lane && isReelLane(lane) ? lane : null);
    const next = dragOver(cur, dragged.id, overId);
    if (!next) return;
    listRef.current = next;
    setSort((s) => {
      const moved = next.find((i) => i.id === dragged.id)!;
      const laneMemory = isCopy(moved) ? s.laneMemory : { ...s.laneMemory, ...Object.fromEntries(moved.all_exposures.map((p) => [p, moved.room_label])) };
      return { ...s, sorted: next, laneMemory };
    });
  };
  const onEnd = (e: DragEndEvent) => {
    const overId = e.over ? String(e.over.id) : null;
    const next = dropResult(listRef.current, String(e.active.id), overId);
    if (!next) return cancel();
    start.current = null;
    setActive(null);
    setTarget(null);
    setSort((s) => withBoardList(s, next, numbering));
  };

  const actions = useMemo(() => ({
    open: (i: AssetItem) => props.onOpen(i, false),
    toggle: (id: string) => setSort((s) => ({ ...s, selection: s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id] })),
    copy: (i: AssetItem) => props.onCopyToReel?.(i),
    rename: (i: AssetItem) => props.onRename?.(i, false),
    remove: (i: AssetItem) => props.onChooseRoom(UNSORTED, i),
  }), [props, setSort]);
  const selected = new Set(sort.selection);

  const lanes = BOARD_ORDER.filter((l) => l !== REEL_GROUP);
  const reelTotal = list.filter((i) => isReelLane(i.room_label)).length;
  const laneBox = (lane: string, body: ReactNode) => (
    <div key={lane} data-lane={lane} style={laneFrame(theme)}>{body}</div>
  );
  const cards = (lane: string) => (
    <div style={laneCards}>
      {list.filter((i) => i.room_label === lane).map((i) => (
        <BoardCard key={i.id} item={i} theme={theme} selected={selected.has(i.id)} actions={actions} dragging={active?.id === i.id} />
      ))}
    </div>
  );
  const laneEl = (lane: string) => {
    const n = list.filter((i) => i.room_label === lane).length;
    if (n === 0) return null;
    return laneBox(lane, (
      <>
        <div style={laneTitle}>{lane} <span style={laneCount}>{n} items</span></div>
        {cards(lane)}
      </>
    ));
  };

  return (
    <DndContext sensors={sensors} collisionDetection={collide} onDragStart={onStart} onDragOver={onOver} onDragEnd={onEnd} onDragCancel={cancel}>
      {list.length === 0 && <div style={emptyBoard}>Nothing sorted yet.</div>}
      {lanes.slice(0, 5).map(laneEl)}
      {reelTotal > 0 && laneBox(REEL_GROUP, (
        <>
          <div style={reelsTitle}>Loopcasts <span style={reelsCount}>{reelTotal} items</span></div>
          {REEL_LANES.map((lane) => (
            <ReelArea key={lane} lane={lane} count={list.filter((i) => i.room_label === lane).length} highlighted={target === lane} theme={theme}>{cards(lane)}</ReelArea>
          ))}
        </>
      ))}
      {lanes.slice(5).map(laneEl)}
      <DragOverlay dropAnimation={{ duration: 180, easing: "cubic-bezier(0.2, 0, 0, 1)" }}>
        {active && (
          <div style={dragOverlay(theme)}>⠿ {active.name}</div>
        )}
      </DragOverlay>
    </DndContext>
  );
}

function ReelArea(p: { lane: string; count: number; highlighted: boolean; theme: AppTheme; children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: reelDropId(p.lane) });
  const lit = p.highlighted || (isOver && p.highlighted);
  return (
    <div ref={setNodeRef} data-reel={p.lane} data-highlighted={lit ? "yes" : "no"} style={reelArea(p.theme, p.count, lit)}>
      <div style={reelAreaTitle}>
        <span style={reelDot} />
        {laneDisplayName(p.lane)}
        {p.count > 0 ? <span style={reelAreaCount}>{p.count} clip{p.count === 1 ? "" : "s"}</span> : <span style={reelAreaCount}>Drop clips here</span>}
      </div>
      {p.children}
    </div>
  );
}

interface BoardActions {
  open(i: AssetItem): void;
  toggle(id: string): void;
  copy(i: AssetItem): void;
  rename(i: AssetItem): void;
  remove(i: AssetItem): void;
}

const BoardCard = memo(function BoardCard({ item, theme, selected, actions, dragging }: { item: AssetItem; theme: AppTheme; selected: boolean; actions: BoardActions; dragging: boolean }) {
  const draggable = canDrag(item);
  const drag = useDraggable({ id: item.id, disabled: !draggable });
  const drop = useDroppable({ id: item.id });
  const ref = (el: HTMLElement | null) => {
    drag.setNodeRef(el);
    drop.setNodeRef(el);
  };
  const reel = isReelLane(item.room_label);
  const small = boardCardButton(theme);
  return (
    <div ref={ref} data-card={item.id} data-card-name={item.name} style={boardCard(theme, selected, dragging)}>
      {draggable && (
        <span {...drag.listeners} {...drag.attributes} data-handle aria-label={`Drag ${item.name}`} style={dragHandle}>⠿</span>
      )}
      <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected} onChange={() => actions.toggle(item.id)} />
      {isCopy(item) && <span title="Copied from another Loopcast" style={copyMark}>COPY</span>}
      <span title={item.name} onClick={() => actions.open(item)} style={boardCardName}>{item.name}</span>
      {reel && <button style={small} title="Copy to another Loopcast" aria-label="Copy to another Loopcast" onClick={() => actions.copy(item)}>+ Copy</button>}
      <button style={small} onClick={() => actions.rename(item)}>Rename</button>
      <button style={small} onClick={() => actions.remove(item)}>Remove</button>
    </div>
  );
});
