// Step 1 of the report window: what kind of report, the summary and description with their
// hints, the optional details, the attachments and the reply address.
import { useRef, useState, type CSSProperties } from "react";
import {
  BODY_MAX, BODY_MIN, bodyValid, checkAttachments, DETAIL_MAX, MAX_FILE_MB, MAX_FILES, MAX_TOTAL_MB, SEVERITIES, sizeText, STEPS_MAX, TITLE_MAX,
  TITLE_MIN, titleValid,
} from "./reportForm";
import { DANGER } from "./reportStyles";
import type { ReportTheme } from "./reportTheme";
import type { ReportDraft } from "./useReportDraft";

interface WriteProps extends ReportDraft {
  theme: ReportTheme;
  isMobile: boolean;
  field: CSSProperties;
  missing: string[];
}

const STEPS_EXAMPLE = "1. Open the Upload tab\n2. Connect to the server\n3. Click a folder";

export default function WriteStep(p: WriteProps) {
  const { theme, field } = p;
  const isBug = p.kind === "bug";
  const [attachError, setAttachError] = useState("");
  const picker = useRef<HTMLInputElement>(null);
  const label: CSSProperties = { display: "block", fontWeight: 600, fontSize: 13, margin: "14px 0 6px" };
  const hint = (danger: boolean): CSSProperties => ({ fontSize: 12, marginTop: 4, color: danger ? DANGER : theme.tabInactive });
  const titleLen = p.title.trim().length;
  const bodyLen = p.body.trim().length;

  function pick(list: FileList | null) {
    const picked = list ? Array.from(list) : [];
    const { accepted, refused } = checkAttachments(p.files, picked);
    p.setFiles([...p.files, ...accepted]);
    setAttachError(refused.length ? "Not attached: " + refused.join(", ") : "");
    if (picker.current) picker.current.value = "";
  }

  const choice = (active: boolean): CSSProperties => ({
    flex: 1, padding: "10px 12px", borderRadius: theme.radiusSm, cursor: "pointer", fontWeight: 600, color: theme.text,
    background: active ? "rgba(0,123,255,0.14)" : "transparent", border: `1px solid ${active ? theme.accent : theme.borderColor}`,
  });
  return (
    <div className="report-write">
      <span style={{ ...label, marginTop: 0 }}>What is this?</span>
      <div style={{ display: "flex", gap: 8 }}>
        <button type="button" className="report-kind-bug" aria-pressed={isBug} style={choice(isBug)} onClick={() => p.setKind("bug")}>
          Something's broken
        </button>
        <button type="button" className="report-kind-feature" aria-pressed={!isBug} style={choice(!isBug)} onClick={() => p.setKind("feature")}>
          I have an idea
        </button>
      </div>

      <label style={label} htmlFor="report-title">{isBug ? "Summary" : "What would you like to see?"}</label>
      <input
        id="report-title" className="report-title-field" style={field} maxLength={TITLE_MAX} value={p.title}
        placeholder={isBug ? "e.g. Upload tab stops responding after connecting" : "e.g. Let me reorder folders in the Generator"}
        onChange={(e) => p.setTitle(e.target.value.slice(0, TITLE_MAX))} onBlur={() => p.setTouched({ ...p.touched, title: true })}
      />
      <div className="report-title-hint" style={hint(!titleValid(p.title) && p.touched.title)}>
        {titleValid(p.title)
          ? `${TITLE_MAX - p.title.length} characters left`
          : `Required — a few words is plenty (${titleLen}/${TITLE_MIN} characters so far).`}
      </div>

      <label style={label} htmlFor="report-body">{isBug ? "What happened?" : "Why would it help?"}</label>
      <textarea
        id="report-body" className="report-body-field" style={field} rows={p.isMobile ? 5 : 4} maxLength={BODY_MAX} value={p.body}
        placeholder={
          isBug
            ? "Describe what you were doing and what went wrong. Anything you noticed just before it happened is useful."
            : "Describe the idea and the part of your workflow it would speed up."
        }
        onChange={(e) => p.setBody(e.target.value.slice(0, BODY_MAX))} onBlur={() => p.setTouched({ ...p.touched, body: true })}
      />
      {!bodyValid(p.body) ? (
        <div className="report-body-hint" style={hint(p.touched.body)}>
          {`Required — a sentence or two (${bodyLen}/${BODY_MIN} characters so far).`}
        </div>
      ) : null}

      <label style={label} htmlFor="report-steps">{isBug ? "Steps to reproduce (optional)" : "How you'd use it (optional)"}</label>
      <textarea
        id="report-steps" style={{ ...field, fontFamily: "monospace" }} rows={3} maxLength={STEPS_MAX} value={p.steps}
        placeholder={isBug ? STEPS_EXAMPLE : "Walk through how you'd expect to use it."}
        onChange={(e) => p.setSteps(e.target.value.slice(0, STEPS_MAX))}
      />
      <div style={hint(false)}>
        {isBug ? "The single most useful thing you can give us: a bug we can reproduce is a bug we can fix." : "Optional, but it helps us build the right thing."}
      </div>

      {isBug ? (
        <>
          <div style={{ display: "flex", flexDirection: p.isMobile ? "column" : "row", gap: p.isMobile ? 0 : 12 }}>
            <div style={{ flex: 1 }}>
              <label style={label} htmlFor="report-expected">What you expected (optional)</label>
              <textarea id="report-expected" style={field} rows={2} maxLength={DETAIL_MAX} value={p.expected} onChange={(e) => p.setExpected(e.target.value.slice(0, DETAIL_MAX))} />
            </div>
            <div style={{ flex: 1 }}>
              <label style={label} htmlFor="report-actual">What happened instead (optional)</label>
              <textarea id="report-actual" style={field} rows={2} maxLength={DETAIL_MAX} value={p.actual} onChange={(e) => p.setActual(e.target.value.slice(0, DETAIL_MAX))} />
            </div>
          </div>
          <span style={label}>How much is this holding you up?</span>
          <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
            {SEVERITIES.map((s) => (
              <button
                key={s.value} type="button" title={s.hint} aria-pressed={p.severity === s.value} className={`report-severity-${s.value}`}
                style={{ ...choice(p.severity === s.value), flex: "1 1 0", fontWeight: 500 }} onClick={() => p.setSeverity(s.value)}
              >
                {s.label}
              </button>
            ))}
          </div>
          <div style={hint(false)}>{SEVERITIES.find((s) => s.value === p.severity)?.hint}</div>
        </>
      ) : null}

      <span style={label}>Screenshots or a screen recording (optional)</span>
      <input
        ref={picker} type="file" className="report-attach-input" accept="image/*,video/*" multiple style={{ display: "none" }}
        onChange={(e) => pick(e.target.files)}
      />
      <button type="button" className="report-attach" onClick={() => picker.current?.click()}
        style={{ background: "transparent", color: theme.text, border: `1px dashed ${theme.borderColor}`, borderRadius: theme.radiusSm, padding: "8px 14px", cursor: "pointer" }}>
        📎 Attach files
      </button>
      {p.files.length > 0 ? (
        <ul className="report-attachments" style={{ listStyle: "none", padding: 0, margin: "8px 0 0" }}>
          {p.files.map((f, i) => (
            <li key={i} style={{ display: "flex", gap: 8, alignItems: "center", fontSize: 13, padding: "3px 0" }}>
              <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis" }}>{f.name}</span>
              <span style={{ color: theme.tabInactive }}>{sizeText(f.size)}</span>
              <button type="button" aria-label={`Remove ${f.name}`} onClick={() => p.setFiles(p.files.filter((_, j) => j !== i))}
                style={{ background: "none", border: "none", color: theme.tabInactive, cursor: "pointer" }}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {attachError ? <div className="report-attach-error" style={hint(true)}>{attachError}</div> : null}
      <div style={hint(false)}>
        {`Screen recordings welcome — up to ${MAX_FILES} files, ${MAX_FILE_MB}MB each (${MAX_TOTAL_MB}MB in total). Large uploads may take a while.`}
      </div>

      <label style={label} htmlFor="report-contact">Where should we reply?</label>
      <input id="report-contact" type="email" style={field} placeholder="you@example.com" value={p.contact} onChange={(e) => p.setContact(e.target.value)} />
      <div style={hint(false)}>Optional. Leave it blank to report anonymously — we just won't be able to follow up.</div>

      {p.isMobile && p.missing.length > 0 ? (
        <div className="report-still-needed" style={{ marginTop: 14, padding: "8px 10px", borderRadius: 8, background: "rgba(241,196,15,0.14)", color: theme.text, fontSize: 13 }}>
          {"Before you can continue, add " + p.missing.join(" and ") + "."}
        </div>
      ) : null}
    </div>
  );
}
