// The provider of the area's GitHub data. Every set is a query of the page's query cache (one
// key per command and arguments): the provider reads it and watches what the cache holds, so
// two readers of one set share one request and every panel reading the same key shows the same
// answer. A set paints from its kept answer at once (the cache's persister restores it) and is
// read again behind it, with a spinner only before its first answer; the runs and statistics
// are refreshed on a timer and on refresh announcements.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { forgetGithubRepository, githubAreaCalls as api, githubAreaKeys as keyOf } from "@/data/githubArea";
import { errorDetails, errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { getQueryState, setQueryData, useQueryStates, watchQuery, type QueryState, type ReadOptions } from "@/lib/query";
import { announceRefresh, subscribeRefresh } from "@/lib/refresh";
import type * as T from "@/lib/types";
import { GithubDataContext, type GithubData } from "./context";
import { RecentInsertTracker, upsertByKey } from "./tracker";

export const BACKGROUND_REFRESH_MS = 300_000;
const SHARED_READ: ReadOptions = { shareFresh: true };
const OWN_READ: ReadOptions = {};
export const INVALIDATE_RUNS_DELAY_MS = 2_000;

type SetName =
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
const LABELS: Record<SetName, { fetching: string; received: string; failed: string }> = {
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

function httpStatusOf(error: unknown): number | null {
  const status = (errorDetails(error) as { httpStatus?: unknown } | undefined)?.httpStatus;
  return typeof status === "number" ? status : null;
}

interface RunsFilter {
  branch: string | null;
  status: string | null;
  actor: string | null;
}
interface IssuesFilter {
  state: string | null;
  labels: string | null;
  assignee: string | null;
  milestone: string | null;
}
const NO_RUNS_FILTER: RunsFilter = { branch: null, status: null, actor: null };
const NO_ISSUES_FILTER: IssuesFilter = { state: null, labels: null, assignee: null, milestone: null };

const runsKeyOf = (repo: string, f: RunsFilter) => keyOf.workflowRuns(repo, f.branch, f.status, f.actor);
const issuesKeyOf = (repo: string, f: IssuesFilter) => keyOf.issues(repo, f.state, f.labels, f.assignee, f.milestone);

// One empty value per kind, so that a set without an answer keeps its identity between renders.
const NONE: never[] = [];

/** The rows of a branch answer (a list, from older cores, or the list's record). */
function branchRows(answer: unknown): T.BranchRow[] {
  if (Array.isArray(answer)) return answer as T.BranchRow[];
  const branches = (answer as { branches?: unknown } | null | undefined)?.branches;
  return Array.isArray(branches) ? (branches as T.BranchRow[]) : NONE;
}

interface Shown<V> {
  data: V | undefined;
  /** Only before the set's first answer. */
  loading: boolean;
  /** Why the last read failed; none while a read is under way. */
  error: string | null;
}

/** What a set shows: the answer `now` holds, else `before`'s (the same set read with earlier filters). */
function shownOf<V>(now: QueryState<V>, before: QueryState<V> = now): Shown<V> {
  const data = now.data !== undefined ? now.data : before.data;
  return {
    data,
    loading: now.loading && data === undefined,
    error: !now.loading && now.error !== undefined && now.error !== null ? errorMessage(now.error) : null,
  };
}

type TrackedSet = "runs" | "issues" | "releases";
const ITEM_KEY: Record<TrackedSet, (item: unknown) => number> = {
  runs: (r) => (r as T.WorkflowRun).id,
  issues: (i) => (i as T.GithubIssue).number,
  releases: (r) => (r as T.GithubRelease).id,
};

/** The area's data for one repository path. */
export function useGithubDataValue(repoPath: string): GithubData {
  // The filters of the last read of the runs and issues: the keys the area shows.
  const [runsFilter, setRunsFilter] = useState<RunsFilter>(NO_RUNS_FILTER);
  const [issuesFilter, setIssuesFilter] = useState<IssuesFilter>(NO_ISSUES_FILTER);
  const runsFilterRef = useRef(runsFilter);
  const issuesFilterRef = useRef(issuesFilter);
  // Until the list of new filters has an answer, the one shown before stays (no spinner).
  const [shownKeys, setShownKeys] = useState(() => ({
    runs: runsKeyOf(repoPath, NO_RUNS_FILTER),
    issues: issuesKeyOf(repoPath, NO_ISSUES_FILTER),
  }));
  const [historyBranches, setHistoryBranches] = useState<readonly string[]>(NONE);
  const [detailBranches, setDetailBranches] = useState<readonly string[]>(NONE);
  const [lastRefreshed, setLastRefreshed] = useState<number | null>(null);
  const trackers = useRef<Record<TrackedSet, RecentInsertTracker<number>>>({
    runs: new RecentInsertTracker<number>(),
    issues: new RecentInsertTracker<number>(),
    releases: new RecentInsertTracker<number>(),
  });
  // An answer that arrives after the area closed changes nothing the area did (the cache keeps it).
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const keys = useMemo(
    () => ({
      runs: runsKeyOf(repoPath, runsFilter),
      issues: issuesKeyOf(repoPath, issuesFilter),
      releases: keyOf.releases(repoPath),
      branches: keyOf.branches(repoPath),
      stats: keyOf.overviewStats(repoPath),
      labels: keyOf.labels(repoPath),
      milestones: keyOf.milestones(repoPath),
      collaborators: keyOf.collaborators(repoPath),
      events: keyOf.events(repoPath),
      settings: keyOf.repoSettings(repoPath, false),
      forcedSettings: keyOf.repoSettings(repoPath, true),
      billing: keyOf.billing(repoPath),
    }),
    [repoPath, runsFilter, issuesFilter],
  );
  const historyKeys = useMemo(() => historyBranches.map((b) => keyOf.workflowRuns(repoPath, b, null, null)), [historyBranches, repoPath]);
  const detailKeys = useMemo(() => detailBranches.map((b) => keyOf.runDetails(repoPath, b)), [detailBranches, repoPath]);
  const watched = useMemo(() => [...new Set([...Object.values(keys), shownKeys.runs, shownKeys.issues])], [keys, shownKeys]);
  const states = useQueryStates<unknown>(watched);
  const historyStates = useQueryStates<T.WorkflowRun[]>(historyKeys);
  const detailStates = useQueryStates<T.WorkflowRunDetail[]>(detailKeys);
  const held = <V,>(key: string) => states[watched.indexOf(key)] as QueryState<V>;

  const runsNow = held<T.WorkflowRun[]>(keys.runs);
  const issuesNow = held<T.GithubIssue[]>(keys.issues);
  if ((runsNow.data !== undefined && shownKeys.runs !== keys.runs) || (issuesNow.data !== undefined && shownKeys.issues !== keys.issues)) {
    setShownKeys({
      runs: runsNow.data !== undefined ? keys.runs : shownKeys.runs,
      issues: issuesNow.data !== undefined ? keys.issues : shownKeys.issues,
    });
  }
  const runs = shownOf(runsNow, held(shownKeys.runs));
  const issues = shownOf(issuesNow, held(shownKeys.issues));
  const releases = shownOf(held<T.GithubRelease[]>(keys.releases));
  const branches = shownOf(held<unknown>(keys.branches));
  const stats = shownOf(held<T.OverviewStats>(keys.stats));
  const labels = shownOf(held<T.IssueLabel[]>(keys.labels));
  const milestones = shownOf(held<T.IssueMilestone[]>(keys.milestones));
  const collaborators = shownOf(held<T.Collaborator[]>(keys.collaborators));
  const events = shownOf(held<T.RepoEvent[]>(keys.events));
  const billing = shownOf(held<T.OrgBilling | null>(keys.billing));
  // A forced read of the settings is copied into the plain one; before either answered, the
  // forced one shows.
  const settingsPlain = held<T.GithubRepoSettings>(keys.settings);
  const settingsForced = held<T.GithubRepoSettings>(keys.forcedSettings);
  const settings = shownOf(settingsPlain.data !== undefined ? settingsPlain : settingsForced);
  const settingsLoading = (settingsPlain.loading || settingsForced.loading) && settings.data === undefined;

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

  // What the tracked lists show now, for an upsert into a list of new filters still unanswered.
  const shownLists = useRef<Record<TrackedSet, readonly unknown[] | undefined>>({ runs: undefined, issues: undefined, releases: undefined });
  useEffect(() => {
    shownLists.current = { runs: runs.data, issues: issues.data, releases: releases.data };
  });

  // GitHub's lists lag behind its own writes: a tracked list keeps the items changed here
  // lately over GitHub's answers, whoever asked for them. Per key, `answers` holds GitHub's last
  // answer as it came, and `seen` the list as the area last made or saw it (any other value the
  // cache takes is an answer).
  const answers = useRef(new Map<string, readonly unknown[]>());
  const seen = useRef(new Map<string, readonly unknown[]>());
  /** Holds `answer` in `key` with the items changed here lately kept as `shown` has them. */
  const hold = useCallback((name: TrackedSet, key: string, shown: readonly unknown[], answer: readonly unknown[]) => {
    const merged = trackers.current[name].merge(shown, answer, ITEM_KEY[name]);
    const held = getQueryState<unknown>(key).data;
    if (Array.isArray(held) && merged.length === held.length && merged.every((item, i) => item === held[i])) {
      seen.current.set(key, held);
      return;
    }
    seen.current.set(key, merged);
    setQueryData<unknown[]>(key, () => merged);
  }, []);
  /** Holds the last answer of `key` again: a read that shared it, or items whose time is up. */
  const refold = useCallback(
    (name: TrackedSet, key: string) => {
      const answer = answers.current.get(key);
      const held = getQueryState<unknown>(key).data;
      if (answer !== undefined && alive.current) hold(name, key, Array.isArray(held) ? held : NONE, answer);
    },
    [hold],
  );
  useEffect(() => {
    const tracked: [TrackedSet, string][] = [
      ["runs", keys.runs],
      ["issues", keys.issues],
      ["releases", keys.releases],
    ];
    const stops = tracked.map(([name, key]) => {
      const current = getQueryState<unknown>(key).data;
      if (Array.isArray(current)) seen.current.set(key, current);
      else seen.current.delete(key);
      return watchQuery<unknown>(key, (value) => {
        if (!Array.isArray(value) || value === seen.current.get(key)) return;
        answers.current.set(key, value);
        hold(name, key, seen.current.get(key) ?? NONE, value);
      });
    });
    return () => stops.forEach((stop) => stop());
  }, [keys.runs, keys.issues, keys.releases, hold]);

  /** Reads one set, logging it; a failure stays in the cache (shown by the sets that say why). */
  const read = useCallback(
    async (name: SetName, load: () => Promise<unknown>, logData?: object): Promise<void> => {
      const repo = repoPath;
      if (!repo) return;
      const words = LABELS[name];
      uiLog("github.data", words.fetching, { repo: repoNameOf(repo), ...logData });
      try {
        const value = await load();
        if (!alive.current) return;
        uiLog("github.data", words.received, { repo: repoNameOf(repo), count: Array.isArray(value) ? value.length : undefined });
      } catch (error) {
        if (!alive.current) return;
        if (name !== "runs" && name !== "issues") uiLog("github.data", words.failed, { repo, error: errorMessage(error) });
        if (name === "stats" && httpStatusOf(error) === 404) forgetGithubRepository(repo);
      }
    },
    [repoPath],
  );

  // Loads share a read begun since the last refresh announcement; an invalidation (the
  // caller changed something) asks for a run of its own.
  const loadWorkflowRuns = useCallback(
    (filter: RunsFilter, options: ReadOptions) => {
      runsFilterRef.current = filter;
      setRunsFilter((current) =>
        current.branch === filter.branch && current.status === filter.status && current.actor === filter.actor ? current : filter,
      );
      const key = runsKeyOf(repoPath, filter);
      return read("runs", () => api.workflowRuns(repoPath, filter.branch, filter.status, filter.actor, options), filter).then(
        () => refold("runs", key),
      );
    },
    [read, refold, repoPath],
  );
  const fetchWorkflowRuns = useCallback(
    (branch: string | null = null, status: string | null = null, actor: string | null = null) =>
      loadWorkflowRuns({ branch, status, actor }, SHARED_READ),
    [loadWorkflowRuns],
  );
  const rerunRuns = useCallback(
    (options: ReadOptions = SHARED_READ) => loadWorkflowRuns(runsFilterRef.current, options),
    [loadWorkflowRuns],
  );

  const loadIssues = useCallback(
    (filter: IssuesFilter, options: ReadOptions) => {
      issuesFilterRef.current = filter;
      setIssuesFilter((current) =>
        current.state === filter.state &&
        current.labels === filter.labels &&
        current.assignee === filter.assignee &&
        current.milestone === filter.milestone
          ? current
          : filter,
      );
      const key = issuesKeyOf(repoPath, filter);
      return read("issues", () => api.issues(repoPath, filter.state, filter.labels, filter.assignee, filter.milestone, options), filter).then(
        () => refold("issues", key),
      );
    },
    [read, refold, repoPath],
  );
  const fetchIssues = useCallback(
    (state: string | null = null, labels: string | null = null, assignee: string | null = null, milestone: string | null = null) =>
      loadIssues({ state, labels, assignee, milestone }, SHARED_READ),
    [loadIssues],
  );
  const rerunIssues = useCallback(
    (options: ReadOptions = SHARED_READ) => loadIssues(issuesFilterRef.current, options),
    [loadIssues],
  );

  const fetchReleases = useCallback(
    () => read("releases", () => api.releases(repoPath)).then(() => refold("releases", keyOf.releases(repoPath))),
    [read, refold, repoPath],
  );
  const fetchBranches = useCallback(() => read("branches", () => api.branches(repoPath)), [read, repoPath]);
  const fetchOverviewStats = useCallback(() => read("stats", () => api.overviewStats(repoPath)), [read, repoPath]);
  const fetchRepoLabels = useCallback(() => read("labels", () => api.labels(repoPath)), [read, repoPath]);
  const fetchMilestones = useCallback(() => read("milestones", () => api.milestones(repoPath)), [read, repoPath]);
  const fetchCollaborators = useCallback(() => read("collaborators", () => api.collaborators(repoPath)), [read, repoPath]);
  const fetchEvents = useCallback(() => read("events", () => api.events(repoPath)), [read, repoPath]);
  const fetchRepoSettings = useCallback(
    (force = false) =>
      read("settings", async () => {
        const value = await api.repoSettings(repoPath, force);
        // The plain read shows what the forced one found.
        if (force && alive.current) setQueryData(keyOf.repoSettings(repoPath, false), () => value);
        return value;
      }),
    [read, repoPath],
  );
  const fetchBilling = useCallback(() => read("billing", () => api.billing(repoPath)), [read, repoPath]);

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
    [repoPath],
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
    [repoPath],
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

  const invalidateIssues = useCallback(() => void rerunIssues(OWN_READ), [rerunIssues]);

  /** Puts `change` of a tracked list in the cache (and so in its kept copy) at once. */
  const changeList = useCallback((name: TrackedSet, key: string, change: (list: readonly unknown[]) => unknown[]) => {
    const current = getQueryState<unknown>(key).data;
    const next = change(Array.isArray(current) ? current : (shownLists.current[name] ?? NONE));
    // Known before the cache tells it, so that this change is not taken for an answer.
    seen.current.set(key, next);
    setQueryData<unknown[]>(key, () => next);
  }, []);
  const upsert = useCallback(
    (name: TrackedSet, key: string, item: unknown) => {
      trackers.current[name].track(ITEM_KEY[name](item));
      changeList(name, key, (list) => upsertByKey(list, item, ITEM_KEY[name]));
    },
    [changeList],
  );
  const upsertWorkflowRun = useCallback((run: T.WorkflowRun) => upsert("runs", keys.runs, run), [upsert, keys.runs]);
  const upsertIssue = useCallback((issue: T.GithubIssue) => upsert("issues", keys.issues, issue), [upsert, keys.issues]);
  const upsertRelease = useCallback((release: T.GithubRelease) => upsert("releases", keys.releases, release), [upsert, keys.releases]);
  const removeRelease = useCallback(
    (id: number) => {
      trackers.current.releases.forget(id);
      const other = (r: unknown) => (r as T.GithubRelease).id !== id;
      const answer = answers.current.get(keys.releases);
      if (answer !== undefined) answers.current.set(keys.releases, answer.filter(other));
      changeList("releases", keys.releases, (list) => list.filter(other));
    },
    [changeList, keys.releases],
  );

  const refreshAll = useCallback(async () => {
    const repo = repoPath;
    if (!repo) return;
    setHistoryBranches(NONE);
    setDetailBranches(NONE);
    // Announced first: what it makes stale is then read once, by these reads and by the views
    // that reload on it sharing them, not once before and again after.
    void announceRefresh(repo, "user-refresh", ["prs"]);
    const work = [
      rerunRuns(),
      rerunIssues(),
      fetchBranches(),
      fetchOverviewStats(),
      fetchRepoLabels(),
      fetchMilestones(),
      fetchCollaborators(),
      fetchBilling(),
      fetchReleases(),
      fetchEvents(),
      fetchRepoSettings(true),
    ];
    setLastRefreshed(Date.now());
    await Promise.all(work);
  }, [
    repoPath,
    rerunRuns,
    rerunIssues,
    fetchBranches,
    fetchOverviewStats,
    fetchRepoLabels,
    fetchMilestones,
    fetchCollaborators,
    fetchBilling,
    fetchReleases,
    fetchEvents,
    fetchRepoSettings,
  ]);

  // Background refresh: the runs (with their last filters) and the statistics.
  useEffect(() => {
    if (!repoPath) return;
    const refresh = () => {
      void rerunRuns();
      void fetchOverviewStats();
    };
    const timer = setInterval(refresh, BACKGROUND_REFRESH_MS);
    const stop = subscribeRefresh(repoPath, { scopes: () => ["github", "ci-changed"], callback: refresh });
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [repoPath, rerunRuns, fetchOverviewStats]);

  const branchList = useMemo(() => branchRows(branches.data), [branches.data]);
  return useMemo<GithubData>(
    () => ({
      workflowRuns: runs.data ?? NONE,
      workflowRunsLoading: runs.loading,
      workflowRunsError: runs.error,
      fetchWorkflowRuns,
      invalidateWorkflowRuns,
      upsertWorkflowRun,
      branches: branchList,
      branchesLoading: branches.loading,
      fetchBranches,
      overviewStats: stats.data ?? null,
      overviewStatsLoading: stats.loading,
      overviewStatsError: stats.error,
      fetchOverviewStats,
      historyByBranch: history,
      fetchBranchHistory,
      runDetailsByBranch: details,
      fetchRunDetails,
      issues: issues.data ?? NONE,
      issuesLoading: issues.loading,
      issuesError: issues.error,
      fetchIssues,
      invalidateIssues,
      upsertIssue,
      repoLabels: labels.data ?? NONE,
      repoLabelsLoading: labels.loading,
      fetchRepoLabels,
      milestones: milestones.data ?? NONE,
      milestonesLoading: milestones.loading,
      fetchMilestones,
      collaborators: collaborators.data ?? NONE,
      collaboratorsLoading: collaborators.loading,
      fetchCollaborators,
      billingData: billing.data ?? null,
      billingLoading: billing.loading,
      fetchBilling,
      releases: releases.data ?? NONE,
      releasesLoading: releases.loading,
      fetchReleases,
      upsertRelease,
      removeRelease,
      events: events.data ?? NONE,
      eventsLoading: events.loading,
      eventsError: events.error,
      fetchEvents,
      repoSettings: settings.data ?? null,
      repoSettingsLoading: settingsLoading,
      fetchRepoSettings,
      lastRefreshed,
      refreshAll,
    }),
    [
      runs.data,
      runs.loading,
      runs.error,
      branchList,
      branches.loading,
      stats.data,
      stats.loading,
      stats.error,
      history,
      details,
      issues.data,
      issues.loading,
      issues.error,
      labels.data,
      labels.loading,
      milestones.data,
      milestones.loading,
      collaborators.data,
      collaborators.loading,
      billing.data,
      billing.loading,
      releases.data,
      releases.loading,
      events.data,
      events.loading,
      events.error,
      settings.data,
      settingsLoading,
      lastRefreshed,
      fetchWorkflowRuns,
      invalidateWorkflowRuns,
      upsertWorkflowRun,
      fetchBranches,
      fetchOverviewStats,
      fetchBranchHistory,
      fetchRunDetails,
      fetchIssues,
      invalidateIssues,
      upsertIssue,
      fetchRepoLabels,
      fetchMilestones,
      fetchCollaborators,
      fetchBilling,
      fetchReleases,
      upsertRelease,
      removeRelease,
      fetchEvents,
      fetchRepoSettings,
      refreshAll,
    ],
  );
}

function ProviderBody({ repoPath, children }: { repoPath: string; children: ReactNode }) {
  const value = useGithubDataValue(repoPath);
  return <GithubDataContext.Provider value={value}>{children}</GithubDataContext.Provider>;
}

/** One data context per repository path: another path starts over from that path's answers. */
export function GithubDataProvider({ repoPath, children }: { repoPath: string; children: ReactNode }) {
  return (
    <ProviderBody key={repoPath} repoPath={repoPath}>
      {children}
    </ProviderBody>
  );
}
