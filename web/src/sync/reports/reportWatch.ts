// The report-watch socket: one per page, open while some view watches a report, telling it when
// that report changes. It sends no auth; the service only pushes changes of the watched report.
import { liveSocketUrl } from "../../shared/notifyService";
import { parseOutsideJson } from "../../shared/markRuns";

export const WATCH_RECONNECT_MS = 4_000;

type ChangeListener = (change: string) => void;

let ws: WebSocket | null = null;
let reconnect: ReturnType<typeof setTimeout> | null = null;
let watched: string | null = null;
const listeners = new Set<ChangeListener>();

function send(m: unknown): void {
  if (ws && ws.readyState === WebSocket.OPEN) {
    try {
      ws.send(JSON.stringify(m));
    } catch {
      // the next open sends the watch again
    }
  }
}

function callAll(change: string): void {
  for (const l of [...listeners]) {
    try {
      l(change);
    } catch (e) {
      console.error("Report watch listener failed:", e);
    }
  }
}

function connect(): void {
  let s: WebSocket;
  try {
    s = new WebSocket(liveSocketUrl());
  } catch {
    // nothing more until the next watch
    return;
  }
  ws = s;
  s.onopen = () => {
    if (watched) send({ type: "watch_report", ref: watched });
    // the view refetches whatever it missed while the socket was down
    callAll("report");
  };
  s.onmessage = (ev: MessageEvent) => {
    let m: unknown;
    try {
      m = parseOutsideJson(String(ev.data));
    } catch {
      return;
    }
    if (m === null || typeof m !== "object") return;
    const msg = m as { type?: unknown; ref?: unknown; change?: unknown };
    if (msg.type !== "report_changed") return;
    if (watched && typeof msg.ref === "string" && msg.ref !== "" && msg.ref !== watched) return;
    callAll(String(msg.change ?? ""));
  };
  s.onerror = () => s.close();
  s.onclose = () => {
    if (ws === s) ws = null;
    if (listeners.size > 0 && reconnect === null) {
      reconnect = setTimeout(() => {
        reconnect = null;
        if (listeners.size > 0 && ws === null) connect();
      }, WATCH_RECONNECT_MS);
    }
  };
}

function closeSocket(): void {
  if (reconnect !== null) clearTimeout(reconnect);
  reconnect = null;
  const s = ws;
  ws = null;
  watched = null;
  if (s) {
    s.onclose = null;
    s.onerror = null;
    s.onmessage = null;
    s.onopen = null;
    try {
      s.close();
    } catch {
      // already closing
    }
  }
}

// Watches `ref` (one report at a time) until the returned function is called.
export function watchReport(ref: string, listener: ChangeListener): () => void {
  if (watched && watched !== ref) send({ type: "unwatch_report", ref: watched });
  watched = ref;
  listeners.add(listener);
  const state = ws?.readyState;
  if (ws === null || (state !== WebSocket.OPEN && state !== WebSocket.CONNECTING)) connect();
  else if (state === WebSocket.OPEN) send({ type: "watch_report", ref });
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    listeners.delete(listener);
    if (listeners.size === 0) {
      if (watched) send({ type: "unwatch_report", ref: watched });
      closeSocket();
    }
  };
}
