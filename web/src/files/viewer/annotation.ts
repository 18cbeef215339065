// Marks drawn over a photo for the editors, held in the preview image's own pixels so they keep
// their place and thickness whatever size the view has.

export type Point = { x: number; y: number };
export type Stroke =
  | { kind: "freehand" | "pen"; points: Point[]; color: string }
  | { kind: "line"; id: string; a: Point; b: Point; color: string };
export type Handle = "a" | "b" | "mid";

export const LINE_PX = 3;
export const HANDLE_PX = 7;
export const HIT_PX = 14;
export const NEW_LINE_HALF_PX = 80;

// Cubic Bézier pieces through every point (straight for two points), as [from, c1, c2, to].
export function smoothSegments(points: readonly Point[]): [Point, Point, Point, Point][] {
  if (points.length < 2) return [];
  if (points.length === 2) return [[points[0], points[0], points[1], points[1]]];
  const out: [Point, Point, Point, Point][] = [];
  for (let n = 0; n < points.length - 1; n++) {
    const b = points[n];
    const c = points[n + 1];
    const a = n > 0 ? points[n - 1] : b;
    const d = n + 2 < points.length ? points[n + 2] : c;
    out.push([b, { x: b.x + (c.x - a.x) / 6, y: b.y + (c.y - a.y) / 6 }, { x: c.x - (d.x - b.x) / 6, y: c.y - (d.y - b.y) / 6 }, c]);
  }
  return out;
}

const dist = (p: Point, q: Point) => Math.hypot(p.x - q.x, p.y - q.y);
export const midpoint = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

// The handle under the pointer: lines from the newest, each end point 2, then 1, then the middle.
export function hitHandle(strokes: readonly Stroke[], p: Point, scale: number): { id: string; handle: Handle } | null {
  const reach = HIT_PX / scale;
  for (let n = strokes.length - 1; n >= 0; n--) {
    const s = strokes[n];
    if (s.kind !== "line") continue;
    if (dist(p, s.b) <= reach) return { id: s.id, handle: "b" };
    if (dist(p, s.a) <= reach) return { id: s.id, handle: "a" };
    if (dist(p, midpoint(s.a, s.b)) <= reach) return { id: s.id, handle: "mid" };
  }
  return null;
}

// A dragged handle: an end point follows the pointer, the middle carries the whole line.
export function dragHandle(line: Extract<Stroke, { kind: "line" }>, handle: Handle, p: Point, from: Point): Extract<Stroke, { kind: "line" }> {
  if (handle === "a") return { ...line, a: p };
  if (handle === "b") return { ...line, b: p };
  const dx = p.x - from.x;
  const dy = p.y - from.y;
  return { ...line, a: { x: line.a.x + dx, y: line.a.y + dy }, b: { x: line.b.x + dx, y: line.b.y + dy } };
}

export function newLine(p: Point, scale: number, color: string, nowMs = Date.now()): Extract<Stroke, { kind: "line" }> {
  const half = NEW_LINE_HALF_PX / scale;
  return { kind: "line", id: "l" + nowMs, a: { x: p.x - half, y: p.y }, b: { x: p.x + half, y: p.y }, color };
}

// Draws the strokes on a context whose units are image pixels; handles only on screen.
export function drawStrokes(ctx: CanvasRenderingContext2D, strokes: readonly Stroke[], scale: number, opts: { handles: boolean; selected: string | null }) {
  ctx.lineWidth = LINE_PX / scale;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of strokes) {
    ctx.strokeStyle = s.color;
    ctx.beginPath();
    if (s.kind === "line") {
      ctx.moveTo(s.a.x, s.a.y);
      ctx.lineTo(s.b.x, s.b.y);
    } else {
      const segs = smoothSegments(s.points);
      if (segs.length === 0 && s.points.length === 1) {
        ctx.moveTo(s.points[0].x, s.points[0].y);
        ctx.lineTo(s.points[0].x, s.points[0].y);
      }
      if (segs.length) ctx.moveTo(segs[0][0].x, segs[0][0].y);
      for (const [, c1, c2, to] of segs) ctx.bezierCurveTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    }
    ctx.stroke();
  }
  if (!opts.handles) return;
  for (const s of strokes) {
    if (s.kind !== "line") continue;
    const fill = s.id === opts.selected ? "rgba(255,255,255,0.9)" : "rgba(255,255,255,0.55)";
    const r = HANDLE_PX / scale;
    ctx.fillStyle = fill;
    ctx.strokeStyle = s.color;
    ctx.lineWidth = 1.5 / scale;
    for (const p of [s.a, s.b]) {
      ctx.beginPath();
      ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
    }
    const m = midpoint(s.a, s.b);
    const side = HIT_PX / scale;
    ctx.fillRect(m.x - side / 2, m.y - side / 2, side, side);
    ctx.strokeRect(m.x - side / 2, m.y - side / 2, side, side);
  }
}

// The marked-up copy's path: beside the file, its name up to the last "." and "_annotated.jpg".
export function annotatedPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const sep = cut >= 0 ? path[cut] : "/";
  const dir = cut >= 0 ? path.slice(0, cut) : "";
  const name = path.slice(cut + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return (cut >= 0 ? dir + sep : "") + stem + "_annotated.jpg";
}

export const penHint = (n: number) =>
  n === 0 ? "Click to place anchor points" : `${n} point${n === 1 ? "" : "s"} — click to add more, press Finish Path to commit`;

// mm:ss.t
export function formatTime(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const tenths = Math.floor(s * 10 + 1e-6);
  const m = Math.floor(tenths / 600);
  const rest = tenths - m * 600;
  return `${String(m).padStart(2, "0")}:${String(Math.floor(rest / 10)).padStart(2, "0")}.${rest % 10}`;
}

// Which exposure of a bracket opens first.
export function defaultExposureIndex(exposures: readonly string[], primary: string, choice: string): number {
  if (exposures.length === 0) return 0;
  if (choice === "dark") return 0;
  if (choice === "bright") return exposures.length - 1;
  return Math.max(0, exposures.indexOf(primary));
}

// Filmstrip geometry: rail height, tile size and the scroll that centres the current tile.
export function railGeometry(windowHeight: number, railWidth: number) {
  const height = Math.round(Math.min(132, Math.max(52, windowHeight * 0.15)));
  const tileH = Math.max(34, height - 16);
  const tileW = Math.round(Math.max(38, Math.min(1.5 * tileH, Math.max(120, railWidth) / 2.6)));
  return { height, tileH, tileW, step: tileW + 6 };
}

export function railScroll(index: number, count: number, step: number, tileW: number, railWidth: number): number {
  return Math.max(0, Math.min(index * step - (railWidth - tileW) / 2, count * step - railWidth));
}
