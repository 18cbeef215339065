// The report's way from the form to the inbox: the step shown, the diagnostics gathered for the
// review, and the send with its failure text.
import { useEffect, useRef, useState } from "react";
import { buildDiagnosticBundle, collectDiagnostics, type Diagnostics } from "./diagnostics";
import { newReportOf, type DraftValues } from "./reportForm";
import { submitReport, type SubmitResult } from "./reportsClient";
import { sendFailureText, type ReportStep } from "./reportWindowTexts";

export interface Gathered {
  diagnostics: Diagnostics | null;
  bundle: string;
}

// What the diagnostics are gathered from besides the machine itself.
export interface ReportFacts {
  appVersion: string;
  osName: string;
  outputFolder?: string | null;
  mediaFolder?: string | null;
}

export interface ReportFlow {
  step: ReportStep;
  gathered: Gathered | null;
  gathering: boolean;
  gatherNote: string;
  sending: boolean;
  error: string;
  sent: SubmitResult | null;
  toReview(): void;
  back(): void;
  send(): Promise<void>;
  // A new report after one was sent: back to writing, the last one's answer gone.
  restart(): void;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

// How long the report itself may go without an answer, as a chat message may.
export const REPORT_SEND_BOUND_MS = 15_000;
export const REPORT_NOT_SENT_TEXT = "Not sent — the report service did not answer. Your report is kept: check your connection and try again.";

export function useReportFlow(facts: ReportFacts, draft: DraftValues): ReportFlow {
  const [step, setStep] = useState<ReportStep>("write");
  const [gathered, setGathered] = useState<Gathered | null>(null);
  const [gathering, setGathering] = useState(false);
  const [gatherNote, setGatherNote] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  const [sent, setSent] = useState<SubmitResult | null>(null);
  const gatherRun = useRef<Promise<Gathered> | null>(null);
  // The send in flight, ended when the window closes.
  const inFlight = useRef<AbortController | null>(null);
  useEffect(() => () => inFlight.current?.abort(), []);

  // Gathered at most once per window; a failure still lets the report go without the missing parts.
  function gather(): Promise<Gathered> {
    if (gatherRun.current) return gatherRun.current;
    setGathering(true);
    const run = (async () => {
      let diagnostics: Diagnostics | null = null;
      let bundle = "";
      try {
        diagnostics = await collectDiagnostics(facts.appVersion, facts.osName, facts.outputFolder, facts.mediaFolder);
        bundle = await buildDiagnosticBundle(diagnostics);
      } catch (e) {
        console.error("Failed to gather diagnostics:", e);
        setGatherNote(`Some diagnostics could not be gathered (${messageOf(e) || String(e)}). You can still send the report.`);
      }
      const result = { diagnostics, bundle };
      setGathered(result);
      setGathering(false);
      return result;
    })();
    gatherRun.current = run;
    return run;
  }

  function toReview() {
    setError("");
    setStep("review");
    void gather();
  }

  async function send() {
    if (sending) return;
    setSending(true);
    setError("");
    const ctl = new AbortController();
    inFlight.current = ctl;
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      ctl.abort();
    }, REPORT_SEND_BOUND_MS);
    try {
      const g = await gather();
      const result = await submitReport(newReportOf(draft, g), ctl.signal);
      setSent(result);
      setStep("sent");
    } catch (e) {
      setError(timedOut ? REPORT_NOT_SENT_TEXT : sendFailureText(messageOf(e)));
    } finally {
      clearTimeout(timer);
      inFlight.current = null;
      setSending(false);
    }
  }

  function restart() {
    setSent(null);
    setError("");
    setStep("write");
  }

  return { step, gathered, gathering, gatherNote, sending, error, sent, toReview, back: () => setStep("write"), send, restart };
}
