// Each card's look: its notes state, hold, the action it offers and the address's safety dot.
import { useMemo, useRef } from "react";
import { isHoldTitle, notesStateOf, type NotesState } from "../shared/eventDescription";
import { getMediaUploadReport, isMediaMissing } from "../shared/uploadTracker";
import { answersOf, cardAction, type TabEvent } from "./calendarEvents";
import { safetyKey, type SafetyScores } from "./safetyScores";
import type { CardLook } from "./ShootCard";
import type { UploadStatusMap } from "./uploadStatuses";

const sameLook = (a: CardLook, b: CardLook) => a.notesState === b.notesState && a.hold === b.hold && a.action === b.action && a.safety === b.safety;

export function useCardLooks(
  workEvents: readonly TabEvent[], uploadStatuses: UploadStatusMap | undefined, offline: boolean, todayKey: string, safety: SafetyScores, reportsVersion: number,
): Map<string, CardLook> {
  // Descriptions are read once per listing or answers change, not on every draw.
  const notesStates = useMemo(() => {
    const m = new Map<string, NotesState>();
    for (const ev of workEvents) m.set(ev.id, notesStateOf(ev.description, ev.tags, answersOf(uploadStatuses, ev.id)));
    return m;
  }, [workEvents, uploadStatuses]);
  // A card whose look did not change keeps the same object, so it is not drawn again.
  const lookCache = useRef(new Map<string, CardLook>());
  return useMemo(() => {
    const next = new Map<string, CardLook>();
    for (const ev of workEvents) {
      const notesState = notesStates.get(ev.id) ?? "none";
      const action = cardAction(offline, notesState !== "none", () => ev.date <= todayKey && isMediaMissing(ev.description, getMediaUploadReport(ev.id)));
      const score = action !== null ? safety[safetyKey(ev)] : undefined;
      const look: CardLook = { notesState, hold: isHoldTitle(ev.summary), action, safety: score ?? null };
      const old = lookCache.current.get(ev.id);
      next.set(ev.id, old && sameLook(old, look) ? old : look);
    }
    lookCache.current = next;
    return next;
    // reportsVersion: the tracker's reports are read inside
  }, [workEvents, notesStates, offline, todayKey, safety, reportsVersion]);
}
