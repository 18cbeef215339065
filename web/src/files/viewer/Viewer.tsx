// The full-window viewer of the Files tab: one item with its neighbours in a filmstrip, exposures,
// zoom, the video player fed by the loopback stream with its trim bar, filing into rooms, and the
// annotation canvas that saves a marked-up copy beside the photo.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { errorText, invoke, videoStreamUrl } from "../../shared/bridge";
import { useDialogFocus } from "../../shared/dialogFocus";
import type { AppTheme } from "../../shared/theme";
import MediaPreview, { playsInView } from "../shared/MediaPreview";
import { alertUser } from "../shared/platform";
import { isReelLane, laneDisplayName, REEL_GROUP, targetsFor, UNSORTED, type AssetItem } from "../shared/sortedList";
import { defaultExposureIndex, formatTime, type Point } from "./annotation";
import Annotator from "./Annotator";
import Filmstrip from "./Filmstrip";
import { viewerChips } from "./viewerFlow";
import {
  caption, chipBar, connecting, exposureCount, lowResMark, photoStage, photoZoom, position, previewFill, roomBar, roomBarGap, roomButtonLook, savedNote, seekBar,
  spacer, stageBox, stepButton, topBar, trimBar, trimLine, trimSave, unsupported, videoBox, videoControls, videoPicture, viewerButton, viewerChip, viewerWindow,
  zoomBar,
} from "./viewerStyles";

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

  const btn = () => viewerButton(theme);

  const rooms = item.asset_type === "Folder" ? [] : targetsFor(item);
  const roomButton = (room: string) => {
    const activeRoom = room === REEL_GROUP ? isReelLane(item.room_label) : item.room_label === room;
    const label = room === REEL_GROUP && activeRoom ? "Loopcasts · " + laneDisplayName(item.room_label) : room;
    return (
      <button key={room} data-room-button={room} data-active={activeRoom ? "yes" : "no"} disabled={props.busy}
        onClick={() => props.onFile(room === REEL_GROUP ? REEL_GROUP : activeRoom ? UNSORTED : room, item)}
        style={roomButtonLook(theme, room, activeRoom)}>{label}</button>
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
    if (!playsInView(item.primary_path)) stage = <div style={unsupported(theme)}>Format not natively supported.</div>;
    else if (videoPort === null) stage = <div style={connecting}>Connecting...</div>;
    else
      stage = (
        <div style={videoBox} onMouseEnter={() => setVideo((v) => ({ ...v, hover: true }))} onMouseLeave={() => setVideo((v) => ({ ...v, hover: false }))}>
          <video
            ref={videoEl} key={item.id} data-viewer-video src={videoStreamUrl(videoPort, item.primary_path)} autoPlay playsInline
            onClick={togglePlay} style={videoPicture}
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
            <div style={videoControls}>
              <button style={btn()} onClick={togglePlay}>{video.playing ? "❚❚" : "▶"}</button>
              <span>{formatTime(video.time)}</span>
              <input type="range" min={0} max={video.duration || 100} step={0.01} value={video.time} style={seekBar}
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
        style={photoStage(zoom > 1)}>
        <div style={photoZoom(pan.x, pan.y, zoom, !!panFrom.current)}>
          <MediaPreview key={file} path={file} highRes style={previewFill} />
        </div>
        <span style={lowResMark}>LOW RES PREVIEW</span>
      </div>
    );
  }

  const chips = annotating ? [] : viewerChips(item, props.unsorted, props.shown, props.lastUnsortedId);

  return (
    <div ref={dialog} role="dialog" aria-modal="true" aria-label="Viewer" data-viewer={item.name} style={viewerWindow}>
      {chips.length > 0 && (
        <div data-viewer-chips style={chipBar}>
          {chips.map((c) => (
            <button key={c.key} data-chip={c.key} data-current={c.current ? "yes" : "no"} disabled={!c.target || props.busy}
              onClick={() => c.target && c.target.id !== item.id && props.onShow(c.target)}
              style={viewerChip(theme, !!c.target, c.current, c.color)}>{c.label}</button>
          ))}
        </div>
      )}
      <div style={topBar}>
        {!annotating && list.length > 1 && <span style={position}>{index + 1} / {list.length}</span>}
        {!annotating && <span data-caption style={caption}>{item.name} - {item.room_label}</span>}
        {!annotating && savedAs && <span role="status" className="viewer-saved" style={savedNote(theme)}>Saved {savedAs}</span>}
        {annotating && <span style={spacer} />}
        {!annotating && list.length > 0 && <button style={btn()} onClick={() => setStrip((s) => !s)}>{strip ? "Hide Gallery" : "Show Gallery"}</button>}
        {props.shootSelected && <button style={btn()} onClick={props.onToggleNotes}>Toggle Notes</button>}
        <button style={btn()} aria-label="Close viewer" onClick={props.onClose}>✕</button>
      </div>
      <div style={stageBox}>
        {!annotating && list.length > 1 && <button style={stepButton(theme, "left")} disabled={props.busy} aria-label="Previous" onClick={() => step(-1)}>‹</button>}
        {stage}
        {!annotating && list.length > 1 && <button style={stepButton(theme, "right")} disabled={props.busy} aria-label="Next" onClick={() => step(1)}>›</button>}
      </div>
      {!annotating && !isVideo && item.asset_type !== "Folder" && (
        <div style={zoomBar}>
          <button style={btn()} onClick={() => setZoom((z) => { const n = Math.max(1, z - 0.5); if (n === 1) setPan({ x: 0, y: 0 }); return n; })}>Zoom Out (-)</button>
          {isBracket && item.all_exposures.length > 1 && (
            <>
              <button style={btn()} onClick={() => setExposure((x) => (x - 1 + item.all_exposures.length) % item.all_exposures.length)}>Previous Exposure (Up Arrow)</button>
              <span data-exposure style={exposureCount}>{exposure + 1}/{item.all_exposures.length}</span>
              <button style={btn()} onClick={() => setExposure((x) => (x + 1) % item.all_exposures.length)}>Next Exposure (Down Arrow)</button>
            </>
          )}
          <button style={btn()} onClick={() => setZoom((z) => Math.min(5, z + 0.5))}>Zoom In (+)</button>
        </div>
      )}
      {isVideo && playsInView(item.primary_path) && !annotating && (
        <div style={trimLine}>
          {!trim.open ? (
            <button style={btn()} disabled={props.busy} onClick={() => setTrim((t) => ({ ...t, open: true, outT: t.outT || video.duration }))}> Trim Video</button>
          ) : (
            <div data-trim-bar style={trimBar}>
              <span>IN</span><strong data-trim-in>{formatTime(trim.inT)}</strong>
              <button style={btn()} onClick={() => setTrim((t) => ({ ...t, inT: videoEl.current?.currentTime ?? 0 }))}>[ Set In</button>
              <button style={trimSave(theme)} disabled={trim.running || !(trim.inT < trim.outT) || video.duration === 0} onClick={() => void runTrim()}>{trim.running ? "Processing..." : "Trim & Save"}</button>
              <span>Keeps {formatTime(trim.outT - trim.inT)}</span>
              <span>OUT</span><strong data-trim-out>{formatTime(trim.outT)}</strong>
              <button style={btn()} onClick={() => setTrim((t) => ({ ...t, outT: videoEl.current?.currentTime ?? 0 }))}>Set Out ]</button>
              <button style={btn()} aria-label="Close trim" onClick={() => setTrim((t) => ({ ...t, open: false }))}>✕</button>
            </div>
          )}
        </div>
      )}
      {!annotating && (
        <div style={roomBar}>
          {rooms.map(roomButton)}
          <span style={roomBarGap} />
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
