// The reports client: a new report with its log and attachments, the public list, one report, its
// comments and the comment actions. Every call goes to the notification service.
import { NotifyError, notifyRequest, type Query } from "../../shared/notifyService";
import { readLocal } from "../../shared/localStore";
import type { Diagnostics } from "./diagnostics";
import { parseOutsideJson } from "../../shared/markRuns";

export type ReportKind = "bug" | "feature" | "improvement" | "major";
export type Severity = "low" | "medium" | "high" | "critical";

export interface ReportSummary {
  ref: string;
  kind: string;
  severity?: string | null;
  status: string;
  mine?: boolean;
  author?: string;
  componentName?: string | null;
  componentColor?: string | null;
  title: string;
  createdAt: number;
}

export interface ReportDetail extends ReportSummary {
  body?: string;
  steps?: string;
  expected?: string;
  actual?: string;
  appVersion?: string;
}

export interface ReportComment {
  id: string | number;
  parentId: string | number | null;
  authorName: string;
  isDeveloper: boolean;
  createdAt: number;
  editedAt?: number | null;
  editedByDeveloper?: boolean;
  deleted?: boolean;
  deletedBy?: string | null;
  body: string;
  canEdit?: boolean;
  canDelete?: boolean;
}

const statusText = (status: number) => `Server returned ${status}`;
const piece = (v: string | number) => encodeURIComponent(String(v));

// The answer as JSON; an empty or unreadable body counts as an empty object.
async function jsonOf(r: Response): Promise<Record<string, unknown>> {
  try {
    const v = parseOutsideJson(await r.text());
    return v !== null && typeof v === "object" ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function refusal(r: Response, answer: Record<string, unknown>): NotifyError {
  const e = answer.error;
  return new NotifyError(r.status, typeof e === "string" && e !== "" ? e : statusText(r.status), answer);
}

// POSTs `body` as JSON under the service's address; a refusal throws its `error` or the status.
export async function postJson<T = Record<string, unknown>>(path: string, body: unknown, query?: Query, signal?: AbortSignal): Promise<T> {
  const r = await notifyRequest("POST", path, { json: body, query, signal });
  const answer = await jsonOf(r);
  if (!r.ok) throw refusal(r, answer);
  return answer as T;
}

async function postRaw(path: string, query: Query, body: BodyInit, contentType: string): Promise<void> {
  const r = await notifyRequest("POST", path, { query, body, contentType });
  if (!r.ok) throw refusal(r, await jsonOf(r));
}

const reasonOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface NewReport {
  kind: "bug" | "feature";
  title: string;
  body: string;
  steps?: string;
  expected?: string;
  actual?: string;
  severity?: Severity;
  contactEmail?: string;
  diagnostics: Diagnostics | null;
  log: string;
  attachments: readonly File[];
}

export interface SubmitResult {
  id: string;
  ref: string;
  warnings: string[];
}

function reporterName(): string | null {
  const name = [readLocal("user_first_name"), readLocal("user_last_name")].filter((v) => v).join(" ");
  return name === "" ? null : name;
}

// Sends the report, then its log and attachments; only the report itself can fail the whole.
// `signal` ends the sending of the report itself (a bound, or the window closed).
export async function submitReport(r: NewReport, signal?: AbortSignal): Promise<SubmitResult> {
  const created = await postJson<{ id?: unknown; ref?: unknown; uploadToken?: unknown }>("/reports", {
    kind: r.kind,
    title: r.title,
    body: r.body,
    steps: r.steps,
    expected: r.expected,
    actual: r.actual,
    severity: r.severity,
    reporterEmail: r.diagnostics?.signedInAs ?? undefined,
    reporterName: reporterName(),
    contactEmail: r.contactEmail,
    machineId: r.diagnostics?.machineId,
    diagnostics: r.diagnostics ?? undefined,
  }, undefined, signal);
  const id = String(created.id ?? "");
  const ref = String(created.ref ?? "");
  const token = typeof created.uploadToken === "string" ? created.uploadToken : String(created.uploadToken ?? "");
  const warnings: string[] = [];
  if (r.log !== "") {
    try {
      await postRaw(`/reports/${piece(id)}/log`, { token }, r.log, "text/plain; charset=utf-8");
    } catch (e) {
      warnings.push(`The diagnostic log could not be uploaded (${reasonOf(e)}).`);
    }
  }
  for (const file of r.attachments) {
    const type = file.type || "application/octet-stream";
    try {
      await postRaw(`/reports/${piece(id)}/attachment`, { token, name: file.name, type }, file, type);
    } catch (e) {
      warnings.push(`"${file.name}" could not be uploaded (${reasonOf(e)}).`);
    }
  }
  return { id, ref, warnings };
}

export interface ReportFilters {
  user?: string | null;
  by?: string;
  status?: string;
  kind?: string;
  severity?: string;
  sort?: string;
  q?: string;
  limit?: number;
}

async function getOk(path: string, query: Query, notFound?: string): Promise<Record<string, unknown>> {
  const r = await notifyRequest("GET", path, { query });
  if (r.status === 404 && notFound) throw new NotifyError(404, notFound);
  if (!r.ok) throw new NotifyError(r.status, statusText(r.status));
  return jsonOf(r);
}

export async function listPublicReports(f: ReportFilters): Promise<{ reports: ReportSummary[]; total: number }> {
  const query: Query = {};
  for (const [k, v] of Object.entries(f)) if (v !== undefined && v !== null && v !== "") query[k] = String(v);
  const a = await getOk("/reports/public", query);
  const reports = Array.isArray(a.reports) ? (a.reports as ReportSummary[]) : [];
  return { reports, total: typeof a.total === "number" ? a.total : reports.length };
}

export const REPORT_GONE_TEXT = "That report is no longer available.";

export async function getPublicReport(ref: string, email?: string | null): Promise<ReportDetail> {
  return (await getOk(`/reports/public/${piece(ref)}`, { user: email || undefined }, REPORT_GONE_TEXT)) as unknown as ReportDetail;
}

export async function getReportComments(ref: string, email?: string | null): Promise<ReportComment[]> {
  const a = await getOk(`/reports/public/${piece(ref)}/comments`, { user: email || undefined });
  return Array.isArray(a.comments) ? (a.comments as ReportComment[]) : [];
}

export const postReportAction = postJson;

export function addReportComment(ref: string, email: string, text: string, parentId?: string | number | null): Promise<unknown> {
  return postReportAction(`/reports/public/${piece(ref)}/comments`, { user: email, body: text, parentId: parentId ?? null });
}

export function editReportComment(ref: string, email: string, commentId: string | number, text: string): Promise<unknown> {
  return postReportAction(`/reports/public/${piece(ref)}/comments/${piece(commentId)}/edit`, { user: email, body: text });
}

export function deleteReportComment(ref: string, email: string, commentId: string | number): Promise<unknown> {
  return postReportAction(`/reports/public/${piece(ref)}/comments/${piece(commentId)}/delete`, { user: email });
}

// The browser's own words for a request that never reached the service.
export function isNetworkFailure(text: string): boolean {
  return /failed to fetch|networkerror|load failed/i.test(text);
}
