// The report window's bottom bar: the way on from each step (and back to writing from the board),
// and what the form still needs.
import type { ReactNode } from "react";
import { disabledLook, type ReportControls } from "./reportStyles";
import type { ReportTheme } from "./reportTheme";
import type { ReportTab } from "./reportWindowTexts";
import type { ReportFlow } from "./useReportFlow";

interface FooterProps {
  theme: ReportTheme;
  controls: ReportControls;
  isMobile: boolean;
  isBug: boolean;
  tab: ReportTab;
  setTab(t: ReportTab): void;
  flow: ReportFlow;
  missing: string[];
  valid: boolean;
  onClose(): void;
}

export default function ReportFooter({ theme, controls, isMobile, isBug, tab, setTab, flow, missing, valid, onClose }: FooterProps) {
  const { primary, secondary } = controls;
  const { step, sending, gathering } = flow;
  let actions: ReactNode;
  if (tab === "browse") {
    actions = (
      <>
        <button type="button" style={secondary} onClick={onClose}>
          Close
        </button>
        <button type="button" style={primary} onClick={() => setTab("write")}>
          {isBug ? "Report a problem" : "Request a feature"}
        </button>
      </>
    );
  } else if (step === "write") {
    actions = (
      <>
        {!isMobile && missing.length > 0 ? (
          <span className="report-still-needed" style={{ marginRight: "auto", fontSize: 12, color: theme.tabInactive }}>
            {"Still needed: " + missing.join(" and ")}
          </span>
        ) : null}
        <button type="button" style={secondary} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="report-to-review" style={{ ...primary, ...disabledLook(!valid) }} disabled={!valid} onClick={flow.toReview}>
          Review what gets sent ›
        </button>
      </>
    );
  } else if (step === "review") {
    actions = (
      <>
        <button type="button" style={secondary} onClick={flow.back}>
          ‹ Back
        </button>
        <button
          type="button" className="report-send" style={{ ...primary, ...disabledLook(sending || gathering) }} disabled={sending || gathering}
          onClick={() => void flow.send()}
        >
          {sending ? "⏳ Sending…" : "Send " + (isBug ? "report" : "request") + " ➤"}
        </button>
      </>
    );
  } else {
    actions = (
      <>
        <button type="button" style={secondary} onClick={() => setTab("browse")}>
          ☰ See all reports
        </button>
        <button type="button" className="report-done" style={primary} onClick={onClose}>
          Done
        </button>
      </>
    );
  }
  return (
    <footer style={{ display: "flex", gap: 8, justifyContent: "flex-end", alignItems: "center", padding: "12px 18px", borderTop: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
      {actions}
    </footer>
  );
}
