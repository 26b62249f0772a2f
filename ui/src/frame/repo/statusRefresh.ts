// The status of a repository tab: one `get_repo_status` at a time, later triggers folded into
// one queued rerun, periodic triggers dropped when the last answer is fresh, and an answer
// that says nothing new keeps the held object so nothing that depends on it redraws.

import type { RepoStatus } from "@/lib/types";
import type { StatusTrigger } from "@/state/repoTab";

/** A poll or queued rerun closer than this to the last completed refresh is skipped. */
export const STATUS_MIN_INTERVAL_MS = 2000;

/**
 * Whether two status records say the same. Every field counts, also those the page added
 * later (a depth or a count that only some views show), so no field can go stale unseen.
 */
export function statusEquals(a: RepoStatus | null, b: RepoStatus | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  const left = a as unknown as Record<string, unknown>;
  const right = b as unknown as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) {
    if (!valueEquals(left[key], right[key])) return false;
  }
  return true;
}

function valueEquals(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * The status with `fields` merged in (null stays null). Changing a count decides `isClean`:
 * clean exactly when nothing is staged and nothing is unstaged.
 */
export function patchedStatus(current: RepoStatus | null, fields: Partial<RepoStatus>): RepoStatus | null {
  if (current === null) return null;
  const next: RepoStatus = { ...current, ...fields };
  if ("stagedCount" in fields || "unstagedCount" in fields) {
    next.isClean = next.stagedCount === 0 && next.unstagedCount === 0;
  }
  return next;
}

export interface StatusRefreshDeps {
  repoPath: string;
  fetchStatus: () => Promise<RepoStatus>;
  now: () => number;
  log: (message: string, data: Record<string, unknown>) => void;
  errorText: (error: unknown) => string;
  /** The held status changed (a new object) — never called for an answer that said the same. */
  onStatus: (status: RepoStatus | null) => void;
  /** The failure's text (null once an answer came), with the failure itself for its code and details. */
  onError: (message: string | null, failure?: unknown) => void;
  onLoading: (loading: boolean) => void;
  /** Every applied answer, changed or not (the tab's "first status after activation"). */
  onAnswer?: (status: RepoStatus) => void;
}

export class StatusRefresher {
  private status: RepoStatus | null = null;
  private inFlight = false;
  private queued = false;
  /** A queued rerun asked for by something other than the poll must not be skipped. */
  private queuedUrgent = false;
  private request = 0;
  private completedAt: number | null = null;
  private loaded = false;
  private stopped = false;

  constructor(private readonly deps: StatusRefreshDeps) {}

  get current(): RepoStatus | null {
    return this.status;
  }

  refresh(trigger?: StatusTrigger): void {
    if (this.stopped) return;
    const { deps } = this;
    const repo = deps.repoPath;
    if ((trigger === "poll" || trigger === "queued") && this.completedAt !== null) {
      const elapsedMs = deps.now() - this.completedAt;
      if (elapsedMs < STATUS_MIN_INTERVAL_MS) {
        deps.log("Skipping status refresh (too recent)", { repo, trigger, elapsedMs });
        return;
      }
    }
    deps.log("Refreshing repo status", { repo, trigger: trigger ?? "unknown" });
    if (this.inFlight) {
      this.queued = true;
      if (trigger !== "poll" && trigger !== "queued") this.queuedUrgent = true;
      return;
    }
    void this.run();
  }

  private async run(): Promise<void> {
    const { deps } = this;
    this.inFlight = true;
    this.queued = false;
    this.queuedUrgent = false;
    const request = ++this.request;
    if (!this.loaded) deps.onLoading(true);
    const started = deps.now();
    let next: RepoStatus | null = null;
    let failure: unknown = null;
    let failed = false;
    try {
      next = await deps.fetchStatus();
    } catch (error) {
      failed = true;
      failure = error;
    }
    // Only the latest request may touch the tab; an older one was abandoned by stop().
    if (request !== this.request) return;
    if (!failed && next !== null) {
      deps.log("Status received", {
        repo: deps.repoPath,
        branch: next.branch,
        isClean: next.isClean,
        stagedCount: next.stagedCount,
        unstagedCount: next.unstagedCount,
        ms: deps.now() - started,
      });
      if (!statusEquals(this.status, next)) this.setStatus(next);
      deps.onError(null);
      deps.onAnswer?.(this.status ?? next);
    } else {
      deps.onError(deps.errorText(failure), failure);
    }
    this.finish();
  }

  private finish(): void {
    const { deps } = this;
    if (!this.loaded) {
      this.loaded = true;
      deps.onLoading(false);
    }
    this.inFlight = false;
    this.completedAt = deps.now();
    if (this.queued) {
      const urgent = this.queuedUrgent;
      this.queued = false;
      this.queuedUrgent = false;
      // A change announced while the last read ran is not in its answer; only a queued
      // poll can wait for the next tick.
      if (urgent) {
        deps.log("Refreshing repo status", { repo: deps.repoPath, trigger: "queued" });
        void this.run();
      } else {
        this.refresh("queued");
      }
    }
  }

  private setStatus(status: RepoStatus | null): void {
    this.status = status;
    this.deps.onStatus(status);
  }

  patch(fields: Partial<RepoStatus>): void {
    if (this.stopped || this.status === null) return;
    this.setStatus(patchedStatus(this.status, fields));
  }

  /** Drops the held status (the tab shows loading until the next answer). */
  clearStatus(): void {
    if (this.stopped || this.status === null) return;
    this.setStatus(null);
  }

  /** Until `start()`: nothing runs, and the answer of a read in flight is dropped. */
  stop(): void {
    this.stopped = true;
    this.request++;
    this.inFlight = false;
    this.queued = false;
    this.queuedUrgent = false;
  }

  start(): void {
    this.stopped = false;
  }
}
