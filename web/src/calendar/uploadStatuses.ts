// The Floor Plan / Matterport answers of each listed event, kept at the notification service and
// cached under `cached_upload_statuses`.
import { readLocalObject } from "../shared/localStore";
import { notifyRequest, readAnswer } from "../shared/notifyService";

export interface UploadAnswers {
  floorPlan: unknown;
  matterport: unknown;
}
export type UploadStatusMap = Record<string, UploadAnswers>;

export const UPLOAD_STATUS_KEY = "cached_upload_statuses";

export function readCachedUploadStatuses(): UploadStatusMap {
  return (readLocalObject(UPLOAD_STATUS_KEY) ?? {}) as UploadStatusMap;
}

// An entry whose two answers are both empty is removed.
export function applyUploadStatus(map: UploadStatusMap, eventId: string, a: Partial<UploadAnswers>): UploadStatusMap {
  const next = { ...map };
  if ((a.floorPlan ?? null) === null && (a.matterport ?? null) === null) delete next[eventId];
  else next[eventId] = { floorPlan: a.floorPlan ?? null, matterport: a.matterport ?? null };
  return next;
}

// The events the questions are asked for: those tagged Floor Plan or Matterport.
export function trackedEventIds(events: unknown[]): string[] {
  const ids: string[] = [];
  for (const e of events) {
    const ev = e as { id?: unknown; tags?: unknown };
    const tags = Array.isArray(ev?.tags) ? ev.tags.map(String) : [];
    if (typeof ev?.id === "string" && (tags.includes("Floor Plan") || tags.includes("Matterport"))) ids.push(ev.id);
  }
  return ids;
}

function mapFrom(answer: unknown): UploadStatusMap {
  const out: UploadStatusMap = {};
  if (answer === null || typeof answer !== "object" || Array.isArray(answer)) return out;
  for (const [id, v] of Object.entries(answer as Record<string, unknown>)) {
    if (v === null || typeof v !== "object") continue;
    const a = v as Partial<UploadAnswers>;
    out[id] = { floorPlan: a.floorPlan ?? null, matterport: a.matterport ?? null };
  }
  return out;
}

export interface UploadStatusHooks {
  email(): string | null;
  update(f: (m: UploadStatusMap) => UploadStatusMap): void;
}

// Every query and change takes the next sequence number; a query answering after a later query or
// change is dropped, so a save is never undone by an older answer.
export function createUploadStatusService(h: UploadStatusHooks) {
  let answersSeq = 0;
  return {
    async refreshFor(events: unknown[]): Promise<void> {
      const email = h.email();
      const ids = trackedEventIds(events);
      if (!email || ids.length === 0) return;
      const mine = ++answersSeq;
      try {
        const r = await notifyRequest("GET", "/upload-status", { query: { user: email, eventIds: ids } });
        if (!r.ok) return;
        const answer = await readAnswer<unknown>(r);
        if (mine !== answersSeq) return;
        const next = mapFrom(answer);
        h.update(() => next);
      } catch (e) {
        console.warn("Failed to fetch upload answers (keeping cached copy):", e instanceof Error ? e.message : String(e));
      }
    },
    applyLive(eventId: string, a: Partial<UploadAnswers>): void {
      answersSeq++;
      h.update((m) => applyUploadStatus(m, eventId, a));
    },
    async saveUploadStatus(eventId: string, a: UploadAnswers): Promise<void> {
      const email = h.email();
      if (!email) throw new Error("Not signed in");
      answersSeq++;
      const r = await notifyRequest("POST", "/upload-status", {
        json: { calendarId: email, eventId, floorPlan: a.floorPlan ?? null, matterport: a.matterport ?? null },
      });
      if (!r.ok) throw new Error("Server responded " + r.status);
      h.update((m) => applyUploadStatus(m, eventId, a));
    },
  };
}
