// The root's background update schedule: a run at once, then one per timer step.
import { useEffect } from "react";
import type { SettingsStore } from "../../shared/store";
import { backgroundUpdateCheck, intervalTiming, type UpdateInterval } from "../../shared/updateFlow";

export interface BackgroundSchedule {
  isMobile: boolean;
  interval: UpdateInterval;
  store: SettingsStore | null;
  // True once the start-up read has opened the store and read the stored interval.
  intervalRead: boolean;
}

export function useBackgroundUpdateCheck({ isMobile, interval, store, intervalRead }: BackgroundSchedule): void {
  useEffect(() => {
    const timing = intervalTiming(interval);
    if (!intervalRead || isMobile || !store || !timing) return;
    // Stopping the timer leaves a run that already began to finish.
    const run = () => void backgroundUpdateCheck({ isMobile, interval, store });
    run();
    const id = setInterval(run, timing.timerMs);
    return () => clearInterval(id);
  }, [intervalRead, isMobile, interval, store]);
}
