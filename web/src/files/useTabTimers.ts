// The Files tab's one-shot timers (after a commit, feedback texts, following a rename): none fires
// into an unmounted tab.
import { useCallback, useEffect, useRef } from "react";

export function useTabTimers() {
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const later = useCallback((fn: () => void, ms: number) => void timers.current.push(setTimeout(fn, ms)), []);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  return { timers, later };
}
