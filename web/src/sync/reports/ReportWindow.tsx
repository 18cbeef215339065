// The report window: write a problem report or a feature request, review exactly what is sent
// (the report, the gathered facts and the redacted diagnostic log), send it, or browse the board.
import { copyText } from "../../shared/clipboard";
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { readLocal } from "../../shared/localStore";
import { EMAIL_KEY } from "../../shared/notifyService";
import { buildDiagnosticBundle, collectDiagnostics, googleLinkedText, type Diagnostics } from "./diagnostics";
import {
  BODY_MAX, BODY_MIN, bodyValid, checkAttachments, DETAIL_MAX, MAX_FILE_MB, MAX_FILES, MAX_TOTAL_MB, missingParts, SEVERITIES,
  sizeText, STEPS_MAX, TITLE_MAX, TITLE_MIN, titleValid, type FormKind, type FormSeverity,
} from "./reportForm";
import { isNetworkFailure, submitReport, type SubmitResult } from "./reportsClient";
import type { ReportTheme } from "./reportTheme";
import ReportsBoard from "./ReportsBoard";

export interface ReportPrefill {
  kind?: FormKind;
  severity?: FormSeverity;
  title?: string;
  body?: string;
}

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

type Tab = "write" | "browse";
type Step = "write" | "review" | "sent";
export const COPIED_MS = 1800;
const DANGER = "#e74c3c";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    copied,
    (text: string) => {
      void copyText(text).then(() => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      });
    },
  ];
}

function BugIcon() {
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="#e74c3c" strokeWidth="2" aria-hidden="true">
      <rect x="8" y="6" width="8" height="14" rx="4" />
      <path d="M12 6V4M4 13h4M16 13h4M5 7l3 3M19 7l-3 3M5 19l3-3M19 19l-3-3" />
    </svg>
  );
}

function IdeaIcon() {
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="#8b5cf6" strokeWidth="2" aria-hidden="true">
      <path d="M9 18h6M10 21h4M12 3a6 6 0 0 0-4 10.5c.8.8 1 1.5 1 2.5h6c0-1 .2-1.7 1-2.5A6 6 0 0 0 12 3z" />
    </svg>
  );
}

