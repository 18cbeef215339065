// The report window after the send: the reference to quote and anything that did not go through.
import type { SubmitResult } from "./reportsClient";
import type { ReportTheme } from "./reportTheme";
import { useCopied } from "./useCopied";

export default function SentStep({ theme, isBug, sent }: { theme: ReportTheme; isBug: boolean; sent: SubmitResult | null }) {
  const [copied, copy] = useCopied();
  const ref = sent?.ref ?? "";
  return (
    <div className="report-sent" style={{ textAlign: "center", padding: "10px 0" }}>
      <div style={{ fontSize: 40, color: theme.statusSafe }}>✓</div>
      <h3 style={{ margin: "6px 0" }}>{isBug ? "Thanks — we're on it" : "Idea received"}</h3>
      <p style={{ fontSize: 14, color: theme.tabInactive }}>
        {"Your " + (isBug ? "report" : "request") + " is in the developer's inbox with everything needed to look into it. Quote this reference if you get in touch about it:"}
      </p>
      <div className="report-sent-ref" style={{ display: "inline-block", border: `2px dashed ${theme.borderColor}`, borderRadius: 8, padding: "8px 18px", fontFamily: "monospace", fontSize: 18, fontWeight: 700 }}>
        {ref}
      </div>
      <div style={{ marginTop: 8 }}>
        <button type="button" onClick={() => copy(ref)} style={{ background: "transparent", color: theme.text, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "4px 10px", cursor: "pointer" }}>
          {copied ? "Copied" : "Copy reference"}
        </button>
      </div>
      {sent && sent.warnings.length > 0 ? (
        <div className="report-sent-warnings" style={{ textAlign: "left", marginTop: 16, fontSize: 13, color: theme.statusWarning }}>
          The report went through, but:
          <ul>
            {sent.warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}
