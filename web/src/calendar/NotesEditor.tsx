// The notes editor: the photographer section's fields, the three upload questions and Save.
import type { CSSProperties, ReactNode } from "react";
import { ROOM_FIELDS, type PhotogField, type PhotogNotes, type UploadAnswers } from "../shared/eventDescription";
import type { MediaUploadReport, ShootCounts } from "../shared/uploadTracker";
import type { CalendarTheme } from "./calendarTheme";
import { mediaHint, type MediaAnswer } from "./notesForm";

type Control = "text" | "reviewed" | "time" | "area";

const SECTIONS: { title: string; fields: { key: PhotogField; label: string | null; control: Control }[] }[] = [
  {
    title: "Shoot Details",
    fields: [
      { key: "imagesShot", label: "Images Shot:", control: "text" },
      { key: "amenities", label: "Amenities:", control: "text" },
      { key: "aerialImages", label: "Aerial Images:", control: "text" },
      { key: "videoClips", label: "Video Clips:", control: "text" },
      { key: "totalRaw", label: "Total Raw Files:", control: "text" },
    ],
  },
  {
    title: "Review",
    fields: [
      { key: "reviewed", label: "Reviewed on site:", control: "reviewed" },
      { key: "completionTime", label: "Completion Time:", control: "time" },
    ],
  },
  { title: "FO Notes", fields: [{ key: "foNotes", label: null, control: "area" }] },
  {
    title: "Home Measurement",
    fields: [
      { key: "kitchen", label: "Kitchen:", control: "text" },
      { key: "livingRoom", label: "Living Room:", control: "text" },
      { key: "diningRoom", label: "Dining Room:", control: "text" },
      { key: "masterBedroom", label: "Master Bedroom:", control: "text" },
      { key: "masterBathroom", label: "Master Bathroom:", control: "text" },
      { key: "otherBedrooms", label: "Other Bedrooms:", control: "text" },
      { key: "utilityRoom", label: "Utility Room:", control: "text" },
    ],
  },
  { title: "Processing Instructions", fields: [{ key: "processingInstructions", label: null, control: "area" }] },
];

interface Props {
  theme: CalendarTheme;
  isMobile: boolean;
  form: PhotogNotes;
  setForm(f: PhotogNotes): void;
  tags: string[];
  answers: UploadAnswers;
  setAnswers(a: UploadAnswers): void;
  counts: ShootCounts | null;
  media: MediaAnswer;
  setMedia(m: MediaAnswer): void;
  report: MediaUploadReport | null;
  saving: boolean;
  onAutoFill(): void;
  onCancel(): void;
  onSave(): void;
}

