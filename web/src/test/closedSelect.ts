// WebKitGTK's closed select: a walking key moves the shown option, and fires change only when that
// option differs from the one it last reported. A value the page set in between goes unnoticed, so
// a walk back to the last reported option fires nothing.
import { fireEvent } from "@testing-library/react";

const reported = new WeakMap<HTMLSelectElement, string>();

const report = (el: HTMLSelectElement) => {
  if (el.value === (reported.get(el) ?? "")) return;
  reported.set(el, el.value);
  fireEvent.change(el);
};

// One walking key over the options of every group, as one list.
export function walk(el: HTMLSelectElement, key: string) {
  fireEvent.keyDown(el, { key });
  const values = Array.from(el.options, (o) => o.value);
  const at = values.indexOf(el.value) + (key === "ArrowUp" ? -1 : 1);
  el.value = values[Math.max(0, Math.min(values.length - 1, at))];
  report(el);
}

// A pick in the open list (a click, or the list Space opened): no key reaches the page.
export function pick(el: HTMLSelectElement, value: string, opener: "mouse" | "space" = "mouse") {
  if (opener === "mouse") fireEvent.mouseDown(el);
  else fireEvent.keyDown(el, { key: " " });
  el.value = value;
  report(el);
}
