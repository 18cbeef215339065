// Preview requests wait their turn: at most a few decode at once, so a long listing does not start
// thousands of ffmpeg and RAW decodes when it first shows; the one asked for last starts first.
export const MAX_PREVIEWS_AT_ONCE = 8;

// While a long list scrolls no preview starts: a fast scroll would otherwise decode every tile it
// passes (a 24 MP photo takes a core about 50 ms), on the cores the page draws with, for tiles
// gone by the time their answer comes. Once the list has been still this long the previews start,
// the tiles seen last (the ones in view) first.
export const SCROLL_HOLD_MS = 150;

type Job = { run: () => Promise<void>; cancelled: boolean };

export class PreviewQueue {
  private waiting: Job[] = [];
  private active = 0;
  private heldUntil = 0;
  private resume: ReturnType<typeof setTimeout> | null = null;
  peak = 0;
  constructor(private readonly limit = MAX_PREVIEWS_AT_ONCE) {}

  // No preview starts for `ms` from now (those running go on).
  hold(ms = SCROLL_HOLD_MS): void {
    this.heldUntil = Math.max(this.heldUntil, Date.now() + ms);
    this.resume ??= setTimeout(() => this.wake(), ms);
  }

  private wake() {
    this.resume = null;
    const left = this.heldUntil - Date.now();
    if (left > 0) this.resume = setTimeout(() => this.wake(), left);
    else this.pump();
  }

  // Runs `task` when a slot is free; the answer cancels it while it still waits.
  enqueue(task: () => Promise<unknown>): () => void {
    const job: Job = { run: () => task().then(() => undefined, () => undefined), cancelled: false };
    this.waiting.push(job);
    this.pump();
    return () => {
      job.cancelled = true;
    };
  }

  get inFlight(): number {
    return this.active;
  }

  private pump() {
    if (this.resume !== null) return;
    while (this.active < this.limit && this.waiting.length > 0) {
      const job = this.waiting.pop()!;
      if (job.cancelled) continue;
      this.active += 1;
      this.peak = Math.max(this.peak, this.active);
      void job.run().finally(() => {
        this.active -= 1;
        this.pump();
      });
    }
  }
}

export const previewQueue = new PreviewQueue();

// The last thumbnails shown, up to a budget of characters (a small JPEG data URL is 30 to 60 kB of
// text): a tile scrolled back into view shows at once without a new decode, and the thumbnails of
// a long listing scrolled past do not all stay in memory. The longest unused goes first.
export const CACHED_PREVIEW_CHARS = 6_000_000;

export class PreviewCache {
  private urls = new Map<string, string>();
  private chars = 0;
  constructor(private readonly budget = CACHED_PREVIEW_CHARS) {}

  get(key: string): string | undefined {
    const url = this.urls.get(key);
    if (url === undefined) return undefined;
    this.urls.delete(key);
    this.urls.set(key, url);
    return url;
  }

  put(key: string, url: string): void {
    this.drop(key);
    if (url.length > this.budget) return;
    this.urls.set(key, url);
    this.chars += url.length;
    for (const [k] of this.urls) {
      if (this.chars <= this.budget) break;
      this.drop(k);
    }
  }

  get size(): number {
    return this.urls.size;
  }

  get heldChars(): number {
    return this.chars;
  }

  private drop(key: string) {
    const old = this.urls.get(key);
    if (old === undefined) return;
    this.urls.delete(key);
    this.chars -= old.length;
  }
}

export const previewCache = new PreviewCache();
