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

export function useReportDraft(prefill: ReportPrefill | undefined): ReportDraft {
  const [kind, setKind] = useState<FormKind>(prefill?.kind ?? "bug");
  const [title, setTitle] = useState((prefill?.title ?? "").slice(0, TITLE_MAX));
  const [body, setBody] = useState((prefill?.body ?? "").slice(0, BODY_MAX));
  const [steps, setSteps] = useState("");
  const [expected, setExpected] = useState("");
  const [actual, setActual] = useState("");
  const [severity, setSeverity] = useState<FormSeverity>(prefill?.severity ?? "medium");
  const [contact, setContact] = useState(() => readLocal(EMAIL_KEY) ?? "");
  const [files, setFiles] = useState<File[]>([]);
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
