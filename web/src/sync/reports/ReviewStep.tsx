// Step 2 of the report window: exactly what is sent, the report as written, the setup gathered
// automatically and the diagnostic log to read or copy.
import type { CSSProperties } from "react";
import { SEVERITIES, sizeText, type DraftValues } from "./reportForm";
import type { ReportTheme } from "./reportTheme";
import { setupRows } from "./reportWindowTexts";
import { useCopied } from "./useCopied";
import type { Gathered } from "./useReportFlow";

// What the user wrote, less what the review does not show.
interface ReviewProps extends Omit<DraftValues, "kind" | "contact"> {
  theme: ReportTheme;
  isBug: boolean;
  gathered: Gathered | null;
  gathering: boolean;
  gatherNote: string;
  logOpen: boolean;
  setLogOpen(v: boolean): void;
}

export default function ReviewStep(p: ReviewProps) {
  const { theme } = p;
  const [copied, copy] = useCopied();
  const box: CSSProperties = { border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: "10px 12px", marginTop: 12 };
  const h: CSSProperties = { margin: "0 0 8px", fontSize: 13 };
  const bundle = p.gathered?.bundle ?? "";
  const sev = SEVERITIES.find((s) => s.value === p.severity)?.label ?? p.severity;
  const small: CSSProperties = { background: "transparent", color: theme.text, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "4px 10px", cursor: "pointer", fontSize: 12 };
  return (
    <div className="report-review">
      <p style={{ margin: 0, fontSize: 13, color: theme.tabInactive }}>
        Exactly this is sent: your report, the details below and the diagnostic log. Nothing else leaves your computer, and Google
        tokens and passwords are stripped from the log before it is uploaded.
      </p>
      {p.gatherNote ? <div className="report-gather-note" style={{ marginTop: 10, fontSize: 13, color: "#f1c40f" }}>{p.gatherNote}</div> : null}

      <section style={box}>
        <h4 style={h}>Your report</h4>
        <div style={{ fontWeight: 600 }}>{(p.isBug ? "🐞 " : "💡 ") + (p.title.trim() || "(no summary)")}</div>
        <div style={{ whiteSpace: "pre-wrap", marginTop: 6 }}>{p.body.trim() || "(no description)"}</div>
        {p.steps.trim() ? (
          <>
            <div style={{ fontWeight: 600, marginTop: 8 }}>{p.isBug ? "Steps to reproduce" : "How you'd use it"}</div>
            <div style={{ whiteSpace: "pre-wrap", fontFamily: "monospace" }}>{p.steps.trim()}</div>
          </>
        ) : null}
        {p.isBug ? (
          <>
            {p.expected.trim() ? <div style={{ marginTop: 6 }}><strong>Expected:</strong> {p.expected.trim()}</div> : null}
            {p.actual.trim() ? <div style={{ marginTop: 6 }}><strong>Instead:</strong> {p.actual.trim()}</div> : null}
            <div style={{ marginTop: 6 }}>{"Severity: " + sev}</div>
          </>
        ) : null}
        {p.files.length > 0 ? (
          <div className="report-review-files" style={{ marginTop: 6 }}>
            {`${p.files.length} attachment${p.files.length === 1 ? "" : "s"}: ${p.files.map((f) => f.name).join(", ")}`}
          </div>
        ) : null}
      </section>

      <section style={box}>
        <h4 style={h}>About your setup (gathered automatically)</h4>
        {p.gathering && !p.gathered ? (
          <div className="report-gathering" style={{ color: theme.tabInactive }}>Gathering diagnostics…</div>
        ) : p.gathered?.diagnostics ? (
          <table className="report-setup" style={{ width: "100%", borderCollapse: "collapse", fontSize: 12 }}>
            <tbody>
              {setupRows(p.gathered.diagnostics).map(([k, v]) => (
                <tr key={k}>
                  <th style={{ textAlign: "left", fontWeight: 500, color: theme.tabInactive, padding: "3px 8px 3px 0", verticalAlign: "top", whiteSpace: "nowrap" }}>{k}</th>
                  <td style={{ padding: "3px 0", wordBreak: "break-word" }}>{v}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
      </section>

      <section style={box}>
        <h4 style={h}>
          The diagnostic log is included{" "}
          <span className="report-log-size" style={{ fontWeight: 400, color: theme.tabInactive }}>{sizeText(new TextEncoder().encode(bundle).length)}</span>
        </h4>
        <p style={{ margin: "0 0 8px", fontSize: 12, color: theme.tabInactive }}>
          The app's console history (including previous runs), the Upload tab's transfer log, and any recorded crash — all of it goes
          with every report, and it is usually what makes a bug fixable. Read or copy it below.
        </p>
        <div style={{ display: "flex", gap: 8 }}>
          <button type="button" className="report-log-toggle" style={small} onClick={() => p.setLogOpen(!p.logOpen)}>
            {(p.logOpen ? "Hide" : "Read") + " the log"}
          </button>
          <button type="button" style={small} disabled={bundle === ""} onClick={() => copy(bundle)}>
            {copied ? "Copied" : "Copy"}
          </button>
        </div>
        {p.logOpen ? (
          <pre className="report-log" style={{ background: "#111", color: "#ddd", borderRadius: 8, padding: 10, maxHeight: 260, overflow: "auto", fontSize: 11, whiteSpace: "pre-wrap", marginTop: 8 }}>
            {bundle}
          </pre>
        ) : null}
      </section>
    </div>
  );
}
