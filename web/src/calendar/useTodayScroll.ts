// After "Today": scroll the list to today's card once it is drawn, then keep it in view for a
// while as the cards around it settle.
import { useEffect, useState, type RefObject } from "react";

export const TODAY_POLL_MS = 50;
export const TODAY_POLL_TRIES = 41;
export const TODAY_FOLLOW_MS = 3_000;
const EDGE_MARGIN_PX = 24;
export const LIST_TOP_PADDING_PX = 16;

// Returns the press that asks for the scroll.
export function useTodayScroll(listRef: RefObject<HTMLDivElement | null>, loading: boolean): () => void {
  const [scrollRequest, setScrollRequest] = useState(0);
  useEffect(() => {
    if (scrollRequest === 0 || loading) return;
    let tries = 0;
    let follow: ResizeObserver | null = null;
    let stopFollow: ReturnType<typeof setTimeout> | null = null;
    let debounce: ReturnType<typeof setTimeout> | null = null;
    const poll = setInterval(() => {
      const card = document.getElementById("today-card");
      const area = listRef.current;
      if (!card || !area) {
        if (++tries >= TODAY_POLL_TRIES) clearInterval(poll);
        return;
      }
      clearInterval(poll);
      const top = card.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop - LIST_TOP_PADDING_PX;
      area.scrollTo({ top: Math.max(0, top), behavior: "smooth" });
      if (typeof ResizeObserver === "undefined") return;
      follow = new ResizeObserver(() => {
        if (debounce) clearTimeout(debounce);
        debounce = setTimeout(() => {
          const c = card.getBoundingClientRect();
          const a = area.getBoundingClientRect();
          const max = area.scrollHeight - area.clientHeight;
          if (c.bottom > a.bottom - EDGE_MARGIN_PX) area.scrollTop = Math.min(max, area.scrollTop + (c.bottom - (a.bottom - EDGE_MARGIN_PX)));
          else if (c.top < a.top + EDGE_MARGIN_PX) area.scrollTop = Math.max(0, area.scrollTop - (a.top + EDGE_MARGIN_PX - c.top));
        }, 100);
      });
      follow.observe(card);
      stopFollow = setTimeout(() => follow?.disconnect(), TODAY_FOLLOW_MS);
    }, TODAY_POLL_MS);
    return () => {
      clearInterval(poll);
      follow?.disconnect();
      if (stopFollow) clearTimeout(stopFollow);
      if (debounce) clearTimeout(debounce);
    };
  }, [scrollRequest, loading]);
  return () => setScrollRequest((n) => n + 1);
}
