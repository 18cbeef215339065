// Keeps today's shoots and their upload reports fresh while the tab is open: a full refresh every
// few minutes, a tick that refreshes a stale list (the day turned) or redraws the marks otherwise.
import { useEffect, useState } from "react";
import { TRACKER_REFRESH_MS, TRACKER_TICK_MS, uploadTracker } from "./tracker";

export function useTodaysShoots(): void {
  const [, redraw] = useState(0);
  useEffect(() => {
    const t = uploadTracker();
    t.refreshTodaysShoots().catch(() => {});
    t.sendPendingUploadReports().catch(() => {});
    const refresh = setInterval(() => t.refreshTodaysShoots().catch(() => {}), TRACKER_REFRESH_MS);
    const tick = setInterval(() => {
      if (t.isTodaysListStale()) t.refreshTodaysShoots().catch(() => {});
      else redraw((n) => n + 1);
    }, TRACKER_TICK_MS);
    const offTracker = t.subscribe(() => redraw((n) => n + 1));
    return () => {
      clearInterval(refresh);
      clearInterval(tick);
      offTracker();
    };
  }, []);
}
