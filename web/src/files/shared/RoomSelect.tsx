// A "Move to" choice that files on a pick, and files by keys only on Enter or on leaving the
// control (see PickSelect); the focus then goes to the next card's choice.
import type { CSSProperties } from "react";
import { handFocusOnLoss } from "../../shared/dialogFocus";
import PickSelect from "../../shared/PickSelect";

// Where the focus goes when the moved item's control goes away: the next control of the same kind
// in its pane, else the one before, else the pane's own stand-in.
function neighbour(el: HTMLElement, fallback?: () => HTMLElement | null): () => HTMLElement | null {
  const pane = el.closest("[data-pane], [data-files-view]") ?? document.body;
  const all = Array.from(pane.querySelectorAll<HTMLElement>("[data-room-select]"));
  const at = all.indexOf(el);
  const after = all.slice(at + 1);
  const before = all.slice(0, Math.max(0, at)).reverse();
  return () => [...after, ...before].find((s) => s.isConnected) ?? fallback?.() ?? null;
}

export interface RoomSelectProps {
  label: string;
  title?: string;
  placeholder: string;
  // a room, or a room shown under another name
  choices: readonly (string | { value: string; label: string })[];
  onChoose(room: string): void;
  style?: CSSProperties;
  // where the focus goes when this control goes away and no other room choice is left
  fallback?: () => HTMLElement | null;
}

export default function RoomSelect(p: RoomSelectProps) {
  return (
    <PickSelect
      attrs={{ "data-room-select": true }}
      label={p.label}
      title={p.title}
      placeholder={p.placeholder}
      choices={p.choices}
      style={p.style}
      onChoose={(room, el) => {
        handFocusOnLoss(el, neighbour(el, p.fallback));
        p.onChoose(room);
      }}
    />
  );
}
