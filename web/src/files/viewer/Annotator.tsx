// The viewer's annotation canvas: marks drawn over a photo, saved as a marked-up copy beside it.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { readLocal, writeLocal } from "../../shared/localStore";
import type { AppTheme } from "../../shared/theme";
import { alertUser } from "../shared/platform";
import { annotatedPath, dragHandle, drawStrokes, hitHandle, newLine, penHint, type Handle, type Point, type Stroke } from "./annotation";
import { annotator, drawBox, drawCanvas, drawCentre, drawImage, drawPicture, toolBar, toolButton, toolHint } from "./viewerStyles";

const DRAW_COLOR_KEY = "sorter_draw_color";

type Tool = "freehand" | "pen" | "line";

async function dataUrlToBitmap(url: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.src = url;
  await img.decode();
  return img;
}

// The written copy never goes through a link placed at its name: the bytes land in a new file
// made exclusively beside it, whatever stands at the name is removed (a link itself, not what it
// points at) and the new file takes the name without replacing anything that appeared meanwhile.
export async function writeBesideSafely(target: string, bytes: Uint8Array): Promise<void> {
  const tmp = `${target}.${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}.tmp`;
  await invoke("plugin:fs|write_file", { path: tmp, data: Array.from(bytes), options: { createNew: true } });
  try {
    await invoke("plugin:fs|remove", { path: target }).catch((e) => {
      if (!/os error 2\b|No such file/i.test(errorText(e))) throw e;
    });
    await invoke("plugin:fs|rename", { oldPath: tmp, newPath: target });
  } catch (e) {
    await invoke("plugin:fs|remove", { path: tmp }).catch(() => undefined);
    throw e;
  }
}

