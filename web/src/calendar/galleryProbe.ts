// The client galleries of an address: probes shared while in flight, answers that reached the
// service kept for as long as the tab lives, and what the chooser shows for an answer.
import { invoke } from "../shared/bridge";

export interface GalleryHit {
  url: string;
  suffix?: number;
  galleryId?: number | null;
  address?: string | null;
  deliveredOn?: string | null;
}

export interface GalleryProbe {
  baseUrl: string;
  hits: GalleryHit[];
  errored: boolean;
}

export class GalleryProbes {
  private held = new Map<string, GalleryProbe>();
  private flying = new Map<string, Promise<GalleryProbe>>();
  constructor(private run: (address: string) => Promise<GalleryProbe> = (address) => invoke<GalleryProbe>("probe_galleries", { address })) {}

  has(address: string): boolean {
    return this.held.has(address);
  }

  probe(address: string): Promise<GalleryProbe> {
    const held = this.held.get(address);
    if (held) return Promise.resolve(held);
    const flying = this.flying.get(address);
    if (flying) return flying;
    const p = this.run(address)
      .then((answer) => {
        if (answer && answer.errored === false) this.held.set(address, answer);
        return answer;
      })
      .finally(() => this.flying.delete(address));
    this.flying.set(address, p);
    return p;
  }
}

export interface ChooserButton {
  url: string;
  label: string;
  delivered: boolean;
  mostRecent: boolean;
}

export interface ChooserView {
  title: string;
  text: string;
  // the "Open link anyway" target when there are no hits
  anywayUrl: string | null;
  buttons: ChooserButton[];
}

/** "2025-03-07" in the user's locale as "Mar 7, 2025"; null for anything else. */
export function deliveredLabel(date: string | null | undefined): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? "");
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
}

export function chooserView(probe: GalleryProbe): ChooserView {
  const hits = probe.hits ?? [];
  if (hits.length === 0) {
    return {
      title: probe.errored ? "Couldn't check galleries" : "No galleries detected",
      text: probe.errored
        ? "Parcelview couldn't be reached, so there may well be a gallery here. Proceed to the link anyway?"
        : "This property either hasn't been photographed yet, or its address doesn't match the one Parcelview has on file. Proceed to the link anyway?",
      anywayUrl: probe.baseUrl,
      buttons: [],
    };
  }
  const named = hits.find((h) => h.address)?.address ?? "This property";
  return {
    title: "Which gallery?",
    text: `${named} has been photographed ${hits.length} times.`,
    anywayUrl: null,
    buttons: hits.map((h, i) => {
      const date = deliveredLabel(h.deliveredOn);
      return { url: h.url, label: date ?? `Shoot ${hits.length - i}`, delivered: date !== null, mostRecent: i === 0 };
    }),
  };
}
