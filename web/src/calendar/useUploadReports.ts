// The upload tracker's reports behind the cards: refreshed for the past shoots of each listing,
// and a version that moves whenever the tracker learns something, so the cards are read again.
import { useEffect, useState } from "react";
import { fetchMediaUploadReports, parseShootCounts, subscribeUploadTracker } from "../shared/uploadTracker";
import type { TabEvent } from "./calendarEvents";

export function useUploadReports(allEvents: readonly TabEvent[], todayKey: string): number {
  const [reportsVersion, bumpReports] = useState(0);
  useEffect(() => subscribeUploadTracker(() => bumpReports((n) => n + 1)), []);
  useEffect(() => {
    const ids = allEvents.filter((e) => e.date <= todayKey && parseShootCounts(e.description) !== null).map((e) => e.id);
    if (ids.length > 0) fetchMediaUploadReports(ids).catch((e) => console.warn("Failed to refresh upload reports:", e));
  }, [allEvents, todayKey]);
  return reportsVersion;
}
