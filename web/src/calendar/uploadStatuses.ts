// The Floor Plan / Matterport answers of each listed event, kept under `cached_upload_statuses`.
import { readLocalObject } from "../shared/localStore";
import { postUploadStatus, queryUploadStatuses } from "../shared/notifyService";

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
export function applyUploadStatus(map: UploadStatusMap, eventId: string, a: UploadAnswers): UploadStatusMap {
  const next = { ...map };
  if ((a.floorPlan ?? null) === null && (a.matterport ?? null) === null) delete next[eventId];
  else next[eventId] = { floorPlan: a.floorPlan ?? null, matterport: a.matterport ?? null };
  return next;
}

function tracked(events: unknown[]): string[] {
  const ids: string[] = [];
  for (const e of events) {
    const ev = e as { id?: unknown; tags?: unknown };
    const tags = Array.isArray(ev.tags) ? ev.tags.map(String) : [];
    if (typeof ev.id === "string" && (tags.includes("Floor Plan") || tags.includes("Matterport"))) ids.push(ev.id);
  }
  return ids;
}

export interface UploadStatusHooks {
  email(): string | null;
  update(f: (m: UploadStatusMap) => UploadStatusMap): void;
}

// Queries after a listing; an answer older than the latest query or change is dropped and a failure
// keeps the cached copy.
export function createUploadStatusService(h: UploadStatusHooks) {
  let generation = 0;
  return {
    async refreshFor(events: unknown[]): Promise<void> {
      const ids = tracked(events);
      const email = h.email();
      if (ids.length === 0 || !email) return;
      const mine = ++generation;
      try {
        const answers = await queryUploadStatuses(email, ids);
        if (mine !== generation) return;
        h.update((m) => {
          let next = m;
          for (const [id, a] of Object.entries(answers)) next = applyUploadStatus(next, id, a as UploadAnswers);
          return next;
        });
      } catch {
        // the cached statuses stay
      }
    },
    applyLive(eventId: string, a: UploadAnswers): void {
      generation++;
      h.update((m) => applyUploadStatus(m, eventId, a));
    },
    async saveUploadStatus(eventId: string, a: UploadAnswers): Promise<void> {
      const email = h.email();
      if (!email) throw new Error("Not signed in");
      await postUploadStatus(email, eventId, a);
      generation++;
      h.update((m) => applyUploadStatus(m, eventId, a));
    },
  };
}
