// The report window: write a problem report or a feature request, review exactly what is sent
// (the report, the gathered facts and the redacted diagnostic log), send it, or browse the board.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useDialogFocus } from "../../shared/dialogFocus";
import { readLocal } from "../../shared/localStore";
import { EMAIL_KEY } from "../../shared/notifyService";
import { bodyValid, missingParts, titleValid } from "./reportForm";
import ReportFooter from "./ReportFooter";
import { ReportHeader, ReportTabs } from "./ReportHeader";
import ReportsBoard from "./ReportsBoard";
import { DANGER, disabledLook, reportControls } from "./reportStyles";
import type { ReportTheme } from "./reportTheme";
import { windowHeading, windowSubtitle, type ReportTab } from "./reportWindowTexts";
import ReviewStep from "./ReviewStep";
import SentStep from "./SentStep";
import { keepDraft, useReportDraft, type ReportPrefill } from "./useReportDraft";
import { useReportFlow } from "./useReportFlow";
import WriteStep from "./WriteStep";

export type { ReportPrefill } from "./useReportDraft";

export interface ReportWindowProps {
  theme: ReportTheme;
  isMobile: boolean;
  onClose(): void;
  appVersion: string;
  osName: string;
  outputFolder?: string | null;
  mediaFolder?: string | null;
  prefill?: ReportPrefill;
}

export default function ReportWindow(props: ReportWindowProps) {
  const { theme, isMobile, onClose, prefill } = props;
  const [tab, setShownTab] = useState<ReportTab>("write");
  const draft = useReportDraft(prefill);
  const flow = useReportFlow(props, draft);
  // A report not sent when the window closes is kept for the next opening without a prefill.
  const latest = useRef({ draft, sent: flow.step === "sent" });
  latest.current = { draft, sent: flow.step === "sent" };
  useEffect(() => () => keepDraft(latest.current.sent ? null : latest.current.draft), []);
  // Writing again after a report was sent starts a new form, not the sent one's page.
  const setTab = (t: ReportTab) => {
    if (t === "write" && flow.step === "sent") {
      flow.restart();
      draft.clear();
    }
    setShownTab(t);
  };
  const [logOpen, setLogOpen] = useState(false);
  const { step, sending } = flow;
  // Escape closes, also while a report is being sent (the send ends, the report stays a draft),
  // except when a control inside took the key.
  const dialog = useDialogFocus({ onClose });

  const isBug = draft.kind === "bug";
  const valid = titleValid(draft.title) && bodyValid(draft.body);
  const missing = missingParts(draft.kind, draft.title, draft.body);
  const controls = reportControls(theme);
  const heading = windowHeading(step, isBug);

  let content: ReactNode;
  if (tab === "browse") content = <ReportsBoard theme={theme} isMobile={isMobile} signedInEmail={readLocal(EMAIL_KEY) || null} />;
  else if (step === "write") content = <WriteStep theme={theme} isMobile={isMobile} field={controls.field} missing={missing} {...draft} />;
  else if (step === "review")
    content = (
      <ReviewStep
        theme={theme} isBug={isBug} {...draft} gathered={flow.gathered} gathering={flow.gathering} gatherNote={flow.gatherNote}
        logOpen={logOpen} setLogOpen={setLogOpen}
      />
    );
  else content = <SentStep theme={theme} isBug={isBug} sent={flow.sent} />;

  const frame: CSSProperties = isMobile
    ? { position: "fixed", inset: 0, display: "flex", flexDirection: "column", background: theme.cardBg, color: theme.text }
    : {
        width: "100%", maxWidth: 720, maxHeight: "88vh", display: "flex", flexDirection: "column", background: theme.cardBg, color: theme.text,
        borderRadius: theme.radiusLg, boxShadow: theme.shadowCard, border: `1px solid ${theme.borderColor}`, overflow: "hidden",
      };
  return (
    <div
      className="report-window-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      style={{
        position: "fixed", inset: 0, zIndex: 9000, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center",
        padding: isMobile ? 0 : 16, animation: "lf-report-fade 0.2s ease-out", fontFamily: "sans-serif",
      }}
    >
      <style>{"@keyframes lf-report-fade { from { opacity: 0 } to { opacity: 1 } }"}</style>
      <div ref={dialog} className="report-window" role="dialog" aria-modal="true" aria-label={heading} data-tab={tab} data-step={step} style={frame}>
        <ReportHeader
          theme={theme} secondary={controls.secondary} isBug={isBug} heading={heading} subtitle={windowSubtitle(tab, step)} onClose={onClose}
        />
        {step !== "sent" || tab === "browse" ? <ReportTabs theme={theme} tab={tab} isBug={isBug} setTab={setTab} /> : null}
        <div className="report-window-body" style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: "14px 18px" }}>
          {content}
        </div>
        {/* outside the scrolled body, right above the Send button, so a failure is seen where the user looks */}
        {flow.error && tab === "write" ? (
          <div className="report-error" role="alert" style={{ display: "flex", gap: 8, alignItems: "center", margin: "0 18px 10px", color: DANGER, background: "rgba(231,76,60,0.12)", borderRadius: 8, padding: "8px 10px" }}>
            <span className="report-error-text" style={{ flex: 1 }}>{flow.error}</span>
            {step === "review" ? (
              <button type="button" className="report-retry" style={{ ...controls.secondary, ...disabledLook(sending) }} disabled={sending} onClick={() => void flow.send()}>
                Retry
              </button>
            ) : null}
          </div>
        ) : null}
        <ReportFooter
          theme={theme} controls={controls} isMobile={isMobile} isBug={isBug} tab={tab} setTab={setTab} flow={flow} missing={missing} valid={valid}
          onClose={onClose}
        />
      </div>
    </div>
  );
}
