// Preview requests wait their turn: at most a few decode at once, so a long listing does not start
// thousands of ffmpeg and RAW decodes when it first shows.
export const MAX_PREVIEWS_AT_ONCE = 8;

type Job = { run: () => Promise<void>; cancelled: boolean };

export class PreviewQueue {
  private waiting: Job[] = [];
  private active = 0;
  peak = 0;
  constructor(private readonly limit = MAX_PREVIEWS_AT_ONCE) {}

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
    while (this.active < this.limit && this.waiting.length > 0) {
      const job = this.waiting.shift()!;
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
