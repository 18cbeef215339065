// Unread replies to the user's own reports: the Settings badge, the report button's pill and the
// board's per-report pills. The live socket sets the e-mail and asks for refreshes.
import { notifyRequest } from "../../shared/notifyService";
import { postJson } from "./reportsClient";
import { parseOutsideJson } from "../../shared/markRuns";

type Listener = () => void;
const listeners = new Set<Listener>();

function countsOf(answer: unknown): { total: number; byRef: Record<string, number> } {
  const a = (answer ?? {}) as { total?: unknown; byRef?: unknown };
  const total = Number(a.total);
  const byRef = a.byRef !== null && typeof a.byRef === "object" && !Array.isArray(a.byRef) ? (a.byRef as Record<string, number>) : {};
  return { total: Number.isFinite(total) ? total : 0, byRef };
}

export const reportUnreadStore = {
  unreadCount: 0,
  byRef: {} as Record<string, number>,
  userEmail: null as string | null,

  subscribe(l: Listener): () => void {
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  },

  notify(): void {
    for (const l of [...listeners]) l();
  },

  setUnread(n: number): void {
    reportUnreadStore.unreadCount = n;
    reportUnreadStore.notify();
  },

  countFor(ref: string): number {
    const n = Number(reportUnreadStore.byRef[ref]);
    return Number.isFinite(n) && n > 0 ? n : 0;
  },

  apply(answer: unknown): void {
    const c = countsOf(answer);
    reportUnreadStore.unreadCount = c.total;
    reportUnreadStore.byRef = c.byRef;
    reportUnreadStore.notify();
  },

  async refresh(): Promise<void> {
    const user = reportUnreadStore.userEmail;
    if (!user) {
      const wasSet = reportUnreadStore.unreadCount !== 0 || Object.keys(reportUnreadStore.byRef).length > 0;
      reportUnreadStore.unreadCount = 0;
      reportUnreadStore.byRef = {};
      if (wasSet) reportUnreadStore.notify();
      return;
    }
    try {
      const r = await notifyRequest("GET", "/reports/unread", { query: { user } });
      if (!r.ok) return;
      reportUnreadStore.apply(parseOutsideJson(await r.text()));
    } catch {
      // the badge keeps what it showed
    }
  },

  // Lowers the count at once; the service's answer then corrects it.
  async markRead(ref: string): Promise<void> {
    const user = reportUnreadStore.userEmail;
    if (!user) return;
    const n = reportUnreadStore.countFor(ref);
    if (n > 0 || ref in reportUnreadStore.byRef) {
      const rest = { ...reportUnreadStore.byRef };
      delete rest[ref];
      reportUnreadStore.byRef = rest;
      reportUnreadStore.unreadCount = Math.max(0, reportUnreadStore.unreadCount - n);
      if (n > 0) reportUnreadStore.notify();
    }
    try {
      reportUnreadStore.apply(await postJson(`/reports/public/${encodeURIComponent(ref)}/read`, { user }));
    } catch {
      // the optimistic mark stays
    }
  },
};
