// The automatic cleanup's scheduler and the cleanup notice, as the root hosts them.
import { useCallback, useEffect, useRef } from "react";
import type { SettingsStore } from "../../shared/store";
import { setAndSave } from "../../shared/store";
import { CLEANUP_SNOOZE_MS, CLEANUP_SWEEP_INTERVAL_MS } from "../../shared/cleanupAges";
import { cleanupSweep, isCleanupScheduled, type CleanupConfig } from "../../files/cleanupSweep";

export interface SweepGate {
  isMobile: boolean;
  settingsLoaded: boolean;
}

export type SweepPass = (c: CleanupConfig, cancelled: () => boolean) => Promise<void>;

// A pass at once, then every six hours; any change of the inputs replaces the scheduler. A new
// pass waits for the command a replaced pass is still waiting on, so two never work on one Trash.
export function useCleanupSweep(c: CleanupConfig, gate: SweepGate, pass: SweepPass = cleanupSweep): void {
  const previous = useRef<Promise<void>>(Promise.resolve());
  const passRef = useRef(pass);
  passRef.current = pass;
  const { outputFolder, outputAge, mediaFolder, mediaAge, trashFolder, trashAge, armedAt } = c;
  useEffect(() => {
    const config = { outputFolder, outputAge, mediaFolder, mediaAge, trashFolder, trashAge, armedAt };
    if (gate.isMobile || !gate.settingsLoaded || !isCleanupScheduled(config)) return;
    let cancelled = false;
    const run = () => {
      previous.current = previous.current
        .then(() => (cancelled ? undefined : passRef.current(config, () => cancelled)))
        .catch((e) => console.error("[cleanup] pass failed:", e));
    };
    run();
    const id = setInterval(run, CLEANUP_SWEEP_INTERVAL_MS);
    return () => {
      cancelled = true;
      clearInterval(id);
    };
  }, [gate.isMobile, gate.settingsLoaded, outputFolder, outputAge, mediaFolder, mediaAge, trashFolder, trashAge, armedAt]);
}

export interface NoticeInputs {
  // Undefined until the store has been read: the notice stays hidden.
  seen: boolean | undefined;
  snoozedUntil: number;
  setSeen(v: boolean): void;
  setSnoozedUntil(ms: number): void;
  store: SettingsStore | null;
  isMobile: boolean;
  now?: () => number;
}

export function useCleanupNotice(p: NoticeInputs) {
  const now = p.now ?? Date.now;
  const { setSeen, setSnoozedUntil, store } = p;
  // Resetting the snooze when it runs out shows the notice again without a restart.
  useEffect(() => {
    if (p.seen !== false || !(p.snoozedUntil > 0)) return;
    const id = setTimeout(() => setSnoozedUntil(0), Math.max(0, p.snoozedUntil - now()));
    return () => clearTimeout(id);
  }, [p.seen, p.snoozedUntil, setSnoozedUntil]);

  const showCleanupNotice = p.seen === false && p.snoozedUntil <= now() && !p.isMobile;

  const onDismissCleanupNotice = useCallback(() => {
    setSeen(true);
    if (store) setAndSave(store, "cleanupNoticeSeen", true).catch((e) => console.error("Failed to record cleanup notice dismissal:", e));
  }, [setSeen, store]);

  const onSnoozeCleanupNotice = useCallback(() => {
    const until = now() + CLEANUP_SNOOZE_MS;
    setSnoozedUntil(until);
    if (store) setAndSave(store, "cleanupNoticeSnoozedUntil", until).catch((e) => console.error("Failed to record cleanup notice snooze:", e));
  }, [setSnoozedUntil, store, now]);

  return { showCleanupNotice, onDismissCleanupNotice, onSnoozeCleanupNotice };
}
