// A closed list whose pick acts at once (a "Move to", an "Upload...", a "Quick Access..."): a pick
// in the open list (mouse, or the list the keys opened) acts at once, while the arrow and letter
// keys on the closed control only choose (the engine changes a closed select's value on them):
// Enter or leaving the control acts, Escape takes the choice back.
import { useRef, type CSSProperties } from "react";

// Keys that walk a closed select's options without opening its list.
const WALK_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

export function walksClosedList(e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (e.ctrlKey || e.metaKey) return false;
  if (WALK_KEYS.has(e.key)) return !e.altKey;
  // type-ahead
  return !e.altKey && e.key.length === 1 && e.key !== " ";
}

// a value, or a value shown under another name
export type PickChoice = string | { value: string; label: string };
// choices drawn under a heading of the list
export interface PickGroup {
  group: string;
  choices: readonly PickChoice[];
}

const option = (c: PickChoice, group = "") => {
  const { value, label } = typeof c === "string" ? { value: c, label: c } : c;
  // two names may lead to one value (a folder that resolves to the home folder)
  return <option key={`${group}\n${label}\n${value}`} value={value}>{label}</option>;
};

export interface PickSelectProps {
  label: string;
  title?: string;
  placeholder: string;
  choices: readonly (PickChoice | PickGroup)[];
  // `el` is the control, still in the page
  onChoose(value: string, el: HTMLSelectElement): void;
  disabled?: boolean;
  style?: CSSProperties;
  // extra attributes for the control (a data- mark the page finds it by)
  attrs?: Record<`data-${string}`, string | boolean>;
}

export default function PickSelect(p: PickSelectProps) {
  // The last change came from a key that walks the closed control: it only chooses.
  const walked = useRef(false);
  // What the control shows is what is chosen: the engine reports no change when a walk comes back
  // to the option it last reported after the page reset the control, so the keys read its value.
  const commit = (el: HTMLSelectElement) => {
    const value = el.value;
    walked.current = false;
    el.value = "";
    if (value) p.onChoose(value, el);
  };
  return (
    <select
      {...p.attrs}
      title={p.title}
      aria-label={p.label}
      defaultValue=""
      disabled={p.disabled}
      style={p.style}
      onMouseDown={() => (walked.current = false)}
      onKeyDown={(e) => {
        const el = e.currentTarget;
        if (e.key === "Enter" && el.value) {
          e.preventDefault();
          commit(el);
        } else if (e.key === "Escape" && el.value) {
          e.preventDefault();
          walked.current = false;
          el.value = "";
        } else {
          // Space and Alt+Down open the list, where a pick acts as a click does.
          walked.current = walksClosedList(e);
        }
      }}
      onChange={(e) => {
        if (!walked.current) commit(e.currentTarget);
      }}
      onBlur={(e) => {
        if (e.currentTarget.value) commit(e.currentTarget);
      }}
    >
      <option value="">{p.placeholder}</option>
      {p.choices.map((c) =>
        typeof c === "object" && "group" in c ? (
          <optgroup key={"group:" + c.group} label={c.group}>
            {c.choices.map((g) => option(g, c.group))}
          </optgroup>
        ) : (
          option(c)
        ),
      )}
    </select>
  );
}
