// The workflow runs (with the filters of their last read), the run history of branches and the
// run details of branches.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { githubAreaCalls as api, githubAreaKeys as keyOf } from "@/data/githubArea";
import { errorMessage, uiLog } from "@/lib/errors";
import { useQueryStates, type ReadOptions } from "@/lib/query";
import type * as T from "@/lib/types";
import { NONE, OWN_READ, SHARED_READ, shownOf, useHeld, type Alive, type ReadSet, type Shown } from "./sets";
import type { RecentChanges } from "./useRecentChanges";

export const INVALIDATE_RUNS_DELAY_MS = 2_000;

interface RunsFilter {
  branch: string | null;
  status: string | null;
  actor: string | null;
}
const NO_RUNS_FILTER: RunsFilter = { branch: null, status: null, actor: null };
const runsKeyOf = (repo: string, f: RunsFilter) => keyOf.workflowRuns(repo, f.branch, f.status, f.actor);

export interface Runs {
  /** The key of the runs with the filters of their last read. */
  key: string;
  runs: Shown<T.WorkflowRun[]>;
  history: Record<string, T.WorkflowRun[]>;
  details: Record<string, T.WorkflowRunDetail[]>;
  fetchWorkflowRuns: (branch?: string | null, status?: string | null, actor?: string | null) => Promise<void>;
  /** Reads the runs again with their last filters. */
  rerunRuns: (options?: ReadOptions) => Promise<void>;
  invalidateWorkflowRuns: () => void;
  upsertWorkflowRun: (run: T.WorkflowRun) => void;
  fetchBranchHistory: (names: string[]) => Promise<void>;
  fetchRunDetails: (branch: string, force?: boolean) => Promise<void>;
  /** Forgets which branches' history and details were asked for. */
  forgetBranches: () => void;
}

export function useRuns(repoPath: string, read: ReadSet, recent: RecentChanges, alive: Alive): Runs {
  const { refold, upsert } = recent;
  const [filter, setFilter] = useState<RunsFilter>(NO_RUNS_FILTER);
  const filterRef = useRef(filter);
  // Until the list of new filters has an answer, the one shown before stays (no spinner).
  const [shownKey, setShownKey] = useState(() => runsKeyOf(repoPath, NO_RUNS_FILTER));
  const [historyBranches, setHistoryBranches] = useState<readonly string[]>(NONE);
  const [detailBranches, setDetailBranches] = useState<readonly string[]>(NONE);

  const key = useMemo(() => runsKeyOf(repoPath, filter), [repoPath, filter]);
  const held = useHeld([key, shownKey]);
  const historyKeys = useMemo(() => historyBranches.map((b) => keyOf.workflowRuns(repoPath, b, null, null)), [historyBranches, repoPath]);
  const detailKeys = useMemo(() => detailBranches.map((b) => keyOf.runDetails(repoPath, b)), [detailBranches, repoPath]);
  const historyStates = useQueryStates<T.WorkflowRun[]>(historyKeys);
  const detailStates = useQueryStates<T.WorkflowRunDetail[]>(detailKeys);

  const now = held<T.WorkflowRun[]>(key);
  if (now.data !== undefined && shownKey !== key) setShownKey(key);
  const runs = shownOf(now, held(shownKey));

  // The run history of the branches asked for (none on a failed read, so no one asks again).
  const history = useMemo(() => {
    const record: Record<string, T.WorkflowRun[]> = {};
    historyBranches.forEach((branch, i) => {
      const state = historyStates[i];
      if (state.data !== undefined) record[branch] = state.data;
      else if (state.settled && state.error !== undefined && state.error !== null) record[branch] = NONE;
    });
    return record;
  }, [historyBranches, historyStates]);
  const details = useMemo(() => {
    const record: Record<string, T.WorkflowRunDetail[]> = {};
    detailBranches.forEach((branch, i) => {
      const data = detailStates[i].data;
      if (data !== undefined) record[branch] = data;
    });
    return record;
  }, [detailBranches, detailStates]);
  const detailsRef = useRef(details);
  useEffect(() => {
    detailsRef.current = details;
  });

  // Loads share a read begun since the last refresh announcement; an invalidation (the
  // caller changed something) asks for a run of its own.
  const load = useCallback(
    (next: RunsFilter, options: ReadOptions) => {
      filterRef.current = next;
      setFilter((current) =>
        current.branch === next.branch && current.status === next.status && current.actor === next.actor ? current : next,
      );
      const nextKey = runsKeyOf(repoPath, next);
      return read("runs", () => api.workflowRuns(repoPath, next.branch, next.status, next.actor, options), next).then(() =>
        refold("runs", nextKey),
      );
    },
    [read, refold, repoPath],
  );
  const fetchWorkflowRuns = useCallback(
    (branch: string | null = null, status: string | null = null, actor: string | null = null) =>
      load({ branch, status, actor }, SHARED_READ),
    [load],
  );
  const rerunRuns = useCallback((options: ReadOptions = SHARED_READ) => load(filterRef.current, options), [load]);

  const fetchBranchHistory = useCallback(
    async (names: string[]) => {
      const repo = repoPath;
      if (!repo) return;
      setHistoryBranches((current) => (names.every((b) => current.includes(b)) ? current : [...new Set([...current, ...names])]));
      await Promise.all(
        names.map((branch) =>
          api.workflowRuns(repo, branch, null, null).then(
            () => undefined,
            (error: unknown) => {
              if (alive.current) uiLog("github.data", "Branch history fetch failed", { repo, branch, error: errorMessage(error) });
            },
          ),
        ),
      );
    },
    [repoPath, alive],
  );

  const fetchRunDetails = useCallback(
    async (branch: string, force = false) => {
      const repo = repoPath;
      if (!repo) return;
      if (!force && detailsRef.current[branch] !== undefined) return;
      setDetailBranches((current) => (current.includes(branch) ? current : [...current, branch]));
      try {
        await api.runDetails(repo, branch);
      } catch (error) {
        if (alive.current) uiLog("github.data", "Run details fetch failed", { repo, branch, error: errorMessage(error) });
      }
    },
    [repoPath, alive],
  );

  const invalidateTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const invalidateWorkflowRuns = useCallback(() => {
    if (invalidateTimer.current !== null) clearTimeout(invalidateTimer.current);
    invalidateTimer.current = setTimeout(() => {
      invalidateTimer.current = null;
      void rerunRuns(OWN_READ);
    }, INVALIDATE_RUNS_DELAY_MS);
  }, [rerunRuns]);
  useEffect(
    () => () => {
      if (invalidateTimer.current !== null) clearTimeout(invalidateTimer.current);
    },
    [],
  );

  const upsertWorkflowRun = useCallback((run: T.WorkflowRun) => upsert("runs", key, run), [upsert, key]);
  const forgetBranches = useCallback(() => {
    setHistoryBranches(NONE);
    setDetailBranches(NONE);
  }, []);

  return {
    key,
    runs,
    history,
    details,
    fetchWorkflowRuns,
    rerunRuns,
    invalidateWorkflowRuns,
    upsertWorkflowRun,
    fetchBranchHistory,
    fetchRunDetails,
    forgetBranches,
  };
}
