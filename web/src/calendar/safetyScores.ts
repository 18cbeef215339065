// The neighbourhood tier of each shoot that still owes notes, looked up one at a time and kept
// in local storage. An entry is keyed by the event and its address, so a moved shoot is asked again.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../shared/bridge";
import { photogFlags } from "../shared/eventDescription";
import { readLocalObject, writeLocal } from "../shared/localStore";

export const SAFETY_CACHE_KEY = "safety_scores_cache";
export const SAFETY_SPACING_MS = 350;

export type SafetyScore = "green" | "yellow" | "red" | "unknown" | "loading" | "error";
export type SafetyScores = Record<string, SafetyScore>;

const SCORES = new Set<string>(["green", "yellow", "red", "unknown", "loading", "error"]);

export interface SafetyEvent {
  id: string;
  location?: string | null;
  description?: string | null;
}

export function normalizeLocation(location: string | null | undefined): string {
  return (location ?? "").trim().replace(/\s+/g, " ").toLowerCase();
}

export function safetyKey(ev: SafetyEvent): string {
  return ev.id + "\n" + normalizeLocation(ev.location);
}

export function readSafetyScores(): SafetyScores {
  const o = readLocalObject(SAFETY_CACHE_KEY) ?? {};
  const out: SafetyScores = {};
  for (const [k, v] of Object.entries(o)) if (typeof v === "string" && SCORES.has(v)) out[k] = v as SafetyScore;
  return out;
}

/** The shoots a pass asks about: a photographer section without its notes, and an address. */
export function needsLookup(ev: SafetyEvent, scores: SafetyScores): boolean {
  const notes = photogFlags(ev.description ?? "");
  if (!notes.hasPhotogSection || notes.hasNotes || !ev.location?.trim()) return false;
  const s = scores[safetyKey(ev)];
  return s === undefined || s === "error";
}

export interface PassHooks {
  lookup(address: string): Promise<{ tier: string }>;
  wait(ms: number): Promise<void>;
  // false once a newer pass has started
  current(): boolean;
  get(): SafetyScores;
  set(next: SafetyScores): void;
}

/** One pass over the list: one lookup at a time, 350 ms between an answer and the next ask. */
export async function runSafetyPass(events: readonly SafetyEvent[], h: PassHooks): Promise<void> {
  const cleared: SafetyScores = {};
  for (const [k, v] of Object.entries(h.get())) if (v !== "loading") cleared[k] = v;
  h.set(cleared);
  for (const ev of events) {
    if (!h.current()) return;
    if (!needsLookup(ev, h.get())) continue;
    const key = safetyKey(ev);
    const location = ev.location ?? "";
    h.set({ ...h.get(), [key]: "loading" });
    let score: SafetyScore;
    try {
      const answer = await h.lookup(location);
      score = SCORES.has(answer?.tier) ? (answer.tier as SafetyScore) : "unknown";
    } catch (e) {
      console.warn("Safety API dropped request for " + location + ":", e);
      score = "error";
    }
    // a dropped pass's answer is not kept; the next pass clears its "loading"
    if (!h.current()) return;
    h.set({ ...h.get(), [key]: score });
    await h.wait(SAFETY_SPACING_MS);
  }
}

export function useSafetyScores(events: readonly SafetyEvent[], offline: boolean, loading: boolean): SafetyScores {
  const [scores, setScores] = useState<SafetyScores>(readSafetyScores);
  const ref = useRef(scores);
  const passRef = useRef(0);
  useEffect(() => {
    if (offline || loading) return;
    const mine = ++passRef.current;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    void runSafetyPass(events, {
      lookup: (address) => invoke<{ tier: string }>("calculate_safety_tier", { address }),
      wait: (ms) => new Promise((r) => { const t = setTimeout(() => { timers.delete(t); r(); }, ms); timers.add(t); }),
      current: () => passRef.current === mine,
      get: () => ref.current,
      set: (next) => {
        ref.current = next;
        writeLocal(SAFETY_CACHE_KEY, JSON.stringify(next));
        setScores(next);
      },
    });
    return () => {
      if (passRef.current === mine) passRef.current++;
      for (const t of timers) clearTimeout(t);
    };
  }, [events, offline, loading]);
  return scores;
}
