// The "Existing reports" board: everybody's public reports with filters and search, one report
// with its threaded comments, kept current by the report-watch socket while it is open.
import {
  useCallback, useEffect, useRef, useState, type CSSProperties, type Dispatch, type KeyboardEvent, type ReactNode, type SetStateAction,
} from "react";
import type { ReportTheme } from "./reportTheme";
import {
  addReportComment, deleteReportComment, editReportComment, getPublicReport, getReportComments, isNetworkFailure,
  listPublicReports, type ReportComment, type ReportDetail, type ReportSummary,
} from "./reportsClient";
import {
  ageText, chipColour, componentColour, FILTERS, isDarkCard, KIND_LABELS, labelOf, pillText, SEVERITY_LABELS, STATUS_LABELS,
  yoursOutline, type FilterDef,
} from "./reportLabels";
import { reportUnreadStore } from "./reportUnreadStore";
import { watchReport } from "./reportWatch";
import { useDialogFocus } from "../../shared/dialogFocus";
import RowBoundary from "../../shared/RowBoundary";
import { TextInPieces } from "../../shared/longText";

export interface ReportsBoardProps {
  theme: ReportTheme;
  isMobile: boolean;
  signedInEmail: string | null;
}

export const SEARCH_DELAY_MS = 350;
export const COMMENT_LIMIT = 4000;
export const LIST_LIMIT = 50;
const GONE_TEXT = "This report is no longer available.";

type FilterValues = Record<FilterDef["key"], string>;
const DEFAULT_FILTERS = Object.fromEntries(FILTERS.map((f) => [f.key, f.defaultValue])) as FilterValues;

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

function listErrorText(e: unknown): string {
  const t = messageOf(e);
  if (isNetworkFailure(t)) return "Couldn't reach the server — check your connection.";
  return t || "Something went wrong.";
}

function useUnreadCounts(): void {
  const [, bump] = useState(0);
  useEffect(() => reportUnreadStore.subscribe(() => bump((n) => n + 1)), []);
}

function Chip({ children, colour, outline }: { children: ReactNode; colour?: { bg: string; fg: string }; outline?: string }) {
  const style: CSSProperties = {
    display: "inline-block", padding: "1px 8px", borderRadius: 999, fontSize: 11, fontWeight: 600, lineHeight: "18px",
    background: colour?.bg ?? "transparent", color: colour?.fg ?? outline, border: outline ? `1px solid ${outline}` : "1px solid transparent",
  };
  return (
    <span className="report-chip" style={style}>
      {children}
    </span>
  );
}

function ReportChips({ r, dark }: { r: ReportSummary; dark: boolean }) {
  return (
    <span className="report-chips" style={{ display: "inline-flex", gap: 4, flexWrap: "wrap" }}>
      <Chip colour={chipColour(r.kind, dark)}>{labelOf(KIND_LABELS, r.kind)}</Chip>
      {r.severity ? <Chip colour={chipColour(r.severity, dark)}>{labelOf(SEVERITY_LABELS, r.severity)}</Chip> : null}
      <Chip colour={chipColour(r.status, dark)}>{labelOf(STATUS_LABELS, r.status)}</Chip>
      {r.mine ? <Chip outline={yoursOutline(dark)}>Yours</Chip> : null}
    </span>
  );
}

function ComponentChip({ r, dark }: { r: ReportSummary; dark: boolean }) {
  if (!r.componentName) return null;
  return <Chip colour={componentColour(r.componentColor, dark)}>{r.componentName}</Chip>;
}

function UnreadPill({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span className="report-unread" style={{ background: "#e74c3c", color: "white", borderRadius: 999, padding: "0 7px", fontSize: 11, fontWeight: 700, lineHeight: "18px" }}>
      {pillText(count)}
    </span>
  );
}

const authorOf = (r: ReportSummary) => (r.mine ? "You" : r.author === "developer" ? "Developer" : "Another user");
const sentLineOf = (r: ReportSummary) => (r.mine ? "You sent this" : r.author === "developer" ? "Posted by the developer" : "Sent by another user");

export default function ReportsBoard({ theme, isMobile, signedInEmail }: ReportsBoardProps) {
  const dark = isDarkCard(theme.cardBg);
  useUnreadCounts();
  const [openRef, setOpenRef] = useState<string | null>(null);
  // The filters and the search outlive a visit to one report.
  const [filters, setFilters] = useState<FilterValues>(DEFAULT_FILTERS);
  const [typed, setTyped] = useState("");
  return openRef === null ? (
    <BoardList
      theme={theme} isMobile={isMobile} signedInEmail={signedInEmail} dark={dark} onOpen={setOpenRef}
      filters={filters} setFilters={setFilters} typed={typed} setTyped={setTyped}
    />
  ) : (
    <ReportView theme={theme} signedInEmail={signedInEmail} dark={dark} reportRef={openRef} onBack={() => setOpenRef(null)} />
  );
}

