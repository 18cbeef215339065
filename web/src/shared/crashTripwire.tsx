// The tripwire with which the developer console proves the crash path works: it throws while
// drawing inside the root's error boundary.
import { useEffect, useState } from "react";

const armed = new Set<() => void>();
export const TEST_CRASH_MESSAGE = "Test crash triggered from the Dev Console (`crash`). This is not a real fault.";

export function fireCrashTripwire(): boolean {
  if (armed.size === 0) return false;
  Array.from(armed).forEach((l) => l());
  return true;
}

export function CrashTripwire() {
  const [fired, setFired] = useState(false);
  useEffect(() => {
    const l = () => setFired(true);
    armed.add(l);
    return () => {
      armed.delete(l);
    };
  }, []);
  if (fired) throw new Error(TEST_CRASH_MESSAGE);
  return null;
}
