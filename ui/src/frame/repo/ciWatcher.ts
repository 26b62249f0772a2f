// The CI summary watcher of the active tab: the CI state of every remote-tracked branch,
// asked for in batches, polled slowly while everything has settled and quickly while a
// check runs, and in a short burst after something that may have started a run.

import type { RefreshScope } from "@/lib/refresh";
import type { CiSummary } from "@/lib/types";
import type { Timers } from "./timers";

export const CI_BATCH_SIZE = 50;
export const CI_POLL_MS = 300_000;
export const CI_PENDING_POLL_MS = 10_000;
export const CI_BURST_MS = 5_000;
export const CI_BURST_TICKS = 6;

/** The branches in groups of at most `size`, in order. */
export function ciBatches(branches: readonly string[], size = CI_BATCH_SIZE): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < branches.length; i += size) out.push(branches.slice(i, i + size));
  return out;
}

/**
 * The remote-tracked branches of the sidebar's stored branch list, which is either a list of
 * branch rows or an object holding them under `branches`.
 */
export function trackedBranchesOf(stored: unknown): string[] {
  const rows = Array.isArray(stored)
    ? stored
    : typeof stored === "object" && stored !== null && Array.isArray((stored as { branches?: unknown }).branches)
      ? (stored as { branches: unknown[] }).branches
      : [];
  const names: string[] = [];
  for (const row of rows) {
    if (typeof row !== "object" || row === null) continue;
    const { name, hasRemote } = row as { name?: unknown; hasRemote?: unknown };
    if (hasRemote === true && typeof name === "string" && name !== "") names.push(name);
  }
  return names;
}

/** A stored summary list ([branch, state] pairs) as a map; anything unreadable is skipped. */
export function summaryMapOf(stored: unknown): Map<string, string> {
  const map = new Map<string, string>();
  if (!Array.isArray(stored)) return map;
  for (const entry of stored) {
    if (Array.isArray(entry) && typeof entry[0] === "string" && typeof entry[1] === "string") {
      map.set(entry[0], entry[1]);
    }
  }
  return map;
}

export interface CiSnapshot {
  summaryByBranch: ReadonlyMap<string, string>;
  detailedByRef: ReadonlyMap<string, unknown>;
  summaryLoading: boolean;
  hasToken: boolean;
  hasPending: boolean;
}