export default function NotesEditor(p: Props) {
  const { theme, form } = p;
  const input: CSSProperties = {
    width: "100%", boxSizing: "border-box", padding: "8px 10px", borderRadius: theme.radiusSm, border: `1px solid ${theme.inputBorder}`,
    background: theme.inputBg, color: theme.text, fontSize: "0.9rem", fontFamily: "inherit",
  };
  const set = (key: PhotogField, value: string) => p.setForm({ ...form, [key]: value });
  // a field without a label of its own (a section's one text box) is named by its section
  const field = (key: PhotogField, label: string | null, control: Control, section: string) => {
    const value = form[key] ?? "";
    const name = label ? undefined : section;
    let el: ReactNode;
    if (control === "reviewed") {
      el = (
        <select value={value} onChange={(e) => set(key, e.target.value)} style={input} data-field={key} aria-label={name}>
          <option value="" disabled>Select...</option>
          {["Yes", "No", "No, refused"].map((o) => <option key={o} value={o}>{o}</option>)}
          {value !== "" && !["Yes", "No", "No, refused"].includes(value) && <option value={value}>{value}</option>}
        </select>
      );
    } else if (control === "time") {
      el = <input type="time" value={value} onChange={(e) => set(key, e.target.value)} style={input} data-field={key} aria-label={name} />;
    } else if (control === "area") {
      el = <textarea value={value} rows={3} onChange={(e) => set(key, e.target.value)} style={{ ...input, resize: "vertical" }} data-field={key} aria-label={name} />;
    } else {
      el = <input type="text" value={value} onChange={(e) => set(key, e.target.value)} style={input} data-field={key} aria-label={name} />;
    }
    return (
      <label key={key} style={{ display: "block", marginTop: 8 }}>
        {label && <span style={{ display: "block", fontSize: "0.8rem", marginBottom: 3, color: theme.tabInactive }}>{label}</span>}
        {el}
      </label>
    );
  };
  const question = (text: string, value: "yes" | "no" | null, onChange: (v: "yes" | "no") => void, name: string, hint?: string) => (
    <label key={name} style={{ display: "block", marginTop: 8 }}>
      <span style={{ display: "block", fontSize: "0.8rem", marginBottom: 3, color: theme.tabInactive }}>{text}</span>
      <select value={value ?? ""} onChange={(e) => onChange(e.target.value as "yes" | "no")} style={input} data-question={name}>
        <option value="" disabled>Select...</option>
        <option value="yes">Yes</option>
        <option value="no">No</option>
      </select>
      {hint && <span className="media-hint" style={{ display: "block", fontSize: "0.75rem", marginTop: 3, color: theme.tabInactive }}>{hint}</span>}
    </label>
  );

  const floorPlan = p.tags.includes("Floor Plan");
  const matterport = p.tags.includes("Matterport");
  const mediaValue = p.media !== "untouched" ? p.media : (p.report?.override ?? null);
  const sections = SECTIONS.map((s) => {
    const shown = s.fields.filter((f) => form[f.key] !== null);
    const review = s.title === "Review";
    const questions: ReactNode[] = [];
    if (review) {
      if (floorPlan) questions.push(question("Did you upload the Floor Plan?", p.answers.floorPlan, (v) => p.setAnswers({ ...p.answers, floorPlan: v }), "floorPlan"));
      if (matterport) questions.push(question("Did you upload the Matterport?", p.answers.matterport, (v) => p.setAnswers({ ...p.answers, matterport: v }), "matterport"));
      if (p.counts) {
        questions.push(question("Did you upload the media?", mediaValue, (v) => p.setMedia(v), "media",
          mediaHint(p.media, p.report, p.counts.expectedImages, p.counts.needsVideo)));
      }
    }
    const visible = s.title === "Home Measurement" ? ROOM_FIELDS.some((k) => form[k] !== null) : shown.length > 0 || questions.length > 0;
    if (!visible) return null;
    return (
      <fieldset key={s.title} className="notes-section" data-section={s.title} style={{ border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: "8px 12px 12px", margin: "12px 0 0" }}>
        <legend style={{ fontSize: "0.8rem", fontWeight: 700, padding: "0 6px" }}>{s.title}</legend>
        {shown.map((f) => field(f.key, f.label, f.control, s.title))}
        {questions}
      </fieldset>
    );
  });

  const btn = (bg: string, color: string): CSSProperties => ({ background: bg, color, border: "none", borderRadius: theme.radiusSm, padding: "8px 16px", fontWeight: 600, cursor: p.saving ? "default" : "pointer" });
  return (
    <>
      <div style={{ display: "flex", alignItems: "center", gap: 12, padding: "14px 18px", background: theme.calModalHeaderBg, borderBottom: `1px solid ${theme.borderColor}` }}>
        <h3 style={{ margin: 0, fontSize: "1.1rem", flex: 1 }}>Edit Notes</h3>
        <button type="button" title="Auto Fill known fields" onClick={p.onAutoFill} disabled={p.saving} style={btn(theme.calAutoFillBtnBg, theme.calNotesBtnText)}>
          Auto Fill
        </button>
      </div>
      <div className="notes-body" style={{ padding: "4px 18px 16px", overflowY: "auto", flex: 1, minHeight: 0 }}>{sections}</div>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: "12px 18px", borderTop: `1px solid ${theme.borderColor}`, background: theme.calModalHeaderBg }}>
        <button type="button" onClick={p.onCancel} disabled={p.saving} style={btn(theme.btnBg, theme.text)}>Cancel</button>
        <button type="button" className="notes-save" onClick={p.onSave} disabled={p.saving} style={btn(theme.calSaveBtnBg, theme.calNotesBtnText)}>
          {p.saving ? "Saving..." : "Save"}
        </button>
      </div>
    </>
  );
}