// ---- the list -----------------------------------------------------------------------------------
interface ListProps {
  theme: ReportTheme;
  isMobile: boolean;
  signedInEmail: string | null;
  dark: boolean;
  onOpen(ref: string): void;
  filters: FilterValues;
  setFilters: Dispatch<SetStateAction<FilterValues>>;
  typed: string;
  setTyped(v: string): void;
}

function BoardList({ theme, isMobile, signedInEmail, dark, onOpen, filters, setFilters, typed, setTyped }: ListProps) {
  const [search, setSearch] = useState(typed.trim());
  const [refreshTick, setRefreshTick] = useState(0);
  const [state, setState] = useState<{ loading: boolean; reports: ReportSummary[]; total: number; error: string }>({
    loading: true, reports: [], total: 0, error: "",
  });
  const seq = useRef(0);

  useEffect(() => {
    const t = setTimeout(() => setSearch(typed.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [typed]);

  useEffect(() => {
    const n = ++seq.current;
    setState((s) => ({ ...s, loading: true, error: "" }));
    listPublicReports({
      user: signedInEmail, by: filters.by, status: filters.status, kind: filters.kind, severity: filters.severity, sort: filters.sort,
      q: search, limit: LIST_LIMIT,
    }).then(
      (a) => {
        if (n === seq.current) setState({ loading: false, reports: a.reports, total: a.total, error: "" });
      },
      (e) => {
        if (n === seq.current) setState((s) => ({ ...s, loading: false, error: listErrorText(e) }));
      },
    );
  }, [filters, search, signedInEmail, refreshTick]);

  const filtered =
    search !== "" || (["status", "kind", "severity", "by"] as const).some((k) => filters[k] !== DEFAULT_FILTERS[k]);
  const field: CSSProperties = {
    background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: "6px 8px",
  };
  return (
    <div className="reports-board" data-view="list">
      <div style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 8 }}>
        <input
          className="reports-search" type="search" placeholder="Search reports…" value={typed} style={{ ...field, flex: 1 }}
          onChange={(e) => setTyped(e.target.value)}
        />
        <button type="button" className="reports-refresh" aria-label="Refresh" title="Refresh" style={field} onClick={() => setRefreshTick((n) => n + 1)}>
          ↻
        </button>
      </div>
      <div style={{ display: "grid", gridTemplateColumns: isMobile ? "1fr 1fr" : "repeat(5, 1fr)", gap: 6, marginBottom: 8 }}>
        {FILTERS.map((f) => (
          <label key={f.key} style={{ display: "flex", flexDirection: "column", fontSize: 11, color: theme.tabInactive, gap: 2 }}>
            {f.label}
            <select
              className={`reports-filter-${f.key}`} value={filters[f.key]} style={field}
              onChange={(e) => setFilters((v) => ({ ...v, [f.key]: e.target.value }))}
            >
              {f.choices.map((c) => {
                const locked = c.needsSignIn === true && !signedInEmail;
                return (
                  <option key={c.value} value={c.value} disabled={locked}>
                    {locked ? c.label + " — sign in to use" : c.label}
                  </option>
                );
              })}
            </select>
          </label>
        ))}
      </div>
      <div className="reports-count" style={{ fontSize: 12, color: theme.tabInactive, marginBottom: 6 }}>
        {state.loading ? "Loading…" : `${state.total} ${state.total === 1 ? "report" : "reports"}`}
      </div>
      {state.error ? <ErrorBox text={state.error} /> : null}
      {!state.loading && !state.error && state.reports.length === 0 ? (
        <p className="reports-empty" style={{ color: theme.tabInactive, textAlign: "center", padding: 24 }}>
          {filtered ? "Nothing matches those filters." : "No reports yet."}
        </p>
      ) : null}
      <ul style={{ listStyle: "none", margin: 0, padding: 0, display: "flex", flexDirection: "column", gap: 6 }}>
        {state.reports.map((r) => (
          <li key={r.ref}>
            <RowBoundary what="report">
              <button
                type="button" className="report-row" data-ref={r.ref} onClick={() => onOpen(r.ref)}
                style={{
                  width: "100%", textAlign: "left", display: "flex", gap: 10, alignItems: "center", background: theme.bg, color: theme.text,
                  border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: "10px 12px", cursor: "pointer",
                }}
              >
                <span style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 4 }}>
                  <ReportChips r={r} dark={dark} />
                  <span style={{ display: "flex", gap: 6, alignItems: "center", fontWeight: 600 }}>
                    <ComponentChip r={r} dark={dark} />
                    <span className="report-title" style={{ overflow: "hidden", textOverflow: "ellipsis" }}><TextInPieces text={r.title} /></span>
                  </span>
                  <span className="report-meta" style={{ fontSize: 12, color: theme.tabInactive }}>
                    {authorOf(r)} · {ageText(r.createdAt)}
                  </span>
                </span>
                <UnreadPill count={reportUnreadStore.countFor(r.ref)} />
              </button>
            </RowBoundary>
          </li>
        ))}
      </ul>
    </div>
  );
}

