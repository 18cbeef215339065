// Bringing the folder block into view when the cleanup notice asks for it.

function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if ((oy === "auto" || oy === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

// Left alone when already wholly visible (2 px of slack); otherwise its top lands 16 px below the
// scroller's top.
export function scrollBlockIntoView(el: HTMLElement): void {
  const scroller = scrollingAncestor(el);
  if (!scroller) {
    el.scrollIntoView({ behavior: "smooth", block: "start" });
    return;
  }
  const b = el.getBoundingClientRect();
  const c = scroller.getBoundingClientRect();
  if (b.top >= c.top - 2 && b.bottom <= c.bottom + 2) return;
  scroller.scrollTo({ top: scroller.scrollTop + (b.top - c.top) - 16, behavior: "smooth" });
}
