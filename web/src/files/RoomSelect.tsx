// A "Move to" choice that files on a pick: a pick in the open list (mouse, or the list the keys
// opened) moves at once, while the arrow and letter keys on the closed control only choose (the
// engine changes a closed select's value on them): Enter or leaving the control moves, Escape
// takes the choice back.
import { useRef, useState, type CSSProperties } from "react";
import { handFocusOnLoss } from "../shared/dialogFocus";

// Keys that walk a closed select's options without opening its list.
const WALK_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

export function walksClosedList(e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (e.ctrlKey || e.metaKey) return false;
  if (WALK_KEYS.has(e.key)) return !e.altKey;
  // type-ahead
  return !e.altKey && e.key.length === 1 && e.key !== " ";
}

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
  const [pending, setPending] = useState("");
  // The last change came from a key that walks the closed control: it only chooses.
  const walked = useRef(false);
  const commit = (el: HTMLSelectElement, room: string) => {
    walked.current = false;
    setPending("");
    if (!room) return;
    handFocusOnLoss(el, neighbour(el, p.fallback));
    p.onChoose(room);
  };
  return (
    <select
      data-room-select
      title={p.title}
      aria-label={p.label}
      value={pending}
      style={p.style}
      onMouseDown={() => (walked.current = false)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && pending) {
          e.preventDefault();
          commit(e.currentTarget, pending);
        } else if (e.key === "Escape" && pending) {
          e.preventDefault();
          walked.current = false;
          setPending("");
        } else {
          // Space and Alt+Down open the list, where a pick files as a click does.
          walked.current = walksClosedList(e);
        }
      }}
      onChange={(e) => (walked.current ? setPending(e.target.value) : commit(e.currentTarget, e.target.value))}
      onBlur={(e) => pending && commit(e.currentTarget, pending)}
    >
      <option value="">{p.placeholder}</option>
      {p.choices.map((c) => {
        const { value, label } = typeof c === "string" ? { value: c, label: c } : c;
        return <option key={value} value={value}>{label}</option>;
      })}
    </select>
  );
}
