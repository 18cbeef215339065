import { expect, it } from "vitest";
import { emptyPhotogNotes } from "../shared/eventDescription";
import { autoFill, completionFromEnd, mediaHint } from "./notesForm";

const defaults = { defaultReviewed: "Yes", defaultFONotes: "No Notes", defaultProcessing: "" };

it("takes half an hour off the end time, across noon and midnight", () => {
  expect(["5:00pm", "12:40pm", "12:20am", "9:05 AM", "17:00", "", "noon"].map(completionFromEnd)).toEqual(["16:30", "12:10", "23:50", "08:35", null, null, null]);
});

it("fills from the package lines only what is empty, and leaves a field out when there is nothing to fill with", () => {
  const form = { ...emptyPhotogNotes(), foNotes: "Gate code 4", aerialImages: "" };
  const out = autoFill(form, "Full Shoot: 25<br>Aerial Photos:5", "", defaults);
  expect(out).toMatchObject({ imagesShot: "30", totalRaw: "90", aerialImages: "5", reviewed: "Yes", foNotes: "Gate code 4", completionTime: "", processingInstructions: "" });
  expect(out.amenities).toBeNull();
  // no aerial line: the aerial field is not invented
  expect(autoFill(emptyPhotogNotes(), "Mini Shoot 12", null, defaults)).toMatchObject({ imagesShot: "12", totalRaw: "36", aerialImages: null });
  // a hyphen between name and count gives no count
  expect(autoFill(emptyPhotogNotes(), "Full Shoot - 25", null, defaults).imagesShot).toBe("");
});

it("explains the media question", () => {
  const report = { eventId: "e", imageCount: 1, videoCount: 2, override: null, overrideSource: null };
  expect(mediaHint("no", report, 90, false)).toBe("Applies when you press Save — this clears the 1 tracked file for this shoot.");
  expect(mediaHint("no", { ...report, imageCount: 4 }, 90, false)).toBe("Applies when you press Save — this clears the 4 tracked files for this shoot.");
  expect(mediaHint("yes", report, 90, false)).toBe("Applies when you press Save.");
  expect(mediaHint("untouched", { ...report, override: "yes", overrideSource: "auto", imageCount: 88 }, 90, true)).toBe("Detected automatically — 88 of 90 files uploaded.");
  expect(mediaHint("untouched", report, 90, true)).toBe("1 of 90 files uploaded so far, 2 videos.");
  expect(mediaHint("untouched", null, 15, false)).toBe("0 of 15 files uploaded so far.");
});
