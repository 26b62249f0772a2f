// The sidebar's pushes and pulls run one after another, so that two of its network
// operations never overlap. A pull stopped by local changes pauses the queue until the
// user answers the stash-and-pull dialog.

export type SyncKind = "push" | "pull";

export interface SyncRequest {
  kind: SyncKind;
  branch: string;
}

export const requestKey = (r: SyncRequest) => `${r.kind}:${r.branch}`;

export class PushPullQueue {
  private queue: SyncRequest[] = [];
  private runningKey: string | null = null;
  private running = false;
  private paused = false;
  private queuedBranches: ReadonlySet<string> = new Set();

  /**
   * `perform` carries out one request and never rejects (it reports its own failures);
   * `onQueuedChange` hears the set of waiting branch names whenever it changes.
   */
  constructor(
    private perform: (request: SyncRequest) => Promise<void>,
    private onQueuedChange: (queued: ReadonlySet<string>) => void = () => {},
  ) {}

  setPerform(perform: (request: SyncRequest) => Promise<void>): void {
    this.perform = perform;
  }

  /** Adds a request unless the same one runs or waits already. */
  enqueue(request: SyncRequest): void {
    const key = requestKey(request);
    if (key === this.runningKey || this.queue.some((r) => requestKey(r) === key)) return;
    this.queue.push(request);
    this.queuedChanged();
    void this.run();
  }

  pause(): void {
    this.paused = true;
  }

  /** Lifts a pause and carries on with whatever waited meanwhile. */
  resume(): void {
    this.paused = false;
    void this.run();
  }

  get isPaused(): boolean {
    return this.paused;
  }

  get queued(): ReadonlySet<string> {
    return this.queuedBranches;
  }

  get current(): string | null {
    return this.runningKey;
  }

  private queuedChanged(): void {
    this.queuedBranches = new Set(this.queue.map((r) => r.branch));
    this.onQueuedChange(this.queuedBranches);
  }

  private async run(): Promise<void> {
    if (this.running || this.paused) return;
    this.running = true;
    try {
      while (this.queue.length > 0 && !this.paused) {
        const request = this.queue.shift()!;
        this.queuedChanged();
        this.runningKey = requestKey(request);
        try {
          await this.perform(request);
        } catch {
          // A failure of one request never stops the ones behind it.
        } finally {
          this.runningKey = null;
        }
      }
    } finally {
      this.running = false;
    }
  }
}
