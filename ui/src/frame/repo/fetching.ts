// Fetches of a repository tab: the manual fetch (one at a time, one queued rerun) and what a
// completed background fetch tells the user about new commits on the current branch.

import type { RefreshScope } from "@/lib/refresh";
import { singleFlight } from "@/lib/refresh";
import type { RepoStatus } from "@/lib/types";
import type { Timers } from "./timers";

export const REMOTE_FETCHED_SCOPES: RefreshScope[] = ["sidebar-core", "log", "prs", "status", "github"];

/** How long after a background fetch the branch is looked at again. */
export const NEW_COMMITS_CHECK_DELAY_MS = 500;

function plural(n: number): string {
  return n > 1 ? "s" : "";
}

/**
 * The toast after a background fetch: null unless the branch is now further behind than
 * before; otherwise the title names the new commits and the description the whole gap.
 */
export function fetchToastText(
  behindBefore: number,
  behindAfter: number,
  branch: string,
): { title: string; description: string } | null {
  const n = behindAfter - behindBefore;
  if (!(n > 0)) return null;
  return {
    title: `${n} new commit${plural(n)} on ${branch}`,
    description: `Remote is ${behindAfter} commit${plural(behindAfter)} ahead.`,
  };
}

export interface AutoFetchDeps {
  repoPath: string;
  /** The core's word on whether the fetch moved any reference; unknown counts as moved. */
  refsChanged?: boolean;
  currentStatus: () => RepoStatus | null;
  fetchStatus: () => Promise<RepoStatus>;
  announce: (repoPath: string, reason: string, scopes: RefreshScope[]) => void;
  toast: (title: string, description: string) => void;
  timers: Timers;
  /** The look at the branch is over (or was never needed). */
  onSettled?: () => void;
}

/**
 * What a tab does when the core reports a finished background fetch of its repository.
 * Returns a function that cancels the pending look at the branch.
 */
export function onAutoFetchComplete(deps: AutoFetchDeps): () => void {
  // Nothing came: every view already shows what the remote has, and no commit is new.
  if (deps.refsChanged === false) {
    deps.onSettled?.();
    return () => {};
  }
  const status = deps.currentStatus();
  const behindBefore = status?.behindCount ?? 0;
  const branch = status?.branch ?? "";
  deps.announce(deps.repoPath, "remote-fetched", REMOTE_FETCHED_SCOPES);
  if (!branch) {
    deps.onSettled?.();
    return () => {};
  }
  let cancelled = false;
  const handle = deps.timers.setTimeout(() => {
    deps
      .fetchStatus()
      .then(
        (next) => {
          if (cancelled) return;
          const text = fetchToastText(behindBefore, next.behindCount ?? 0, branch);
          if (text) deps.toast(text.title, text.description);
        },
        () => {},
      )
      .finally(() => deps.onSettled?.());
  }, NEW_COMMITS_CHECK_DELAY_MS);
  return () => {
    cancelled = true;
    deps.timers.clearTimeout(handle);
  };
}

export interface ManualFetchDeps {
  repoPath: string;
  fetchRemote: () => Promise<unknown>;
  announce: (repoPath: string, reason: string, scopes: RefreshScope[]) => void;
  startLoading: () => void;
  stopLoading: () => void;
  log: (message: string, data?: Record<string, unknown>) => void;
  errorText: (error: unknown) => string;
  now: () => number;
}

/**
 * The tab's manual fetch: a trigger while one runs is remembered once and runs after it.
 * A failure is only logged; the screen stays as it was.
 */
export function createManualFetch(deps: () => ManualFetchDeps): () => void {
  const flight = singleFlight(async () => {
    const d = deps();
    d.log("Fetching remote");
    d.startLoading();
    const started = d.now();
    try {
      await d.fetchRemote();
      d.log("Remote fetched", { ms: d.now() - started });
      d.announce(d.repoPath, "remote-fetched", REMOTE_FETCHED_SCOPES);
    } catch (error) {
      d.log("Remote fetch failed", { ms: d.now() - started, error: d.errorText(error) });
    } finally {
      d.stopLoading();
    }
  });
  return flight.trigger;
}
