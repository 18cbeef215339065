// The report form's fields, started from the prefill (cut to the limits) and the signed-in address.
import { useState } from "react";
import { readLocal } from "../../shared/localStore";
import { EMAIL_KEY } from "../../shared/notifyService";
import { BODY_MAX, TITLE_MAX, type DraftValues, type FormKind, type FormSeverity } from "./reportForm";

export interface ReportPrefill {
  kind?: FormKind;
  severity?: FormSeverity;
  title?: string;
  body?: string;
}

export interface Touched {
  title: boolean;
  body: boolean;
}

export interface ReportDraft extends DraftValues {
  setKind(k: FormKind): void;
  setTitle(v: string): void;
  setBody(v: string): void;
  setSteps(v: string): void;
  setExpected(v: string): void;
  setActual(v: string): void;
  setSeverity(v: FormSeverity): void;
  setContact(v: string): void;
  setFiles(f: File[]): void;
  // a field's hint turns red only once the user has left it
  touched: Touched;
  setTouched(t: Touched): void;
  clear(): void;
}

// The last report closed without being sent, for as long as the program runs.
let kept: DraftValues | null = null;

export function keepDraft(d: DraftValues | null): void {
  kept = d === null ? null : { kind: d.kind, title: d.title, body: d.body, steps: d.steps, expected: d.expected, actual: d.actual,
    severity: d.severity, contact: d.contact, files: d.files };
}

export function useReportDraft(prefill: ReportPrefill | undefined): ReportDraft {
  // A prefill (a crash report, say) starts a report of its own; otherwise the kept one comes back.
  const [start] = useState(() => (prefill ? null : kept));
  const [kind, setKind] = useState<FormKind>(start?.kind ?? prefill?.kind ?? "bug");
  const [title, setTitle] = useState(start?.title ?? (prefill?.title ?? "").slice(0, TITLE_MAX));
  const [body, setBody] = useState(start?.body ?? (prefill?.body ?? "").slice(0, BODY_MAX));
  const [steps, setSteps] = useState(start?.steps ?? "");
  const [expected, setExpected] = useState(start?.expected ?? "");
  const [actual, setActual] = useState(start?.actual ?? "");
  const [severity, setSeverity] = useState<FormSeverity>(start?.severity ?? prefill?.severity ?? "medium");
  const [contact, setContact] = useState(() => start?.contact ?? readLocal(EMAIL_KEY) ?? "");
  const [files, setFiles] = useState<File[]>(start?.files ?? []);
  const [touched, setTouched] = useState<Touched>({ title: false, body: false });
  // An empty form of the same kind, for the next report; the contact stays.
  const clear = () => {
    setTitle("");
    setBody("");
    setSteps("");
    setExpected("");
    setActual("");
    setSeverity("medium");
    setFiles([]);
    setTouched({ title: false, body: false });
  };
  return {
    kind, setKind, title, setTitle, body, setBody, steps, setSteps, expected, setExpected, actual, setActual, severity, setSeverity,
    contact, setContact, files, setFiles, touched, setTouched, clear,
  };
}
