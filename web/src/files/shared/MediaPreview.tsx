// The preview tile of every Files list: a frame of a playable video drawn from the loopback stream,
// anything else the core's JPEG preview. A tile asks only once it is on screen, and drops answers
// that arrive after its path changed or after it went away.
import { memo, useEffect, useRef, useState, type CSSProperties } from "react";
import { invoke, videoStreamUrl } from "../../shared/bridge";
import { previewCache, previewQueue } from "./previewQueue";
import { failureIcon, failureText, previewBox, previewFailure, previewImage, previewWaiting, spinner } from "./previewStyles";

const STREAM_VIDEO = new Set(["mp4", "mov", "webm", "ogg"]);
export const extensionOf = (path: string) => {
  const name = path.split(/[\\/]/).pop() ?? path;
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
};
export const playsInView = (path: string) => STREAM_VIDEO.has(extensionOf(path));

// One observer for all tiles; each tile hears when it first comes near the visible area.
const visibleHandlers = new WeakMap<Element, () => void>();
let observer: IntersectionObserver | null = null;
export function watchVisible(el: Element, onVisible: () => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    onVisible();
    return () => undefined;
  }
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const h = visibleHandlers.get(e.target);
        observer?.unobserve(e.target);
        visibleHandlers.delete(e.target);
        h?.();
      }
    },
    { rootMargin: "120px" },
  );
  visibleHandlers.set(el, onVisible);
  observer.observe(el);
  return () => {
    visibleHandlers.delete(el);
    observer?.unobserve(el);
  };
}

// A frame of the video: seek to min(2 s, a tenth), draw it at 600 (or 1,200) pixels wide.
function grabFrame(url: string, highRes: boolean, alive: () => boolean): Promise<string> {
  return new Promise((resolve, reject) => {
    const v = document.createElement("video");
    v.muted = true;
    v.playsInline = true;
    v.crossOrigin = "anonymous";
    v.preload = "auto";
    const done = () => {
      v.removeAttribute("src");
      v.load();
    };
    v.onloadeddata = () => {
      if (!alive()) return (done(), reject(new Error("gone")));
      v.currentTime = Math.min(2, (v.duration || 0) / 10);
    };
    v.onseeked = () => {
      try {
        if (!v.videoWidth || !v.videoHeight) throw new Error("video has no size");
        const w = highRes ? 1200 : 600;
        const c = document.createElement("canvas");
        c.width = w;
        c.height = Math.round((w * v.videoHeight) / v.videoWidth);
        c.getContext("2d")!.drawImage(v, 0, 0, c.width, c.height);
        resolve(c.toDataURL("image/jpeg", 0.8));
      } catch (e) {
        reject(e);
      } finally {
        done();
      }
    };
    v.onerror = () => {
      done();
      reject(new Error("video failed to load"));
    };
    v.src = url;
  });
}

export async function loadPreview(path: string, highRes: boolean, videoPort: number | null, alive: () => boolean = () => true): Promise<string> {
  performance.mark("lf-preview-request");
  if (videoPort !== null && playsInView(path)) {
    try {
      return await grabFrame(videoStreamUrl(videoPort, path), highRes, alive);
    } catch {
      if (!alive()) throw new Error("gone");
    }
  }
  return invoke<string>("get_image_preview", { path, highRes });
}

export interface MediaPreviewProps {
  path: string;
  highRes?: boolean;
  videoPort?: number | null;
  style?: CSSProperties;
  // A tile that is already on screen (the viewer) need not wait to be seen.
  eager?: boolean;
  // The file's identity and time: a thumbnail kept from before it changed is not shown again.
  stamp?: string;
}

function MediaPreviewImpl({ path, highRes = false, videoPort = null, style, eager = highRes, stamp }: MediaPreviewProps) {
  const box = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState(eager);
  const [state, setState] = useState<{ path: string; url?: string; failed?: boolean; why?: string }>({ path });

  useEffect(() => {
    if (seen || !box.current) return;
    return watchVisible(box.current, () => setSeen(true));
  }, [seen]);

  const port = playsInView(path) ? videoPort : null;
  useEffect(() => {
    if (!seen) return;
    let live = true;
    // Only thumbnails are kept: a high-res preview is large, and the viewer shows one at a time.
    const key = highRes ? null : `${port === null ? "core" : "stream"}\n${stamp ?? ""}\n${path}`;
    const kept = key === null ? undefined : previewCache.get(key);
    if (kept !== undefined) {
      setState({ path, url: kept });
      return;
    }
    setState((s) => (s.path === path ? s : { path }));
    const cancel = previewQueue.enqueue(() =>
      loadPreview(path, highRes, port, () => live).then(
        (url) => {
          if (key !== null) previewCache.put(key, url);
          if (live) setState({ path, url });
        },
        (e) => {
          if (!live) return;
          console.error("Thumbnail error:", e);
          // The core's answer says why (a damaged file's text among them); a video's own failure does not.
          setState({ path, failed: true, why: typeof e === "string" ? e : undefined });
        },
      ),
    );
    return () => {
      live = false;
      cancel();
    };
  }, [seen, path, highRes, port, stamp]);

  const shown = state.path === path ? state : { path };
  return (
    <div ref={box} data-preview={shown.url ? "loaded" : shown.failed ? "failed" : "waiting"} style={previewBox(style)}>
      {shown.url ? (
        <img src={shown.url} alt="" draggable={false} style={previewImage(highRes)} />
      ) : shown.failed ? (
        <div title={shown.why} style={previewFailure}>
          <span style={failureIcon(highRes)}>⚠️</span>
          {shown.why ? <span data-preview-failure="" style={failureText(highRes)}>{shown.why}</span> : null}
        </div>
      ) : highRes ? (
        <div style={previewWaiting}>
          <div className="lf-spinner" style={spinner} />
          <span>Loading...</span>
          <style>{"@keyframes lf-spin{to{transform:rotate(360deg)}}"}</style>
        </div>
      ) : null}
    </div>
  );
}

const MediaPreview = memo(MediaPreviewImpl);
export default MediaPreview;

// The stream server's port, asked once per page.
let portAsk: Promise<number | null> | null = null;
export function useVideoPort(): number | null {
  const [port, setPort] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    portAsk ??= invoke<number>("get_video_server_port").then(
      (p) => (typeof p === "number" ? p : null),
      (e) => {
        console.error("Failed to get the video server port:", e);
        portAsk = null;
        return null;
      },
    );
    void portAsk.then((p) => live && setPort(p));
    return () => {
      live = false;
    };
  }, []);
  return port;
}