export default function ReportWindow(props: ReportWindowProps) {
  const { theme, isMobile, onClose, prefill } = props;
  const [tab, setTab] = useState<Tab>("write");
  const [step, setStep] = useState<Step>("write");
  const [kind, setKind] = useState<FormKind>(prefill?.kind ?? "bug");
  const [title, setTitle] = useState((prefill?.title ?? "").slice(0, TITLE_MAX));
  const [body, setBody] = useState((prefill?.body ?? "").slice(0, BODY_MAX));
  const [steps, setSteps] = useState("");
  const [expected, setExpected] = useState("");
  const [actual, setActual] = useState("");
  const [severity, setSeverity] = useState<FormSeverity>(prefill?.severity ?? "medium");
  const [contact, setContact] = useState(() => readLocal(EMAIL_KEY) ?? "");
  const [files, setFiles] = useState<File[]>([]);
  const [touched, setTouched] = useState({ title: false, body: false });
  const [gathered, setGathered] = useState<{ diagnostics: Diagnostics | null; bundle: string } | null>(null);
  const [gathering, setGathering] = useState(false);
  const [gatherNote, setGatherNote] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  const [sent, setSent] = useState<SubmitResult | null>(null);
  const [logOpen, setLogOpen] = useState(false);
  const gatherRun = useRef<Promise<{ diagnostics: Diagnostics | null; bundle: string }> | null>(null);
  const sendingRef = useRef(false);
  sendingRef.current = sending;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !sendingRef.current) closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const isBug = kind === "bug";
  const valid = titleValid(title) && bodyValid(body);

  // Gathered at most once per window; a failure still lets the report go without the missing parts.
  function gather(): Promise<{ diagnostics: Diagnostics | null; bundle: string }> {
    if (gatherRun.current) return gatherRun.current;
    setGathering(true);
    const run = (async () => {
      let diagnostics: Diagnostics | null = null;
      let bundle = "";
      try {
        diagnostics = await collectDiagnostics(props.appVersion, props.osName, props.outputFolder, props.mediaFolder);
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
    try {
      const g = await gather();
      const trimmedOrNone = (v: string) => (v.trim() === "" ? undefined : v.trim());
      const result = await submitReport({
        kind,
        title: title.trim(),
        body: body.trim(),
        steps: trimmedOrNone(steps),
        expected: isBug ? trimmedOrNone(expected) : undefined,
        actual: isBug ? trimmedOrNone(actual) : undefined,
        severity: isBug ? severity : undefined,
        contactEmail: trimmedOrNone(contact),
        diagnostics: g.diagnostics,
        log: g.bundle,
        attachments: files,
      });
      setSent(result);
      setStep("sent");
    } catch (e) {
      const t = messageOf(e);
      setError(
        isNetworkFailure(t) ? "Couldn't reach the server. Check your connection and try again — nothing has been sent yet." : t || "The report could not be sent.",
      );
    } finally {
      setSending(false);
    }
  }

  const field: CSSProperties = {
    width: "100%", boxSizing: "border-box", background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`,
    borderRadius: theme.radiusSm, padding: "8px 10px", fontFamily: "inherit", fontSize: 14,
  };
  const primary: CSSProperties = { background: theme.accent, color: "white", border: "none", borderRadius: theme.radiusSm, padding: "8px 16px", fontWeight: 600, cursor: "pointer" };
  const secondary: CSSProperties = { background: "transparent", color: theme.text, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, padding: "8px 16px", cursor: "pointer" };
  const disabledLook = (d: boolean): CSSProperties => (d ? { opacity: 0.5, cursor: "default" } : {});

  const heading = step === "sent" ? "Report sent" : isBug ? "Report a Problem" : "Request a Feature";
  const subtitle =
    tab === "browse"
      ? "What's already been reported, and what's being worked on"
      : step === "write"
        ? "Step 1 of 2 — tell us what happened"
        : step === "review"
          ? "Step 2 of 2 — review what gets sent"
          : "Thanks — this is now in the developer's inbox";

  let content: ReactNode;
  let footer: ReactNode;
  if (tab === "browse") {
    content = <ReportsBoard theme={theme} isMobile={isMobile} signedInEmail={readLocal(EMAIL_KEY) || null} />;
    footer = (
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
    const missing = missingParts(kind, title, body);
    content = (
      <WriteStep
        theme={theme} isMobile={isMobile} field={field} kind={kind} setKind={setKind} title={title} setTitle={setTitle} body={body}
        setBody={setBody} steps={steps} setSteps={setSteps} expected={expected} setExpected={setExpected} actual={actual}
        setActual={setActual} severity={severity} setSeverity={setSeverity} contact={contact} setContact={setContact} files={files}
        setFiles={setFiles} touched={touched} setTouched={setTouched} missing={missing}
      />
    );
    footer = (
      <>
        {!isMobile && missing.length > 0 ? (
          <span className="report-still-needed" style={{ marginRight: "auto", fontSize: 12, color: theme.tabInactive }}>
            {"Still needed: " + missing.join(" and ")}
          </span>
        ) : null}
        <button type="button" style={secondary} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="report-to-review" style={{ ...primary, ...disabledLook(!valid) }} disabled={!valid} onClick={toReview}>
          Review what gets sent ›
        </button>
      </>
    );
  } else if (step === "review") {
    content = (
      <ReviewStep
        theme={theme} isBug={isBug} title={title} body={body} steps={steps} expected={expected} actual={actual} severity={severity}
        files={files} gathered={gathered} gathering={gathering} gatherNote={gatherNote} logOpen={logOpen} setLogOpen={setLogOpen}
      />
    );
    footer = (
      <>
        <button type="button" style={{ ...secondary, ...disabledLook(sending) }} disabled={sending} onClick={() => setStep("write")}>
          ‹ Back
        </button>
        <button
          type="button" className="report-send" style={{ ...primary, ...disabledLook(sending || gathering) }} disabled={sending || gathering}
          onClick={() => void send()}
        >
          {sending ? "⏳ Sending…" : "Send " + (isBug ? "report" : "request") + " ➤"}
        </button>
      </>
    );
  } else {
    content = <SentStep theme={theme} isBug={isBug} sent={sent} />;
    footer = (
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
        if (e.target === e.currentTarget && !sending) onClose();
      }}
      style={{
        position: "fixed", inset: 0, zIndex: 9000, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center",
        padding: isMobile ? 0 : 16, animation: "lf-report-fade 0.2s ease-out", fontFamily: "sans-serif",
      }}
    >
      <style>{"@keyframes lf-report-fade { from { opacity: 0 } to { opacity: 1 } }"}</style>
      <div className="report-window" role="dialog" aria-modal="true" aria-label={heading} data-tab={tab} data-step={step} style={frame}>
        <header style={{ display: "flex", alignItems: "center", gap: 10, padding: "14px 18px", borderBottom: `1px solid ${theme.borderColor}` }}>
          {isBug ? <BugIcon /> : <IdeaIcon />}
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="report-window-title" style={{ margin: 0, fontSize: 17 }}>{heading}</h2>
            <div className="report-window-subtitle" style={{ fontSize: 12, color: theme.tabInactive }}>{subtitle}</div>
          </div>
          <button type="button" aria-label="Close" disabled={sending} onClick={onClose} style={{ ...secondary, padding: "2px 10px", ...disabledLook(sending) }}>
            ✕
          </button>
        </header>
        {step !== "sent" || tab === "browse" ? (
          <nav role="tablist" style={{ display: "flex", gap: 4, padding: "8px 18px 0" }}>
            {(
              [
                ["write", isBug ? "Write a report" : "Request a feature"],
                ["browse", "Existing reports"],
              ] as const
            ).map(([key, label]) => (
              <button
                key={key} type="button" role="tab" aria-selected={tab === key} className={`report-tab-${key}`} onClick={() => setTab(key)}
                style={{
                  background: "transparent", color: tab === key ? theme.text : theme.tabInactive, border: "none", cursor: "pointer",
                  borderBottom: `2px solid ${tab === key ? theme.accent : "transparent"}`, padding: "6px 10px", fontWeight: tab === key ? 600 : 400,
                }}
              >
                {label}
              </button>
            ))}
          </nav>
        ) : null}
        <div className="report-window-body" style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: "14px 18px" }}>
          {content}
          {error && tab === "write" ? (
            <div className="report-error" role="alert" style={{ marginTop: 12, color: DANGER, background: "rgba(231,76,60,0.12)", borderRadius: 8, padding: "8px 10px" }}>
              {error}
            </div>
          ) : null}
        </div>
        <footer style={{ display: "flex", gap: 8, justifyContent: "flex-end", alignItems: "center", padding: "12px 18px", borderTop: `1px solid ${theme.borderColor}`, background: theme.footerBg }}>
          {footer}
        </footer>
      </div>
    </div>
  );
}

// ---- step 1 -------------------------------------------------------------------------------------
interface WriteProps {
  theme: ReportTheme;
  isMobile: boolean;
  field: CSSProperties;
  kind: FormKind;
  setKind(k: FormKind): void;
  title: string;
  setTitle(v: string): void;
  body: string;
  setBody(v: string): void;
  steps: string;
  setSteps(v: string): void;
  expected: string;
  setExpected(v: string): void;
  actual: string;
  setActual(v: string): void;
  severity: FormSeverity;
  setSeverity(v: FormSeverity): void;
  contact: string;
  setContact(v: string): void;
  files: File[];
  setFiles(f: File[]): void;
  touched: { title: boolean; body: boolean };
  setTouched(t: { title: boolean; body: boolean }): void;
  missing: string[];
}

const STEPS_EXAMPLE = "1. Open the Upload tab\n2. Connect to the server\n3. Click a folder";

function WriteStep(p: WriteProps) {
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

// ---- step 2 -------------------------------------------------------------------------------------
interface ReviewProps {
  theme: ReportTheme;
  isBug: boolean;
  title: string;
  body: string;
  steps: string;
  expected: string;
  actual: string;
  severity: FormSeverity;
  files: File[];
  gathered: { diagnostics: Diagnostics | null; bundle: string } | null;
  gathering: boolean;
  gatherNote: string;
  logOpen: boolean;
  setLogOpen(v: boolean): void;
}

export function setupRows(d: Diagnostics): [string, string][] {
  const s = d.logStats;
  const u = d.uploadLog;
  return [
    ["App build", d.appVersion],
    ["Operating system", `${d.osName} ${d.osVersion} (${d.arch})`],
    ["Device", d.deviceModel],
    ["Screen", `${d.screen} · window ${d.viewport}`],
    ["Language / time zone", `${d.locale} · ${d.timezone}`],
    ["Signed in as", d.signedInAs || "not signed in"],
    ["Google Calendar linked", googleLinkedText(d.googleConnected)],
    ["Network", d.online ? "online" : "offline"],
    ["This session", `running for ${d.sessionUptime}`],
    ["Sorter output folder", d.outputFolder || "not set"],
    ["Raw media folder", d.mediaFolder || "not set"],
    ["Install ID", d.machineId],
    [
      "Console log",
      `${s.entries} entries · ${s.errors} errors · ${s.warnings} warnings` + (s.fromEarlierRuns > 0 ? ` · ${s.fromEarlierRuns} from earlier runs` : ""),
    ],
    [
      "Upload tab log",
      u.entries > 0
        ? `${u.entries} entries` + (u.errors > 0 ? ` · ${u.errors} errors` : "") + " — included in the log below"
        : "empty (the Upload tab has not been used)",
    ],
    ["Crash log", d.crashLog.present ? "recorded — included in the log below" : "none recorded"],
  ];
}

function ReviewStep(p: ReviewProps) {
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

// ---- sent ---------------------------------------------------------------------------------------
function SentStep({ theme, isBug, sent }: { theme: ReportTheme; isBug: boolean; sent: SubmitResult | null }) {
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
