// What the area's sets have in common: how a set is read (shared or a run of its own), the words
// the debug log uses for it, and what a set shows from what the query cache holds.

import { errorMessage } from "@/lib/errors";
import { useQueryStates, type QueryState, type ReadOptions } from "@/lib/query";
import type * as T from "@/lib/types";

export const SHARED_READ: ReadOptions = { shareFresh: true };
export const OWN_READ: ReadOptions = {};

export type SetName =
  | "runs"
  | "issues"
  | "releases"
  | "branches"
  | "stats"
  | "labels"
  | "milestones"
  | "collaborators"
  | "events"
  | "settings"
  | "billing";

// The words of the debug log for each set.
export const LABELS: Record<SetName, { fetching: string; received: string; failed: string }> = {
  runs: { fetching: "Fetching workflow runs", received: "Workflow runs received", failed: "workflowRuns fetch failed" },
  issues: { fetching: "Fetching issues", received: "Issues received", failed: "issues fetch failed" },
  releases: { fetching: "Fetching releases", received: "Releases received", failed: "Releases fetch failed" },
  branches: { fetching: "Fetching branches", received: "Branches received", failed: "branches fetch failed" },
  stats: { fetching: "Fetching overview stats", received: "Overview stats received", failed: "overviewStats fetch failed" },
  labels: { fetching: "Fetching labels", received: "Labels received", failed: "labels fetch failed" },
  milestones: { fetching: "Fetching milestones", received: "Milestones received", failed: "milestones fetch failed" },
  collaborators: {
    fetching: "Fetching collaborators",
    received: "Collaborators received",
    failed: "collaborators fetch failed",
  },
  events: { fetching: "Fetching events", received: "Events received", failed: "events fetch failed" },
  settings: { fetching: "Fetching repo settings", received: "Repo settings received", failed: "Repo settings fetch failed" },
  billing: { fetching: "Fetching billing", received: "Billing received", failed: "Billing fetch failed" },
};

/** The sets whose failed read a tab shows with its reason, and the title it is recorded under. */
export const SHOWN_FAILURES: Partial<Record<SetName, string>> = {
  runs: "Failed to load workflow runs",
  issues: "Failed to load issues",
  releases: "Failed to load releases",
  billing: "Failed to load billing",
};

// One empty value per kind, so that a set without an answer keeps its identity between renders.
export const NONE: never[] = [];

/** A read of one set: logged, and a failure stays in the cache (shown by the sets that say why). */
export type ReadSet = (name: SetName, load: () => Promise<unknown>, logData?: object) => Promise<void>;

/** Whether the area is still open: an answer that arrives after it closed changes nothing the area did. */
export type Alive = { readonly current: boolean };

export interface Shown<V> {
  data: V | undefined;
  /** Only before the set's first answer. */
  loading: boolean;
  /** Why the last read failed; none while a read is under way. */
  error: string | null;
}

/** What a set shows: the answer `now` holds, else `before`'s (the same set read with earlier filters). */
export function shownOf<V>(now: QueryState<V>, before: QueryState<V> = now): Shown<V> {
  const data = now.data !== undefined ? now.data : before.data;
  return {
    data,
    loading: now.loading && data === undefined,
    error: !now.loading && now.error !== undefined && now.error !== null ? errorMessage(now.error) : null,
  };
}

/** Watches `keys` in the query cache; answers what one of them holds. */
export function useHeld(keys: readonly string[]): <V>(key: string) => QueryState<V> {
  const watched = [...new Set(keys)];
  const states = useQueryStates<unknown>(watched);
  return <V,>(key: string) => states[watched.indexOf(key)] as QueryState<V>;
}

/** The lists whose items the area changes itself (see useRecentChanges). */
export type TrackedSet = "runs" | "issues" | "releases";
export const ITEM_KEY: Record<TrackedSet, (item: unknown) => number> = {
  runs: (r) => (r as T.WorkflowRun).id,
  issues: (i) => (i as T.GithubIssue).number,
  releases: (r) => (r as T.GithubRelease).id,
};
