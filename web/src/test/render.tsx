// Minimal rendering for component tests in jsdom: mount, act, query, clean up.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  root: Root;
  unmount(): void;
}

// Roots a test left mounted are unmounted after it, so React never renders
// into a document the runner has already torn down.
const live = new Set<Mounted>();
afterEach(() => {
  for (const m of [...live]) m.unmount();
});

export async function mount(node: ReactNode): Promise<Mounted> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(node));
  const m: Mounted = {
    container,
    root,
    unmount() {
      if (!live.delete(m)) return;
      act(() => root.unmount());
      container.remove();
    },
  };
  live.add(m);
  return m;
}

export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await new Promise((r) => setTimeout(r, ms));
  });
}

export async function click(el: Element | null): Promise<void> {
  if (!el) throw new Error("nothing to click");
  await act(async () => {
    (el as HTMLElement).click();
  });
}

// Sets an input's or a text area's value the way React notices it.
export async function typeInto(el: Element | null, value: string): Promise<void> {
  if (!el) throw new Error("no field");
  const input = el as HTMLInputElement;
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function byText(root: ParentNode, text: string, selector = "*"): HTMLElement | null {
  return (Array.from(root.querySelectorAll(selector)) as HTMLElement[]).find((e) => e.textContent === text) ?? null;
}
