// A state that moves on when a CSS animation ends must not hang on a view that draws no frames:
// a hidden document draws none, and an element playing no animation never reports an end. Such
// a wait finishes at once; one that is playing still has its own time bound.

/** Whether an animation end on `el` cannot be counted on now. */
export function animationEndUnlikely(el: Element | null | undefined): boolean {
  const doc = el?.ownerDocument ?? (typeof document === "undefined" ? undefined : document);
  if (doc?.visibilityState === "hidden") return true;
  if (!el || typeof el.getAnimations !== "function") return false;
  return !el.getAnimations().some((a) => a.playState === "running");
}