function ErrorBox({ text }: { text: string }) {
  return (
    <div className="reports-error" role="alert" style={{ background: "rgba(231,76,60,0.12)", color: "#e74c3c", border: "1px solid rgba(231,76,60,0.4)", borderRadius: 8, padding: "8px 10px", margin: "6px 0" }}>
      {text}
    </div>
  );
}

// ---- one report ---------------------------------------------------------------------------------
interface ViewProps {
  theme: ReportTheme;
  signedInEmail: string | null;
  dark: boolean;
  reportRef: string;
  onBack(): void;
}

type Composer = { mode: "new" } | { mode: "reply"; parentId: ReportComment["id"] } | { mode: "edit"; commentId: ReportComment["id"] };

function ReportView({ theme, signedInEmail, dark, reportRef, onBack }: ViewProps) {
  const [report, setReport] = useState<ReportDetail | null>(null);
  const [reportError, setReportError] = useState("");
  const [comments, setComments] = useState<ReportComment[] | null>(null);
  const [commentsError, setCommentsError] = useState("");
  const [composer, setComposer] = useState<Composer>({ mode: "new" });
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState("");
  const [confirming, setConfirming] = useState<ReportComment | null>(null);
  // Answers for an earlier report, or an earlier load of this one, are dropped.
  const live = useRef({ ref: reportRef, commentsSeq: 0, reportSeq: 0 });

  const loadComments = useCallback(async () => {
    const n = ++live.current.commentsSeq;
    try {
      const list = await getReportComments(reportRef, signedInEmail);
      if (n !== live.current.commentsSeq || live.current.ref !== reportRef) return;
      setComments(list);
      setCommentsError("");
    } catch (e) {
      if (n !== live.current.commentsSeq || live.current.ref !== reportRef) return;
      setComments((c) => c ?? []);
      setCommentsError(messageOf(e) || "Comments couldn't be loaded.");
    }
  }, [reportRef, signedInEmail]);

  const loadReport = useCallback(
    async (fallback: string, clearOnFailure: boolean) => {
      const n = ++live.current.reportSeq;
      try {
        const r = await getPublicReport(reportRef, signedInEmail);
        if (n !== live.current.reportSeq || live.current.ref !== reportRef) return;
        setReport(r);
        setReportError("");
      } catch (e) {
        if (n !== live.current.reportSeq || live.current.ref !== reportRef) return;
        if (clearOnFailure) setReport(null);
        setReportError(messageOf(e) || fallback);
      }
    },
    [reportRef, signedInEmail],
  );

  useEffect(() => {
    live.current.ref = reportRef;
    setReport(null);
    setReportError("");
    setComments(null);
    setCommentsError("");
    setComposer({ mode: "new" });
    setText("");
    void reportUnreadStore.markRead(reportRef);
    void loadReport("Couldn't open that report.", true);
    void loadComments();
    const stop = watchReport(reportRef, (change) => {
      if (change === "deleted") {
        live.current.reportSeq++;
        live.current.commentsSeq++;
        setReport(null);
        setReportError(GONE_TEXT);
        setComments([]);
      } else if (change === "comments") {
        void loadComments();
        void reportUnreadStore.markRead(reportRef);
      } else {
        void loadReport(GONE_TEXT, true);
      }
    });
    return () => {
      live.current.ref = "";
      stop();
    };
  }, [reportRef, loadReport, loadComments]);

  async function post() {
    const body = text;
    if (!signedInEmail || body.trim() === "") return;
    setBusy(true);
    setActionError("");
    try {
      if (composer.mode === "edit") await editReportComment(reportRef, signedInEmail, composer.commentId, body);
      else await addReportComment(reportRef, signedInEmail, body, composer.mode === "reply" ? composer.parentId : null);
      setComposer({ mode: "new" });
      setText("");
      await loadComments();
    } catch (e) {
      setActionError(messageOf(e) || "That couldn't be posted.");
    } finally {
      setBusy(false);
    }
  }

  async function remove(c: ReportComment) {
    setConfirming(null);
    if (!signedInEmail) return;
    setActionError("");
    try {
      await deleteReportComment(reportRef, signedInEmail, c.id);
      if (composer.mode === "edit" && composer.commentId === c.id) {
        setComposer({ mode: "new" });
        setText("");
      }
      await loadComments();
    } catch (e) {
      setActionError(messageOf(e) || "That couldn't be deleted.");
    }
  }

  const visible = comments?.filter((c) => !c.deleted).length ?? 0;
  const threads = threadsOf(comments ?? []);
  const link: CSSProperties = { background: "none", border: "none", color: theme.accent, cursor: "pointer", padding: 0, fontSize: 12 };
  const sections: [string, string | undefined][] = [
    ["What happens", report?.body], ["Steps to reproduce", report?.steps], ["Expected", report?.expected], ["Instead", report?.actual],
  ];

  function commentItem(c: ReportComment, topId: ReportComment["id"], reply: boolean) {
    return (
      <li key={String(c.id)} className="report-comment" data-comment-id={String(c.id)} style={{ marginLeft: reply ? 24 : 0, padding: "8px 0", borderTop: `1px solid ${theme.borderColor}` }}>
        {c.deleted ? (
          <em style={{ color: theme.tabInactive }}>{"Comment deleted" + (c.deletedBy === "developer" ? " by a developer" : "") + "."}</em>
        ) : (
          <>
            <div style={{ display: "flex", gap: 6, alignItems: "center", fontSize: 12 }}>
              <strong>{c.authorName}</strong>
              {c.isDeveloper ? <Chip colour={chipColour("new", dark)}>Developer</Chip> : null}
              <span style={{ color: theme.tabInactive }}>
                {ageText(c.createdAt) + (c.editedAt ? (c.editedByDeveloper ? " · edited by a developer" : " · edited") : "")}
              </span>
            </div>
            <div className="report-comment-body" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere", margin: "4px 0" }}><TextInPieces text={c.body} /></div>
            {signedInEmail ? (
              <div style={{ display: "flex", gap: 12 }}>
                <button type="button" style={link} onClick={() => { setComposer({ mode: "reply", parentId: topId }); setText(""); }}>
                  Reply
                </button>
                {c.canEdit ? (
                  <button type="button" style={link} onClick={() => { setComposer({ mode: "edit", commentId: c.id }); setText(c.body); }}>
                    Edit
                  </button>
                ) : null}
                {c.canDelete ? (
                  <button type="button" style={{ ...link, color: "#e74c3c" }} onClick={() => setConfirming(c)}>
                    Delete
                  </button>
                ) : null}
              </div>
            ) : null}
          </>
        )}
      </li>
    );
  }

  const field: CSSProperties = {
    width: "100%", boxSizing: "border-box", background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`,
    borderRadius: theme.radiusSm, padding: 8, fontFamily: "inherit",
  };
  const buttonText = busy ? "Posting…" : composer.mode === "edit" ? "Save changes" : composer.mode === "reply" ? "Post reply" : "Post comment";
  return (
    <div className="reports-board" data-view="report" data-ref={reportRef}>
      <button type="button" className="reports-back" style={{ ...link, fontSize: 13, marginBottom: 8 }} onClick={onBack}>
        ‹ All reports
      </button>
      {reportError ? <ErrorBox text={reportError} /> : null}
      {report ? (
        <article className="report-detail">
          <div style={{ display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" }}>
            <ReportChips r={report} dark={dark} />
            <code className="report-ref" style={{ fontSize: 12, color: theme.tabInactive }}>{report.ref}</code>
          </div>
          <h3 style={{ display: "flex", gap: 6, alignItems: "center", margin: "8px 0 4px" }}>
            <ComponentChip r={report} dark={dark} />
            <TextInPieces className="report-detail-title" text={report.title} />
          </h3>
          <div style={{ fontSize: 12, color: theme.tabInactive }}>
            {sentLineOf(report) + " · " + ageText(report.createdAt) + (report.appVersion ? " · " + report.appVersion : "")}
          </div>
          {sections.map(([title, value]) =>
            value ? (
              <section key={title} style={{ marginTop: 12 }}>
                <h4 style={{ margin: "0 0 4px", fontSize: 13 }}>{title}</h4>
                <div style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}><TextInPieces text={value} /></div>
              </section>
            ) : null,
          )}
        </article>
      ) : null}
      <section className="report-comments" style={{ marginTop: 16 }}>
        <h4 style={{ margin: "0 0 6px" }}>{"Comments" + (comments && comments.length > 0 ? ` (${visible})` : "")}</h4>
        {commentsError ? <ErrorBox text={commentsError} /> : null}
        {comments === null ? (
          <p style={{ color: theme.tabInactive }}>Loading…</p>
        ) : comments.length === 0 && !commentsError ? (
          <p className="report-no-comments" style={{ color: theme.tabInactive }}>
            {"No comments yet. " + (signedInEmail ? "Add anything that might help." : "Sign in to join the conversation.")}
          </p>
        ) : (
          <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
            {threads.flatMap(({ top, replies }) => [commentItem(top, top.id, false), ...replies.map((r) => commentItem(r, top.id, true))])}
          </ul>
        )}
        {signedInEmail ? (
          <div className="report-composer" style={{ marginTop: 10 }}>
            {composer.mode !== "new" ? (
              <div style={{ display: "flex", justifyContent: "space-between", fontSize: 12, marginBottom: 4 }}>
                <span>{composer.mode === "edit" ? "Editing your comment" : "Replying to this thread"}</span>
                <button type="button" style={link} onClick={() => { setComposer({ mode: "new" }); setText(""); }}>
                  Cancel
                </button>
              </div>
            ) : null}
            <textarea
              className="report-composer-text" rows={3} maxLength={COMMENT_LIMIT} value={text} style={field}
              placeholder={composer.mode === "edit" ? "" : composer.mode === "reply" ? "Write a reply…" : "Add a comment…"}
              onChange={(e) => setText(e.target.value.slice(0, COMMENT_LIMIT))}
            />
            {actionError ? <ErrorBox text={actionError} /> : null}
            <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 6 }}>
              <button
                type="button" className="report-composer-post" disabled={busy || text.trim() === ""} onClick={() => void post()}
                style={{ background: theme.accent, color: "white", border: "none", borderRadius: theme.radiusSm, padding: "6px 14px", opacity: busy || text.trim() === "" ? 0.5 : 1 }}
              >
                {buttonText}
              </button>
            </div>
          </div>
        ) : (
          <p style={{ fontSize: 12, color: theme.tabInactive }}>Sign in to your Google account to comment.</p>
        )}
      </section>
      {confirming ? <DeleteConfirm theme={theme} comment={confirming} onCancel={() => setConfirming(null)} onDelete={() => void remove(confirming)} /> : null}
    </div>
  );
}

// Top-level comments, each with its replies; a reply whose parent is missing stands on its own.
export function threadsOf(comments: readonly ReportComment[]): { top: ReportComment; replies: ReportComment[] }[] {
  const tops = comments.filter((c) => c.parentId === null || c.parentId === undefined || !comments.some((p) => p.id === c.parentId));
  return tops.map((top) => ({ top, replies: comments.filter((c) => c !== top && c.parentId === top.id) }));
}

export function quoteForDelete(body: string): string {
  return "“" + (body.length > 90 ? body.slice(0, 90) + "…" : body) + "”";
}

function DeleteConfirm({ theme, comment, onCancel, onDelete }: { theme: ReportTheme; comment: ReportComment; onCancel(): void; onDelete(): void }) {
  const dialog = useDialogFocus({ onClose: onCancel });
  return (
    <div
      className="report-delete-confirm"
      onClick={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget) onCancel();
      }}
      style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", display: "flex", alignItems: "center", justifyContent: "center", zIndex: 10001 }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Delete your comment?" style={{ background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, padding: 18, width: 340, maxWidth: "90%" }}>
        <h4 style={{ margin: "0 0 8px" }}>Delete your comment?</h4>
        <p style={{ margin: "0 0 6px", fontStyle: "italic" }}>{quoteForDelete(comment.body)}</p>
        <p style={{ margin: "0 0 12px", fontSize: 12, color: theme.tabInactive }}>This can't be undone. Any replies to it stay.</p>
        <div style={{ display: "flex", gap: 8, justifyContent: "flex-end" }}>
          <button type="button" data-autofocus onClick={onCancel}>
            Cancel
          </button>
          <button type="button" onClick={onDelete} style={{ background: "#e74c3c", color: "white", border: "none", borderRadius: 6, padding: "4px 12px" }}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
