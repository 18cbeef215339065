// A transfer the server has stopped answering looks stopped. The core's rate is the file's
// average so far and its progress events stop while no byte moves, so the page's own clock
// measures the time since the last one.
import { useEffect, useState } from "react";
import { uploadSession } from "./uploadSession";

// without a byte this long the rate reads 0
export const ZERO_AFTER_MS = 2_000;
// and this long, the card says it waits
export const WAITING_AFTER_MS = 5_000;
const TICK_MS = 500;

// The rate texts of the progress reader and the start of a file; the batch's own status texts
// ("Reconnecting...", "⚠️ Retrying in 5s ...") say what it does already.
const MOVING = /^(?:\d+(?:\.\d+)? [KM]B\/s|Starting\.\.\.)$/;

export const waitingText = (quietMs: number) => `Waiting for the server… ${Math.floor(quietMs / 1000)} s`;

// What the progress line shows for the core's `speed`, `quietMs` after the last byte.
export function shownSpeed(speed: string, quietMs: number): string {
  if (!MOVING.test(speed)) return speed;
  if (quietMs >= WAITING_AFTER_MS) return waitingText(quietMs);
  if (quietMs >= ZERO_AFTER_MS) return "0 KB/s";
  return speed;
}

export const isWaiting = (speed: string, quietMs: number) => MOVING.test(speed) && quietMs >= WAITING_AFTER_MS;

// Milliseconds since the running transfer's last byte, on a clock that ticks while it runs.
export function useQuietMs(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const id = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(id);
  }, [running]);
  // a byte after the last tick counts as now
  return running ? Math.max(0, now - uploadSession.lastByteAt) : 0;
}
