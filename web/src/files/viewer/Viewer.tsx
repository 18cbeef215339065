// The full-window viewer of the Files tab: one item with its neighbours in a filmstrip, exposures,
// zoom, the video player fed by the loopback stream with its trim bar, filing into rooms, and the
// annotation canvas that saves a marked-up copy beside the photo.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { errorText, invoke, videoStreamUrl } from "../../shared/bridge";
import { useDialogFocus } from "../../shared/dialogFocus";
import { readLocal, writeLocal } from "../../shared/localStore";
import type { AppTheme } from "../../shared/theme";
import {
  annotatedPath, defaultExposureIndex, dragHandle, drawStrokes, formatTime, hitHandle, newLine, penHint, railGeometry, railScroll,
  type Handle, type Point, type Stroke,
} from "./annotation";
import MediaPreview, { playsInView } from "../shared/MediaPreview";
import { alertUser } from "../shared/platform";
import { isReelLane, laneDisplayName, previewStamp, REEL_ACCENT, REEL_GROUP, targetsFor, UNSORTED, type AssetItem } from "../shared/sortedList";
import { viewerChips } from "./viewerFlow";

export interface ViewerProps {
  theme: AppTheme;
  item: AssetItem;
  // the list the arrows step through
  list: AssetItem[];
  videoPort: number | null;
  defaultExposure: string;
  busy: boolean;
  // a dialog or the reel picker opened from the viewer is up: the keys are its own
  dialogOpen: boolean;
  shootSelected: boolean;
  // for the chip bar: the Unsorted pane's media, the Sorted pane's shown list, the last Unsorted item shown
  unsorted: AssetItem[];
  shown: AssetItem[];
  lastUnsortedId: string | null;
  onShow(item: AssetItem): void;
  onClose(): void;
  onFile(room: string, item: AssetItem): void;
  onToggleNotes(): void;
  onRename?(item: AssetItem): void;
  onDelete?(item: AssetItem): void;
  // an annotation was written into this folder
  onWritten(folder: string): void;
  // a trimmed copy was written beside the clip
  onTrimmed(): void;
}

const DRAW_COLOR_KEY = "sorter_draw_color";

