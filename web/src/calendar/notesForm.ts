// The notes editor's rules without its view: Auto Fill, the media question's hint and the save.
import { packageCounts, writePhotogNotes, type PhotogField, type PhotogNotes, type UploadAnswers } from "../shared/eventDescription";
import type { MediaUploadReport } from "../shared/uploadTracker";

export type MediaAnswer = "untouched" | "yes" | "no" | null;

export interface AutoFillDefaults {
  defaultReviewed: string;
  defaultFONotes: string;
  defaultProcessing: string;
}

const isEmpty = (v: string | null) => v === null || v.trim() === "";

/** "5:00pm" minus 30 minutes as "16:30"; null when the end is not hours, minutes and am/pm. */
export function completionFromEnd(endTime: string | null | undefined): string | null {
  const m = /^\s*(\d{1,2}):(\d{2})\s*(am|pm)\s*$/i.exec(endTime ?? "");
  if (!m) return null;
  let hours = Number(m[1]) % 12;
  if (m[3].toLowerCase() === "pm") hours += 12;
  const total = (hours * 60 + Number(m[2]) - 30 + 1440) % 1440;
  return String(Math.floor(total / 60)).padStart(2, "0") + ":" + String(total % 60).padStart(2, "0");
}

/** Fills the empty fields it knows from the booking and the settings; typed values stay. */
export function autoFill(form: PhotogNotes, rawDescription: string, endTime: string | null | undefined, d: AutoFillDefaults): PhotogNotes {
  const next = { ...form };
  const fill = (field: PhotogField, value: string | null) => {
    // nothing to fill with leaves a field out of the form as it was
    if (value === null || value === "" || !isEmpty(next[field])) return;
    next[field] = value;
  };
  const { base, aerial } = packageCounts(rawDescription ?? "");
  const sum = (base ?? 0) + (aerial ?? 0);
  if (aerial !== null) fill("aerialImages", String(aerial));
  if (sum > 0) {
    fill("imagesShot", String(sum));
    fill("totalRaw", String(3 * sum));
  }
  fill("reviewed", d.defaultReviewed);
  fill("completionTime", completionFromEnd(endTime));
  fill("foNotes", d.defaultFONotes);
  fill("processingInstructions", d.defaultProcessing);
  return next;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The line under "Did you upload the media?". */
export function mediaHint(answer: MediaAnswer, report: MediaUploadReport | null, expected: number, needsVideo: boolean): string {
  const images = report?.imageCount ?? 0;
  const stored = report?.override ?? null;
  const touched = answer !== "untouched";
  if (touched && answer !== stored) {
    return answer === "no" ? `Applies when you press Save — this clears the ${plural(images, "tracked file")} for this shoot.` : "Applies when you press Save.";
  }
  if (report?.overrideSource === "auto") return `Detected automatically — ${images} of ${expected} files uploaded.`;
  let text = `${images} of ${expected} files uploaded so far`;
  if (needsVideo) text += ", " + plural(report?.videoCount ?? 0, "video");
  return text + ".";
}

export const UPLOAD_ANSWERS_ALERT =
  "Your notes were saved, but the Floor Plan / Matterport answer couldn't be saved. Check your connection and press Save again.";
export const MEDIA_ANSWER_ALERT = "Your notes were saved, but the media upload answer couldn't be saved. Check your connection and press Save again.";
export const SAVE_FAILED_ALERT = "Failed to save notes. Please check console.";

export interface SaveEvent {
  id: string;
  description: string;
  tags: string[];
}

export interface SaveSteps {
  updateDescription(eventId: string, newDescription: string): Promise<unknown>;
  saveUploadStatus(eventId: string, answers: UploadAnswers): Promise<void>;
  setMediaUploadOverride(eventId: string, value: "yes" | "no"): Promise<unknown>;
  alert(text: string): void;
}

export interface SaveInput {
  event: SaveEvent;
  form: PhotogNotes;
  editorAnswers: UploadAnswers;
  storedAnswers: UploadAnswers;
  media: MediaAnswer;
  report: MediaUploadReport | null;
}

/** Writes the notes, then the Floor Plan / Matterport answers, then the media answer; the new
 *  description when every step went through, null when one failed (its alert already shown). */
export async function saveNotes(s: SaveSteps, i: SaveInput): Promise<string | null> {
  let newDescription: string;
  try {
    newDescription = writePhotogNotes(i.event.description ?? "", i.form);
    await s.updateDescription(i.event.id, newDescription);
  } catch (e) {
    console.error("Failed to save notes:", e);
    s.alert(SAVE_FAILED_ALERT);
    return null;
  }
  const tags = i.event.tags ?? [];
  const answers: UploadAnswers = {
    floorPlan: tags.includes("Floor Plan") ? i.editorAnswers.floorPlan : i.storedAnswers.floorPlan,
    matterport: tags.includes("Matterport") ? i.editorAnswers.matterport : i.storedAnswers.matterport,
  };
  if (answers.floorPlan !== i.storedAnswers.floorPlan || answers.matterport !== i.storedAnswers.matterport) {
    try {
      await s.saveUploadStatus(i.event.id, answers);
    } catch (e) {
      console.error("Failed to save upload answers:", e);
      s.alert(UPLOAD_ANSWERS_ALERT);
      return null;
    }
  }
  if ((i.media === "yes" || i.media === "no") && i.media !== (i.report?.override ?? null)) {
    try {
      await s.setMediaUploadOverride(i.event.id, i.media);
    } catch (e) {
      console.error("Failed to save the media upload answer:", e);
      s.alert(MEDIA_ANSWER_ALERT);
      return null;
    }
  }
  return newDescription;
}
