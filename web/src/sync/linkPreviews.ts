// Link previews: one cache by link for the page's lifetime, and one request per link however many
// views show it. A request nobody waits for any more is cancelled and leaves nothing behind.
import { useEffect, useState } from "react";
import * as api from "./syncApi";

export interface LinkPreview {
  title?: string;
  description?: string;
  imageUrl?: string;
  siteName?: string;
}

// "empty": the service had nothing to show for the link.
export type PreviewEntry = LinkPreview | "empty";

export const MESSAGE_PREVIEW_DELAY_MS = 0;
export const COMPOSER_PREVIEW_DELAY_MS = 500;

const cache = new Map<string, PreviewEntry>();

interface Flight {
  controller: AbortController;
  waiting: number;
  done: Promise<PreviewEntry | null>;
}
const flights = new Map<string, Flight>();

export function resetLinkPreviewsForTests(): void {
  for (const f of flights.values()) f.controller.abort();
  flights.clear();
  cache.clear();
}

export function cachedPreview(url: string): PreviewEntry | undefined {
  return cache.get(url);
}

const filled = (v: unknown) => typeof v === "string" && v !== "";

function hasContent(a: unknown): a is LinkPreview {
  if (a === null || typeof a !== "object") return false;
  const p = a as LinkPreview;
  return filled(p.title) || filled(p.description) || filled(p.imageUrl);
}

function startFlight(url: string): Flight {
  const controller = new AbortController();
  const done = api.loadLinkPreview(url, controller.signal).then(
    (answer): PreviewEntry | null => {
      if (controller.signal.aborted) return null;
      const entry: PreviewEntry = hasContent(answer) ? answer : "empty";
      cache.set(url, entry);
      return entry;
    },
    (e: unknown): PreviewEntry | null => {
      if (controller.signal.aborted) return null;
      console.error("Failed to load link preview:", e);
      cache.set(url, "empty");
      return "empty";
    },
  );
  const flight: Flight = { controller, waiting: 0, done };
  void done.then(() => {
    if (flights.get(url) === flight) flights.delete(url);
  });
  flights.set(url, flight);
  return flight;
}

// The link's preview, now from the cache or later through `onDone`; the returned function gives up
// waiting (the request is cancelled when no one else waits for it).
export function requestPreview(url: string, onDone: (entry: PreviewEntry) => void): () => void {
  const hit = cache.get(url);
  if (hit) {
    onDone(hit);
    return () => {};
  }
  const flight = flights.get(url) ?? startFlight(url);
  flight.waiting++;
  let waiting = true;
  void flight.done.then((entry) => {
    if (waiting && entry) onDone(entry);
  });
  return () => {
    if (!waiting) return;
    waiting = false;
    flight.waiting--;
    if (flight.waiting === 0 && flights.get(url) === flight) {
      flights.delete(url);
      flight.controller.abort();
    }
  };
}

// The preview of `url` for a view: null while unknown. A composer waits `delayMs` after the last
// change of its link before asking.
export function useLinkPreview(url: string | null, delayMs: number): PreviewEntry | null {
  const [got, setGot] = useState<{ url: string; entry: PreviewEntry } | null>(null);
  useEffect(() => {
    if (!url || cache.has(url)) return;
    let release = () => {};
    const ask = () => {
      release = requestPreview(url, (entry) => setGot({ url, entry }));
    };
    if (delayMs <= 0) {
      ask();
      return () => release();
    }
    const timer = setTimeout(ask, delayMs);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, [url, delayMs]);
  if (!url) return null;
  return cache.get(url) ?? (got?.url === url ? got.entry : null);
}

// The name shown for the preview's site: the service's, else the link's host.
export function siteNameOf(p: LinkPreview, url: string): string {
  if (filled(p.siteName)) return p.siteName!;
  try {
    return new URL(url).hostname.replace(/^www\./, "");
  } catch {
    return "";
  }
}
