// Whether the frame runs offline: the platform, the window's network events, the developer's
// override, a slow listing; and the retry behind the Calendar tab's offline banner.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  describeNetworkOverride, isMobilePlatform, isNetworkOverridden, isOfflineModeFrom, isOnline, runConnectionRetry,
  subscribeNetworkOverride, type ConnectionRetry,
} from "../../shared/connectivity";
import { getToday } from "../../shared/week";
import { isAuthError } from "../../shared/googleAuth";

export function useNetworkStatus() {
  const [isMobile, setIsMobile] = useState(false);
  const [online, setOnline] = useState(isOnline);
  const [slowNetwork, setSlowNetwork] = useState(false);
  const [overridden, setOverridden] = useState(isNetworkOverridden);
  const isOfflineMode = isOfflineModeFrom({ overridden, isMobile, online, slowNetwork });

  useEffect(() => {
    setIsMobile(isMobilePlatform());
    const follow = () => setOnline(isOnline());
    window.addEventListener("online", follow);
    window.addEventListener("offline", follow);
    return () => {
      window.removeEventListener("online", follow);
      window.removeEventListener("offline", follow);
    };
  }, []);

  useEffect(() => {
    if (isNetworkOverridden()) {
      console.warn("🚧 Network override active: " + describeNetworkOverride() + " — run ", '"offline off"', " in the Dev Console to clear it.");
    }
    return subscribeNetworkOverride(() => {
      setOverridden(isNetworkOverridden());
      setOnline(isOnline());
    });
  }, []);

  return { isMobile, online, setOnline, setSlowNetwork, isOfflineMode };
}

export interface RetryInputs {
  isOfflineMode: boolean;
  // the latest listing failed: the tab's banner offers this retry too
  listingFailed?: boolean;
  setOnline(v: boolean): void;
  setSlowNetwork(v: boolean): void;
  fetchCalendar(silent?: boolean): unknown;
}

// The retry's state resets when offline mode ends.
export function useConnectionRetry(p: RetryInputs) {
  const { isOfflineMode, setOnline, setSlowNetwork, fetchCalendar } = p;
  const listingFailed = p.listingFailed === true;
  const [connectionRetry, setConnectionRetry] = useState<ConnectionRetry>("idle");
  const retryRef = useRef<ConnectionRetry>("idle");
  retryRef.current = connectionRetry;

  useEffect(() => {
    if (!isOfflineMode && !listingFailed) setConnectionRetry("idle");
  }, [isOfflineMode, listingFailed]);

  const onRetryConnection = useCallback(
    () =>
      runConnectionRetry({
        getState: () => retryRef.current,
        setState: (s) => {
          retryRef.current = s;
          setConnectionRetry(s);
        },
        setOnline,
        clearSlowNetwork: () => setSlowNetwork(false),
        todayKey: getToday,
        isAuthError,
        fetchCalendar: () => fetchCalendar(false),
      }),
    [fetchCalendar],
  );

  return { connectionRetry, onRetryConnection };
}
