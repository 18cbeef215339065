// The target shoot's processing notes (a local draft until saved into the calendar event) and the
// image and aerial counts its event expects.
import { useEffect, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { readLocal, writeLocal } from "../shared/localStore";
import { alertUser } from "./shared/platform";
import { expectedCounts, loadShootNotes, saveShootNotes, type ExpectedCounts, type FetchDayEvents } from "./shared/shootNotes";
import { storedCount } from "./sorted/sortChecks";
import { aerialCountKey, baseCountKey, draftKey, removeLocal } from "./targetShoot";

export interface ShootNotesInputs {
  date: string;
  shoot: string;
  signedIn: boolean;
  // the frame's listing, stable for the tab's life
  fetchDay: FetchDayEvents;
  later(fn: () => void, ms: number): void;
}

const readCount = (key: string) => storedCount(readLocal(key));

export function useShootNotes({ date, shoot, signedIn, fetchDay, later }: ShootNotesInputs) {
  const [notes, setNotes] = useState(() => readLocal("sorter_global_notes") ?? "");
  const [hasDraft, setHasDraft] = useState(false);
  const [notesLoading, setNotesLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [copied, setCopied] = useState(false);
  const [notesOpen, setNotesOpen] = useState(false);
  const [expected, setExpected] = useState<ExpectedCounts>({ images: null, aerials: null });
  // The shoot (and sign-in state) whose notes and counts are in: until then the Sort's questions
  // would rest on empty values.
  const current = JSON.stringify([date, shoot, signedIn]);
  const [readyFor, setReadyFor] = useState<string | null>(null);
  // Ready belongs to the shoot now selected: a shoot chosen again starts unready, though its
  // notes were read when it was chosen before.
  const [shownFor, setShownFor] = useState(current);
  if (shownFor !== current) {
    setShownFor(current);
    setReadyFor(null);
  }

  useEffect(() => writeLocal("sorter_global_notes", notes), [notes]);

  // Notes and expected counts of the target shoot.
  useEffect(() => {
    if (!date || !shoot || !signedIn) {
      setNotes("");
      setHasDraft(false);
      setNotesOpen(false);
      setExpected({ images: null, aerials: null });
      setReadyFor(current);
      return;
    }
    let stale = false;
    const draft = readLocal(draftKey(date, shoot));
    setNotes(draft ?? "");
    setHasDraft(draft !== null);
    setExpected({ images: readCount(baseCountKey(date, shoot)), aerials: readCount(aerialCountKey(date, shoot)) });
    setNotesLoading(draft === null);
    loadShootNotes(fetchDay, date, shoot)
      .then((found) => {
        if (stale || !found.event) return;
        if (found.event.description) {
          const c = expectedCounts(found.event.description);
          for (const [key, v] of [[baseCountKey(date, shoot), c.images], [aerialCountKey(date, shoot), c.aerials]] as const) {
            if (v === null) removeLocal(key);
            else writeLocal(key, String(v));
          }
          setExpected(c);
        }
        if (draft === null) setNotes(found.instructions);
      })
      .catch((e) => console.error("Failed to fetch existing notes", e))
      .finally(() => {
        if (stale) return;
        setNotesLoading(false);
        setReadyFor(current);
      });
    return () => {
      stale = true;
    };
    // the fetch function is the frame's, stable for the tab's life
  }, [date, shoot, signedIn]);

  const typeNotes = (text: string) => {
    setNotes(text);
    if (!date || !shoot) return;
    if (text.trim() === "") {
      removeLocal(draftKey(date, shoot));
      setHasDraft(false);
    } else {
      writeLocal(draftKey(date, shoot), text);
      setHasDraft(true);
    }
  };

  const saveNotes = async () => {
    if (!date || !shoot) {
      await alertUser("Please select a Target Shoot first.");
      return;
    }
    setSaving(true);
    try {
      await saveShootNotes(fetchDay, (eventId, newDescription) => invoke("update_event_description", { eventId, newDescription }), date, shoot, notes);
      removeLocal(draftKey(date, shoot));
      setHasDraft(false);
      setSaved(true);
      later(() => setSaved(false), 2500);
    } catch (e) {
      console.error("Failed to save notes to calendar:", e);
      await alertUser("Failed to save notes to calendar: " + errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const copyNotes = async () => {
    try {
      await navigator.clipboard.writeText(notes);
      setCopied(true);
      later(() => setCopied(false), 2000);
    } catch (e) {
      console.error("Failed to copy notes:", e);
    }
  };

  const countsReady = readyFor === current;
  return { notes, setNotes, hasDraft, notesLoading, saving, saved, copied, notesOpen, setNotesOpen, expected, countsReady, typeNotes, saveNotes, copyNotes };
}