export interface CiWatcherDeps {
  repoPath: string;
  initial: Map<string, string>;
  hasToken: () => Promise<boolean>;
  /**
   * Whether the repository's remote is on GitHub, asked once a token is known: GitHub is
   * asked nothing for a repository that is not there. Absent, the token alone decides.
   */
  hasGithubRemote?: () => Promise<boolean>;
  fetchBatch: (branches: string[]) => Promise<CiSummary[]>;
  fetchDetailed: (gitRef: string) => Promise<unknown>;
  readBranches: () => string[];
  /**
   * Reads the branch list anew (shared with the sidebar's read) when no stored copy names a
   * tracked branch: on a fresh profile the sidebar may not have written one yet.
   */
  loadBranches?: () => Promise<string[]>;
  /** Follows every answer of the branch list, whoever read it; returns the unsubscribe. */
  watchBranches?: (listener: (branches: string[]) => void) => () => void;
  save: (entries: [string, string][]) => void;
  announce: (repoPath: string, reason: string, scopes: RefreshScope[]) => void;
  hasFocus: () => boolean;
  log: (message: string, data?: Record<string, unknown>) => void;
  timers: Timers;
  onChange: (snapshot: CiSnapshot) => void;
  /** Called with each answer about the token (every start asks anew). */
  onTokenKnown?: (token: boolean) => void;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export class CiSummaryWatcher {
  private summaries: Map<string, string>;
  private detailed = new Map<string, unknown>();
  private token = false;
  /** A token is configured and the remote is on GitHub: CI can be asked for. */
  private reachable = false;
  private loading = false;
  private branches: string[] = [];
  private active = false;
  private request = 0;
  private pollHandle: unknown = null;
  private burstHandle: unknown = null;
  private burstTicks = 0;
  private unwatchBranches: (() => void) | null = null;

  constructor(private readonly deps: CiWatcherDeps) {
    this.summaries = new Map(deps.initial);
    this.branches = deps.readBranches();
  }

  snapshot(): CiSnapshot {
    return {
      summaryByBranch: this.summaries,
      detailedByRef: this.detailed,
      summaryLoading: this.loading,
      hasToken: this.token,
      hasPending: this.hasPending(),
    };
  }

  private hasPending(): boolean {
    for (const state of this.summaries.values()) if (state === "pending") return true;
    return false;
  }

  private changed(): void {
    this.deps.onChange(this.snapshot());
  }

  /** The tab became active: ask for the token, then fetch and poll. */
  start(): void {
    if (this.active) return;
    this.active = true;
    this.unwatchBranches = this.deps.watchBranches?.((branches) => this.branchesAre(branches)) ?? null;
    this.deps.hasToken().then(
      (token) => this.tokenKnown(token === true),
      () => this.tokenKnown(false),
    );
  }

  private tokenKnown(token: boolean): void {
    if (!this.active) return;
    this.deps.onTokenKnown?.(token);
    if (token !== this.token) {
      this.token = token;
      this.changed();
    }
    if (!token) {
      this.reachable = false;
      return;
    }
    const remote = this.deps.hasGithubRemote ? this.deps.hasGithubRemote() : Promise.resolve(true);
    remote.then(
      (onGithub) => {
        if (!this.active || !this.token) return;
        this.reachable = onGithub === true;
        if (!this.reachable) return;
        if (this.branches.length > 0 || !this.deps.loadBranches) {
          void this.fetchSummaries();
          return;
        }
        // Nothing stored to go by: the CI states wait for the branch list, not for the next
        // change of the work tree.
        const asked = this.request;
        const fetchOnce = () => {
          // The watched answer of the same read may have fetched already.
          if (this.request === asked) void this.fetchSummaries();
        };
        this.deps.loadBranches().then((branches) => {
          if (this.branches.length === 0) this.branches = branches;
          fetchOnce();
        }, fetchOnce);
      },
      () => {
        if (this.active) this.reachable = false;
      },
    );
  }

  stop(): void {
    this.active = false;
    this.unwatchBranches?.();
    this.unwatchBranches = null;
    this.request++;
    this.clearPoll();
    this.endBurst();
    if (this.loading) {
      this.loading = false;
      this.changed();
    }
  }

  /** The stored branch list may have changed (the status token moved): read it again. */
  branchesMayHaveChanged(): void {
    this.branchesAre(this.deps.readBranches());
  }

  private branchesAre(next: string[]): void {
    if (sameList(next, this.branches)) return;
    this.branches = next;
    if (this.active && this.reachable) void this.fetchSummaries();
  }

  focusChanged(focused: boolean): void {
    if (!this.active) return;
    if (focused) {
      if (this.reachable) void this.fetchSummaries();
    } else {
      this.endBurst();
    }
  }

  /**
   * Branches, pull requests or GitHub data changed: look now and, when what changed may have
   * started a run (`burst`), a few times more.
   */
  somethingChanged({ burst = true }: { burst?: boolean } = {}): void {
    if (!this.active || !this.reachable || !this.deps.hasFocus()) return;
    void this.fetchSummaries();
    this.endBurst();
    if (!burst) return;
    this.burstTicks = 0;
    this.scheduleBurst();
  }

  private scheduleBurst(): void {
    this.burstHandle = this.deps.timers.setTimeout(() => {
      this.burstHandle = null;
      if (!this.active || !this.deps.hasFocus() || this.hasPending()) return;
      this.burstTicks += 1;
      void this.fetchSummaries();
      if (this.burstTicks < CI_BURST_TICKS) this.scheduleBurst();
    }, CI_BURST_MS);
  }

  private endBurst(): void {
    if (this.burstHandle !== null) this.deps.timers.clearTimeout(this.burstHandle);
    this.burstHandle = null;
  }

  private clearPoll(): void {
    if (this.pollHandle !== null) this.deps.timers.clearTimeout(this.pollHandle);
    this.pollHandle = null;
  }

  private schedulePoll(): void {
    this.clearPoll();
    if (!this.active) return;
    const interval = this.hasPending() ? CI_PENDING_POLL_MS : CI_POLL_MS;
    this.pollHandle = this.deps.timers.setTimeout(() => {
      this.pollHandle = null;
      if (!this.active) return;
      if (this.deps.hasFocus()) void this.fetchSummaries();
      else this.schedulePoll();
    }, interval);
  }

  async fetchSummaries(): Promise<void> {
    if (!this.active || !this.reachable) return;
    const { deps } = this;
    const branches = this.branches;
    deps.log("Fetching CI summaries", { repo: deps.repoPath, branchCount: branches.length });
    if (branches.length === 0) {
      this.schedulePoll();
      return;
    }
    const request = ++this.request;
    if (!this.loading) {
      this.loading = true;
      this.changed();
    }
    try {
      const answers = await Promise.all(ciBatches(branches).map((batch) => deps.fetchBatch(batch)));
      if (request !== this.request) return;
      const before = this.summaries;
      const next = new Map(before);
      for (const list of answers) {
        for (const { branch, state } of list ?? []) {
          if (typeof branch === "string" && typeof state === "string") next.set(branch, state);
        }
      }
      let moved = false;
      for (const [branch, state] of next) {
        const old = before.get(branch);
        if (old !== undefined && old !== state) moved = true;
      }
      this.summaries = next;
      this.loading = false;
      deps.save([...next]);
      this.changed();
      if (moved) deps.announce(deps.repoPath, "mutation", ["ci-changed"]);
    } catch {
      // A failed look keeps what is shown; the next tick tries again.
      if (request !== this.request) return;
      this.loading = false;
      this.changed();
    }
    this.schedulePoll();
  }

  /** The check runs of one ref; null without a token or when they cannot be read. */
  async fetchDetailedCi(gitRef: string): Promise<unknown> {
    if (!this.reachable) return null;
    this.deps.log("Fetching detailed CI", { repo: this.deps.repoPath, gitRef });
    try {
      const result = await this.deps.fetchDetailed(gitRef);
      this.detailed = new Map(this.detailed).set(gitRef, result);
      this.changed();
      return result;
    } catch {
      return null;
    }
  }
}
