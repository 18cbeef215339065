// The viewer's strip of the list it steps through, the shown item lit and kept in view.
import { useEffect, useRef, useState } from "react";
import type { AppTheme } from "../../shared/theme";
import MediaPreview from "../shared/MediaPreview";
import { previewStamp, type AssetItem } from "../shared/sortedList";
import { railGeometry, railScroll } from "./annotation";
import { previewFill, railBox, railExposures, railNumber, railPlay, railTile } from "./viewerStyles";

export default function Filmstrip(p: { list: AssetItem[]; current: string; videoPort: number | null; theme: AppTheme; onPick(item: AssetItem): void }) {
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
      style={railBox(g.height, fits)}>
      {p.list.map((i, n) => (
        <div key={i.id} onClick={() => i.id !== p.current && p.onPick(i)} title={i.name}
          style={railTile(p.theme, g.tileW, g.tileH, i.id === p.current)}>
          <MediaPreview path={i.primary_path} stamp={previewStamp(i)} videoPort={i.asset_type === "Video" ? p.videoPort : null} style={previewFill} />
          {i.asset_type === "Video" && <span style={railPlay}>▶</span>}
          <span style={railNumber}>{n + 1}</span>
          {i.asset_type === "Bracket" && i.all_exposures.length > 1 && g.tileW >= 60 && <span style={railExposures}>{i.all_exposures.length}x</span>}
        </div>
      ))}
    </div>
  );
}
