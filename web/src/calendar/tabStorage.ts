// The Calendar tab's local-storage keys: the open window or editor survives a reload of the page.
import { useEffect, useState } from "react";
import { emptyPhotogNotes, type PhotogNotes, type UploadAnswers } from "../shared/eventDescription";
import { readLocal, readLocalJson, writeLocal } from "../shared/localStore";
import type { MediaAnswer } from "./notesForm";

export const SELECTED_EVENT_KEY = "calendar_selected_event";
export const IS_EDITING_KEY = "calendar_is_editing";
export const EDIT_FORM_KEY = "calendar_edit_form";
export const EDIT_UPLOAD_STATUS_KEY = "calendar_edit_upload_status";
export const EDIT_MEDIA_OVERRIDE_KEY = "calendar_edit_media_override";
export const MAP_PROMPT_KEY = "calendar_map_prompt";

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // refused storage: nothing kept, nothing to remove
  }
}

export const noAnswers = (): UploadAnswers => ({ floorPlan: null, matterport: null });

const answerOf = (v: unknown): "yes" | "no" | null => (v === "yes" || v === "no" ? v : null);

/** The selected event kept across a reload; a value that does not parse is removed. */
export function readSelectedEvent(): Record<string, unknown> | null {
  const raw = readLocal(SELECTED_EVENT_KEY);
  if (raw === null) return null;
  const v = readLocalJson(SELECTED_EVENT_KEY);
  if (v === null || typeof v !== "object" || Array.isArray(v)) {
    removeLocal(SELECTED_EVENT_KEY);
    return null;
  }
  const ev = v as Record<string, unknown>;
  return { ...ev, tags: Array.isArray(ev.tags) ? ev.tags : [] };
}

export function readEditing(): boolean {
  return readLocal(IS_EDITING_KEY) === "true";
}

export function readEditForm(): PhotogNotes {
  const base = emptyPhotogNotes();
  const v = readLocalJson(EDIT_FORM_KEY);
  if (v === null || typeof v !== "object" || Array.isArray(v)) return base;
  const out = { ...base };
  for (const k of Object.keys(base) as (keyof PhotogNotes)[]) {
    const x = (v as Record<string, unknown>)[k];
    if (typeof x === "string" || x === null) out[k] = x;
  }
  return out;
}

export function readEditAnswers(): UploadAnswers {
  const v = readLocalJson(EDIT_UPLOAD_STATUS_KEY);
  const o = v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  return { floorPlan: answerOf(o.floorPlan), matterport: answerOf(o.matterport) };
}

export function readMediaAnswer(): MediaAnswer {
  const v = readLocalJson(EDIT_MEDIA_OVERRIDE_KEY);
  return v === "yes" || v === "no" || v === null ? v : "untouched";
}

/** A piece of state written to its key whenever it changes. */
const asJson = (v: unknown): string | null => JSON.stringify(v);

export function useStoredState<T>(key: string, read: () => T, write: (v: T) => string | null = asJson) {
  const [value, setValue] = useState<T>(read);
  useEffect(() => {
    const text = write(value);
    if (text === null) removeLocal(key);
    else writeLocal(key, text);
  }, [key, value, write]);
  return [value, setValue] as const;
}