export default function Viewer(props: ViewerProps) {
  const { theme, item, list, videoPort } = props;
  const [exposure, setExposure] = useState(0);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [strip, setStrip] = useState(true);
  const [annotating, setAnnotating] = useState(false);
  // the annotated copy just written, said for a moment
  const [savedAs, setSavedAs] = useState<string | null>(null);
  useEffect(() => {
    if (savedAs === null) return;
    const id = setTimeout(() => setSavedAs(null), 3000);
    return () => clearTimeout(id);
  }, [savedAs]);
  const [copied, setCopied] = useState(false);
  const [trim, setTrim] = useState({ open: false, inT: 0, outT: 0, running: false });
  const [video, setVideo] = useState({ playing: false, time: 0, duration: 0, hover: false });
  const videoEl = useRef<HTMLVideoElement>(null);
  const panFrom = useRef<{ x: number; y: number; px: number; py: number } | null>(null);

  const index = list.findIndex((i) => i.id === item.id);
  const isVideo = item.asset_type === "Video";
  const isBracket = item.asset_type === "Bracket";
  const file = isBracket ? (item.all_exposures[exposure] ?? item.primary_path) : item.primary_path;

  // A new item: its first exposure by the default, zoom and trim reset, annotation ended.
  useEffect(() => {
    setExposure(item.asset_type === "Bracket" ? defaultExposureIndex(item.all_exposures, item.primary_path, props.defaultExposure) : 0);
    setTrim({ open: false, inT: 0, outT: 0, running: false });
    setVideo((v) => ({ ...v, time: 0, duration: 0, playing: false }));
    setAnnotating(false);
    // the default is read when the item opens
  }, [item.id]);
  useEffect(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
  }, [item.id, exposure]);
  // Some exposures of the shown bracket were deleted: what is left shows from its first.
  const exposuresKey = item.all_exposures.join("\n");
  const lastExposures = useRef({ id: item.id, key: exposuresKey });
  useEffect(() => {
    const last = lastExposures.current;
    if (last.id === item.id && last.key !== exposuresKey) setExposure(0);
    lastExposures.current = { id: item.id, key: exposuresKey };
  }, [item.id, exposuresKey]);

  const step = useCallback(
    (by: number) => {
      if (list.length <= 1 || props.busy || props.dialogOpen || annotating) return;
      const at = index < 0 ? 0 : (index + by + list.length) % list.length;
      props.onShow(list[at]);
    },
    [list, index, props, annotating],
  );

  const togglePlay = useCallback(() => {
    const v = videoEl.current;
    if (!v) return;
    if (v.paused) void v.play().catch((e) => console.log("Auto-play pending interaction", e));
    else v.pause();
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.tagName === "SELECT" || t.isContentEditable)) return;
      if (annotating || props.busy || props.dialogOpen) return;
      const n = item.all_exposures.length;
      switch (e.key) {
        case "ArrowRight": step(1); break;
        case "ArrowLeft": step(-1); break;
        case "ArrowUp": if (isBracket && n > 1) setExposure((x) => (x - 1 + n) % n); break;
        case "ArrowDown": if (isBracket && n > 1) setExposure((x) => (x + 1) % n); break;
        case "+": case "=": setZoom((z) => Math.min(5, z + 0.5)); break;
        case "-": case "_": setZoom((z) => { const next = Math.max(1, z - 0.5); if (next === 1) setPan({ x: 0, y: 0 }); return next; }); break;
        case " ": if (isVideo) { e.preventDefault(); togglePlay(); } break;
        case "Escape": props.onClose(); break;
        default: return;
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [annotating, props, item, isBracket, isVideo, step, togglePlay]);

  // Its own keys close it and page through; the hook keeps the focus in and gives it back.
  const dialog = useDialogFocus();

  const runTrim = async () => {
    if (!(trim.inT < trim.outT)) {
      await alertUser("Invalid Trim: Out point must be after In point.");
      return;
    }
    setTrim((t) => ({ ...t, running: true }));
    try {
      await invoke<string>("trim_video", { inputPath: item.primary_path, startTime: trim.inT, endTime: trim.outT });
      props.onTrimmed();
      props.onClose();
    } catch (e) {
      console.error("Trim failed:", e);
      await alertUser("Trim failed: " + errorText(e));
      setTrim((t) => ({ ...t, running: false }));
    }
  };

  const btn = (extra: CSSProperties = {}): CSSProperties => ({
    padding: "5px 10px", borderRadius: theme.radiusSm, border: "1px solid rgba(255,255,255,0.25)", background: "rgba(255,255,255,0.08)", color: "#fff", cursor: "pointer", fontSize: 12, ...extra,
  });

  const rooms = item.asset_type === "Folder" ? [] : targetsFor(item);
  const roomButton = (room: string) => {
    const activeRoom = room === REEL_GROUP ? isReelLane(item.room_label) : item.room_label === room;
    const fill = room === "Sun Cover" ? "#ff9800" : room === "Reference" ? "#8e44ad" : room === REEL_GROUP ? REEL_ACCENT : theme.accent;
    const ring = room === "Sun Cover" ? "#da8300" : room === "Reference" ? "#7d3c98" : room === REEL_GROUP ? REEL_ACCENT : "#fff";
    const label = room === REEL_GROUP && activeRoom ? "Loopcasts · " + laneDisplayName(item.room_label) : room;
    return (
      <button key={room} data-room-button={room} data-active={activeRoom ? "yes" : "no"} disabled={props.busy}
        onClick={() => props.onFile(room === REEL_GROUP ? REEL_GROUP : activeRoom ? UNSORTED : room, item)}
        style={btn(activeRoom ? { background: "transparent", border: `2px solid ${ring}` } : { background: fill, border: `2px solid ${fill}` })}>{label}</button>
    );
  };

  const copyName = async () => {
    const dot = item.name.lastIndexOf(".");
    try {
      await navigator.clipboard.writeText(dot > 0 ? item.name.slice(0, dot) : item.name);
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    } catch (e) {
      console.error("Failed to copy the name:", e);
    }
  };

  const onPanDown = (e: ReactPointerEvent) => {
    if (zoom <= 1) return;
    panFrom.current = { x: e.clientX, y: e.clientY, px: pan.x, py: pan.y };
  };
  const onPanMove = (e: ReactPointerEvent) => {
    const f = panFrom.current;
    if (f) setPan({ x: f.px + (e.clientX - f.x), y: f.py + (e.clientY - f.y) });
  };

  let stage;
  if (annotating) {
    stage = (
      <Annotator
        theme={theme} file={file}
        onDone={(written) => {
          setAnnotating(false);
          if (!written) return;
          props.onWritten(folderOf(written));
          setSavedAs(written.split(/[\\/]/).pop() ?? written);
        }}
      />
    );
  } else if (isVideo) {
    if (!playsInView(item.primary_path)) stage = <div style={{ color: theme.statusWarning, fontSize: 16 }}>Format not natively supported.</div>;
    else if (videoPort === null) stage = <div style={{ color: "#ccc" }}>Connecting...</div>;
    else
      stage = (
        <div style={{ position: "relative", maxWidth: "100%", maxHeight: "100%" }} onMouseEnter={() => setVideo((v) => ({ ...v, hover: true }))} onMouseLeave={() => setVideo((v) => ({ ...v, hover: false }))}>
          <video
            ref={videoEl} key={item.id} data-viewer-video src={videoStreamUrl(videoPort, item.primary_path)} autoPlay playsInline
            onClick={togglePlay} style={{ maxWidth: "100%", maxHeight: "calc(100vh - 260px)", display: "block", background: "#000" }}
            onPlay={() => setVideo((v) => ({ ...v, playing: true }))} onPause={() => setVideo((v) => ({ ...v, playing: false }))}
            onTimeUpdate={(e) => {
              const time = e.currentTarget.currentTime;
              setVideo((v) => ({ ...v, time }));
            }}
            onLoadedMetadata={(e) => {
              const d = e.currentTarget.duration;
              setVideo((v) => ({ ...v, duration: Number.isFinite(d) ? d : 0 }));
              if (Number.isFinite(d)) setTrim((t) => ({ ...t, outT: d }));
              void e.currentTarget.play().catch((err) => console.log("Auto-play pending interaction", err));
            }}
          />
          {video.hover && (
            <div style={{ position: "absolute", left: 0, right: 0, bottom: 0, display: "flex", gap: 8, alignItems: "center", padding: 8, background: "linear-gradient(transparent, rgba(0,0,0,0.7))", color: "#fff", fontSize: 12 }}>
              <button style={btn()} onClick={togglePlay}>{video.playing ? "❚❚" : "▶"}</button>
              <span>{formatTime(video.time)}</span>
              <input type="range" min={0} max={video.duration || 100} step={0.01} value={video.time} style={{ flex: 1 }}
                onChange={(e) => { if (videoEl.current) videoEl.current.currentTime = Number(e.target.value); }} />
              <span>{formatTime(video.duration)}</span>
            </div>
          )}
        </div>
      );
  } else {
    stage = (
      <div onPointerDown={onPanDown} onPointerMove={onPanMove} onPointerUp={() => (panFrom.current = null)} onPointerLeave={() => (panFrom.current = null)}
        onDoubleClick={() => { setZoom(1); setPan({ x: 0, y: 0 }); }}
        style={{ position: "relative", width: "100%", height: "100%", overflow: "hidden", cursor: zoom > 1 ? "grab" : "default" }}>
        <div style={{ width: "100%", height: "100%", transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`, transition: panFrom.current ? "none" : "transform 0.15s" }}>
          <MediaPreview key={file} path={file} highRes style={{ width: "100%", height: "100%" }} />
        </div>
        <span style={{ position: "absolute", right: 8, bottom: 8, fontSize: 10, padding: "2px 6px", borderRadius: 4, background: "rgba(0,0,0,0.6)", color: "#fff" }}>LOW RES PREVIEW</span>
      </div>
    );
  }

  const chips = annotating ? [] : viewerChips(item, props.unsorted, props.shown, props.lastUnsortedId);

  return (
    <div ref={dialog} role="dialog" aria-modal="true" aria-label="Viewer" data-viewer={item.name} style={{ position: "fixed", inset: 0, zIndex: 1000, background: "rgba(10,10,12,0.96)", color: "#fff", display: "flex", flexDirection: "column" }}>
      {chips.length > 0 && (
        <div data-viewer-chips style={{ display: "flex", gap: 6, flexWrap: "wrap", padding: "8px 12px 0" }}>
          {chips.map((c) => (
            <button key={c.key} data-chip={c.key} data-current={c.current ? "yes" : "no"} disabled={!c.target || props.busy}
              onClick={() => c.target && c.target.id !== item.id && props.onShow(c.target)}
              style={btn({ padding: "2px 10px", borderRadius: 10, cursor: c.target ? "pointer" : "default", color: c.color ?? "#fff", opacity: 1,
                border: c.current ? `2px solid ${c.color ?? theme.accent}` : "1px solid rgba(255,255,255,0.25)" })}>{c.label}</button>
          ))}
        </div>
      )}
      <div style={{ display: "flex", gap: 8, alignItems: "center", padding: "8px 12px" }}>
        {!annotating && list.length > 1 && <span style={{ fontSize: 12, opacity: 0.8 }}>{index + 1} / {list.length}</span>}
        {!annotating && <span data-caption style={{ fontSize: 13, flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{item.name} - {item.room_label}</span>}
        {!annotating && savedAs && <span role="status" className="viewer-saved" style={{ fontSize: 13, color: theme.statusSafe }}>Saved {savedAs}</span>}
        {annotating && <span style={{ flex: 1 }} />}
        {!annotating && list.length > 0 && <button style={btn()} onClick={() => setStrip((s) => !s)}>{strip ? "Hide Gallery" : "Show Gallery"}</button>}
        {props.shootSelected && <button style={btn()} onClick={props.onToggleNotes}>Toggle Notes</button>}
        <button style={btn()} aria-label="Close viewer" onClick={props.onClose}>✕</button>
      </div>
      <div style={{ flex: 1, minHeight: 0, display: "flex", alignItems: "center", justifyContent: "center", position: "relative", padding: "0 56px" }}>
        {!annotating && list.length > 1 && <button style={btn({ position: "absolute", left: 8, fontSize: 20 })} disabled={props.busy} aria-label="Previous" onClick={() => step(-1)}>‹</button>}
        {stage}
        {!annotating && list.length > 1 && <button style={btn({ position: "absolute", right: 8, fontSize: 20 })} disabled={props.busy} aria-label="Next" onClick={() => step(1)}>›</button>}
      </div>
      {!annotating && !isVideo && item.asset_type !== "Folder" && (
        <div style={{ display: "flex", gap: 6, justifyContent: "center", alignItems: "center", padding: 4 }}>
          <button style={btn()} onClick={() => setZoom((z) => { const n = Math.max(1, z - 0.5); if (n === 1) setPan({ x: 0, y: 0 }); return n; })}>Zoom Out (-)</button>
          {isBracket && item.all_exposures.length > 1 && (
            <>
              <button style={btn()} onClick={() => setExposure((x) => (x - 1 + item.all_exposures.length) % item.all_exposures.length)}>Previous Exposure (Up Arrow)</button>
              <span data-exposure style={{ fontSize: 12 }}>{exposure + 1}/{item.all_exposures.length}</span>
              <button style={btn()} onClick={() => setExposure((x) => (x + 1) % item.all_exposures.length)}>Next Exposure (Down Arrow)</button>
            </>
          )}
          <button style={btn()} onClick={() => setZoom((z) => Math.min(5, z + 0.5))}>Zoom In (+)</button>
        </div>
      )}
      {isVideo && playsInView(item.primary_path) && !annotating && (
        <div style={{ display: "flex", gap: 8, justifyContent: "center", alignItems: "center", padding: 4, fontSize: 12 }}>
          {!trim.open ? (
            <button style={btn()} disabled={props.busy} onClick={() => setTrim((t) => ({ ...t, open: true, outT: t.outT || video.duration }))}> Trim Video</button>
          ) : (
            <div data-trim-bar style={{ display: "flex", gap: 8, alignItems: "center" }}>
              <span>IN</span><strong data-trim-in>{formatTime(trim.inT)}</strong>
              <button style={btn()} onClick={() => setTrim((t) => ({ ...t, inT: videoEl.current?.currentTime ?? 0 }))}>[ Set In</button>
              <button style={btn({ background: theme.accent })} disabled={trim.running || !(trim.inT < trim.outT) || video.duration === 0} onClick={() => void runTrim()}>{trim.running ? "Processing..." : "Trim & Save"}</button>
              <span>Keeps {formatTime(trim.outT - trim.inT)}</span>
              <span>OUT</span><strong data-trim-out>{formatTime(trim.outT)}</strong>
              <button style={btn()} onClick={() => setTrim((t) => ({ ...t, outT: videoEl.current?.currentTime ?? 0 }))}>Set Out ]</button>
              <button style={btn()} aria-label="Close trim" onClick={() => setTrim((t) => ({ ...t, open: false }))}>✕</button>
            </div>
          )}
        </div>
      )}
      {!annotating && (
        <div style={{ display: "flex", gap: 6, justifyContent: "center", flexWrap: "wrap", padding: 6 }}>
          {rooms.map(roomButton)}
          <span style={{ width: 16 }} />
          {isBracket && <button style={btn()} onClick={() => setAnnotating(true)}>Draw / Annotate</button>}
          {props.onRename && <button style={btn()} onClick={() => props.onRename?.(item)}>Rename</button>}
          {item.room_label === UNSORTED && props.onDelete && <button style={btn()} onClick={() => props.onDelete?.(item)}>Delete</button>}
          <button style={btn()} onClick={() => void copyName()}>{copied ? "✓" : "Copy Name (Without Extension)"}</button>
        </div>
      )}
      {!annotating && strip && list.length > 0 && <Filmstrip list={list} current={item.id} videoPort={videoPort} theme={theme} onPick={props.onShow} />}
    </div>
  );
}

const folderOf = (path: string) => {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : path;
};

function Filmstrip(p: { list: AssetItem[]; current: string; videoPort: number | null; theme: AppTheme; onPick(item: AssetItem): void }) {
  const rail = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(640);
  const first = useRef(true);
  useEffect(() => {
    const el = rail.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth || 640));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const g = railGeometry(window.innerHeight, width);
  const index = p.list.findIndex((i) => i.id === p.current);
  useEffect(() => {
    const el = rail.current;
    if (!el || index < 0) return;
    el.scrollTo?.({ left: railScroll(index, p.list.length, g.step, g.tileW, width), behavior: first.current ? "auto" : "smooth" });
    first.current = false;
  }, [index, p.list.length, g.step, g.tileW, width]);
  const fits = p.list.length * g.step - 6 <= width - 20;
  return (
    <div ref={rail} data-filmstrip onWheel={(e) => rail.current && (rail.current.scrollLeft += e.deltaY)}
      style={{ height: g.height, overflowX: "auto", overflowY: "hidden", display: "flex", alignItems: "center", justifyContent: fits ? "center" : "flex-start", gap: 6, padding: "0 10px", background: "rgba(0,0,0,0.5)" }}>
      {p.list.map((i, n) => (
        <div key={i.id} onClick={() => i.id !== p.current && p.onPick(i)} title={i.name}
          style={{ position: "relative", flex: "0 0 auto", width: g.tileW, height: g.tileH, borderRadius: 4, overflow: "hidden", cursor: "pointer", background: "#222",
            outline: i.id === p.current ? `2px solid ${p.theme.accent}` : "none", opacity: i.id === p.current ? 1 : 0.65 }}>
          <MediaPreview path={i.primary_path} stamp={previewStamp(i)} videoPort={i.asset_type === "Video" ? p.videoPort : null} style={{ width: "100%", height: "100%" }} />
          {i.asset_type === "Video" && <span style={{ position: "absolute", left: "50%", top: "50%", transform: "translate(-50%,-50%)", fontSize: 14 }}>▶</span>}
          <span style={{ position: "absolute", left: 3, top: 2, fontSize: 10, textShadow: "0 0 3px #000" }}>{n + 1}</span>
          {i.asset_type === "Bracket" && i.all_exposures.length > 1 && g.tileW >= 60 && <span style={{ position: "absolute", right: 3, bottom: 2, fontSize: 10, textShadow: "0 0 3px #000" }}>{i.all_exposures.length}x</span>}
        </div>
      ))}
    </div>
  );
}

// ---- annotation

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

function Annotator(p: { theme: AppTheme; file: string; onDone(written: string | null): void }) {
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

  const b = (on = false): CSSProperties => ({ padding: "5px 10px", borderRadius: 4, border: `1px solid ${on ? p.theme.accent : "rgba(255,255,255,0.25)"}`, background: on ? p.theme.accent : "rgba(255,255,255,0.08)", color: "#fff", cursor: "pointer", fontSize: 12 });
  const hint = tool === "freehand" ? "Click and drag to draw" : tool === "pen" ? penHint(pen.length) : "Click to place a line · Drag endpoints or center handle to adjust";
  return (
    <div data-annotator style={{ display: "flex", flexDirection: "column", flex: 1, alignSelf: "stretch", minWidth: 0, minHeight: 0, gap: 6 }}>
      <div style={{ display: "flex", gap: 6, justifyContent: "center", alignItems: "center", flexWrap: "wrap" }}>
        {(["freehand", "pen", "line"] as Tool[]).map((t) => <button key={t} style={b(tool === t)} onClick={() => { setTool(t); setPen([]); setSelected(null); }}>{t === "freehand" ? "Free" : t === "pen" ? "Pen" : "Line"}</button>)}
        {tool === "pen" && pen.length > 1 && <button style={b()} onClick={finishPath}> Finish Path</button>}
        <input type="color" title="Stroke color" value={color} onChange={(e) => setColor(e.target.value)} />
        <button style={b()} disabled={undo.length === 0 && pen.length === 0} onClick={doUndo}>Undo</button>
        <button style={b()} disabled={!drawn} onClick={() => { setStrokes([]); setPen([]); setUndo([]); }}>Revert</button>
        <button style={b()} onClick={() => p.onDone(null)}>Cancel</button>
        <button style={b(true)} disabled={!img || saving || !drawn} onClick={() => void save()}>{saving ? "Saving…" : " Save"}</button>
        <span style={{ fontSize: 11, opacity: 0.7 }}>{hint}</span>
      </div>
      {/* Its size comes from the viewer alone, never from the picture: the picture is fitted into it. */}
      <div ref={wrap} data-annotation-box style={{ flex: 1, minHeight: 0, position: "relative", overflow: "hidden" }}>
        <div style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center" }}>
        {/* drawn once the box is measured, so it never shows at the picture's own size */}
        {!url || !fit ? <span>Loading image…</span> : (
          <div style={{ position: "relative", flex: "0 0 auto", width: Math.round(iw * scale), height: Math.round(ih * scale) }}>
            <img src={url} alt="" draggable={false} style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }} />
            <canvas ref={canvas} data-annotation-canvas onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerLeave={up}
              style={{ position: "absolute", inset: 0, width: "100%", height: "100%", cursor: "crosshair", touchAction: "none" }} />
          </div>
        )}
        </div>
      </div>
    </div>
  );
}