export default function Annotator(p: { theme: AppTheme; file: string; onDone(written: string | null): void }) {
  const [url, setUrl] = useState<string | null>(null);
  const [img, setImg] = useState<HTMLImageElement | null>(null);
  const [tool, setTool] = useState<Tool>("freehand");
  const [color, setColor] = useState(() => readLocal(DRAW_COLOR_KEY) ?? "#ff0000");
  const [strokes, setStrokes] = useState<Stroke[]>([]);
  const [undo, setUndo] = useState<Stroke[][]>([]);
  const [pen, setPen] = useState<Point[]>([]);
  const [hover, setHover] = useState<Point | null>(null);
  const [drawing, setDrawing] = useState<Point[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [box, setBox] = useState({ w: 0, h: 0 });
  const drag = useRef<{ id: string; handle: Handle; from: Point } | null>(null);
  // the stroke being drawn, kept outside render so moves that arrive between renders all count
  const stroke = useRef<Point[] | null>(null);
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    let live = true;
    invoke<string>("get_image_preview", { path: p.file, highRes: true })
      .then(async (u) => {
        const i = await dataUrlToBitmap(u);
        if (live) {
          setUrl(u);
          setImg(i);
        }
      })
      .catch((e) => console.error("Thumbnail error:", e));
    return () => {
      live = false;
    };
  }, [p.file]);
  useEffect(() => {
    const el = wrap.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setBox({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => writeLocal(DRAW_COLOR_KEY, color), [color]);

  const iw = img?.naturalWidth ?? 1;
  const ih = img?.naturalHeight ?? 1;
  const fit = img && box.w && box.h ? Math.min(box.w / iw, box.h / ih) : 0;
  const scale = fit || 1;

  const live: Stroke[] = [...strokes];
  if (drawing) live.push({ kind: "freehand", points: drawing, color });
  if (pen.length) live.push({ kind: "pen", points: hover ? [...pen, hover] : pen, color });

  useEffect(() => {
    const c = canvas.current;
    if (!c || !img || !fit) return;
    c.width = Math.round(iw * fit);
    c.height = Math.round(ih * fit);
    const ctx = c.getContext("2d")!;
    ctx.setTransform(fit, 0, 0, fit, 0, 0);
    ctx.clearRect(0, 0, iw, ih);
    drawStrokes(ctx, live, fit, { handles: true, selected });
  });

  const at = (e: ReactPointerEvent): Point => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: (e.clientX - r.left) / scale, y: (e.clientY - r.top) / scale };
  };
  const push = () => setUndo((u) => [...u, strokes]);
  const down = (e: ReactPointerEvent) => {
    const pt = at(e);
    if (tool === "freehand") {
      stroke.current = [pt];
      setDrawing(stroke.current);
    }
    else if (tool === "pen") setPen((ps) => [...ps, pt]);
    else {
      push();
      const hit = hitHandle(strokes, pt, scale);
      if (hit) {
        setSelected(hit.id);
        drag.current = { ...hit, from: pt };
      } else {
        const l = newLine(pt, scale, color);
        setStrokes((s) => [...s, l]);
        setSelected(l.id);
      }
    }
  };
  const move = (e: ReactPointerEvent) => {
    const pt = at(e);
    if (tool === "freehand" && stroke.current) {
      stroke.current = [...stroke.current, pt];
      setDrawing(stroke.current);
    }
    else if (tool === "pen") setHover(pt);
    else if (drag.current) {
      const d = drag.current;
      setStrokes((s) => s.map((x) => (x.kind === "line" && x.id === d.id ? dragHandle(x, d.handle, pt, d.from) : x)));
      d.from = pt;
    }
  };
  const up = () => {
    const points = stroke.current;
    if (tool === "freehand" && points) {
      stroke.current = null;
      push();
      setStrokes((s) => [...s, { kind: "freehand", points, color }]);
      setDrawing(null);
    }
    drag.current = null;
  };
  const finishPath = () => {
    push();
    setStrokes((s) => [...s, { kind: "pen", points: pen, color }]);
    setPen([]);
  };
  const doUndo = () => {
    if (pen.length) return setPen((ps) => ps.slice(0, -1));
    const last = undo[undo.length - 1];
    if (!last) return;
    setStrokes(last);
    setUndo((u) => u.slice(0, -1));
    setSelected(null);
  };
  const drawn = strokes.length > 0 || pen.length > 0;

  const save = async () => {
    setSaving(true);
    try {
      if (!img || !url) throw new Error("Image not loaded");
      const c = document.createElement("canvas");
      c.width = iw;
      c.height = ih;
      const ctx = c.getContext("2d")!;
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, iw, ih);
      ctx.drawImage(img, 0, 0);
      const all: Stroke[] = pen.length >= 2 ? [...strokes, { kind: "pen", points: pen, color }] : strokes;
      drawStrokes(ctx, all, scale, { handles: false, selected: null });
      const blob = await new Promise<Blob | null>((r) => c.toBlob(r, "image/jpeg", 0.95));
      if (!blob) throw new Error("toBlob failed");
      const target = annotatedPath(p.file);
      await writeBesideSafely(target, new Uint8Array(await blob.arrayBuffer()));
      p.onDone(target);
    } catch (e) {
      await alertUser("Save failed: " + errorText(e));
      setSaving(false);
    }
  };

  const b = (on = false) => toolButton(p.theme, on);
  const hint = tool === "freehand" ? "Click and drag to draw" : tool === "pen" ? penHint(pen.length) : "Click to place a line · Drag endpoints or center handle to adjust";
  return (
    <div data-annotator style={annotator}>
      <div style={toolBar}>
        {(["freehand", "pen", "line"] as Tool[]).map((t) => <button key={t} style={b(tool === t)} onClick={() => { setTool(t); setPen([]); setSelected(null); }}>{t === "freehand" ? "Free" : t === "pen" ? "Pen" : "Line"}</button>)}
        {tool === "pen" && pen.length > 1 && <button style={b()} onClick={finishPath}> Finish Path</button>}
        <input type="color" title="Stroke color" value={color} onChange={(e) => setColor(e.target.value)} />
        <button style={b()} disabled={undo.length === 0 && pen.length === 0} onClick={doUndo}>Undo</button>
        <button style={b()} disabled={!drawn} onClick={() => { setStrokes([]); setPen([]); setUndo([]); }}>Revert</button>
        <button style={b()} onClick={() => p.onDone(null)}>Cancel</button>
        <button style={b(true)} disabled={!img || saving || !drawn} onClick={() => void save()}>{saving ? "Saving…" : " Save"}</button>
        <span style={toolHint}>{hint}</span>
      </div>
      {/* Its size comes from the viewer alone, never from the picture: the picture is fitted into it. */}
      <div ref={wrap} data-annotation-box style={drawBox}>
        <div style={drawCentre}>
        {/* drawn once the box is measured, so it never shows at the picture's own size */}
        {!url || !fit ? <span>Loading image…</span> : (
          <div style={drawPicture(Math.round(iw * scale), Math.round(ih * scale))}>
            <img src={url} alt="" draggable={false} style={drawImage} />
            <canvas ref={canvas} data-annotation-canvas onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerLeave={up}
              style={drawCanvas} />
          </div>
        )}
        </div>
      </div>
    </div>
  );
}
