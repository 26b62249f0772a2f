// The provider of the area's GitHub data: each set paints from its cached copy, is fetched in
// the background (no spinner once it has loaded), shares a fetch already in flight, and is
// refreshed on a timer and on refresh announcements.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { githubAreaCalls as api } from "@/data/githubArea";
import { errorDetails, errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import type { ReadOptions } from "@/lib/query";
import { announceRefresh, subscribeRefresh } from "@/lib/refresh";
import { readJson, removeKey } from "@/lib/storage";
import type * as T from "@/lib/types";
import { cachedBilling, cacheKeys, writeGithubCache } from "./cache";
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

interface Sets {
  runs: T.WorkflowRun[];
  issues: T.GithubIssue[];
  releases: T.GithubRelease[];
  branches: T.BranchRow[];
  stats: T.OverviewStats | null;
  labels: T.IssueLabel[];
  milestones: T.IssueMilestone[];
  collaborators: T.Collaborator[];
  events: T.RepoEvent[];
  settings: T.GithubRepoSettings | null;
  billing: T.OrgBilling | null;
}

interface State {
  sets: Sets;
  loading: Partial<Record<SetName, boolean>>;
  runsError: string | null;
  issuesError: string | null;
  statsError: string | null;
  eventsError: string | null;
  history: Record<string, T.WorkflowRun[]>;
  details: Record<string, T.WorkflowRunDetail[]>;
  lastRefreshed: number | null;
}

const EMPTY_SETS: Sets = {
  runs: [],
  issues: [],
  releases: [],
  branches: [],
  stats: null,
  labels: [],
  milestones: [],
  collaborators: [],
  events: [],
  settings: null,
  billing: null,
};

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

// Sets whose concurrent fetches share one call.
const SHARED: ReadonlySet<SetName> = new Set<SetName>([
  "runs",
  "branches",
  "stats",
  "labels",
  "milestones",
  "collaborators",
  "events",
  "settings",
]);

function httpStatusOf(error: unknown): number | null {
  const status = (errorDetails(error) as { httpStatus?: unknown } | undefined)?.httpStatus;
  return typeof status === "number" ? status : null;
}

function isPresent(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  return !Array.isArray(value) || value.length > 0;
}

function cacheKeyOf(name: SetName, repo: string): string | null {
  switch (name) {
    case "events":
      return null;
    case "billing":
      return null; // written per organisation
    case "stats":
      return cacheKeys.stats(repo);
    case "settings":
      return cacheKeys.settings(repo);
    default:
      return cacheKeys[name](repo);
  }
}

function restoredSets(repo: string): { sets: Sets; loaded: Set<SetName> } {
  const sets: Sets = { ...EMPTY_SETS };
  const loaded = new Set<SetName>();
  const record = sets as unknown as Record<SetName, unknown>;
  for (const name of Object.keys(EMPTY_SETS) as SetName[]) {
    const key = cacheKeyOf(name, repo);
    const value = name === "billing" ? cachedBilling(repo) : key === null ? null : readJson<unknown>(key, null);
    if (!isPresent(value)) continue;
    // A list key holding something else (an older format) is ignored.
    if (Array.isArray(EMPTY_SETS[name]) !== Array.isArray(value)) continue;
    record[name] = value;
    loaded.add(name);
  }
  return { sets, loaded };
}

function initialState(repo: string): { state: State; loaded: Set<SetName> } {
  const { sets, loaded } = restoredSets(repo);
  return {
    state: { sets, loading: {}, runsError: null, issuesError: null, statsError: null, eventsError: null, history: {}, details: {}, lastRefreshed: null },
    loaded,
  };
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

/** The area's data for one repository path (a new path starts from that path's caches). */
export function useGithubDataValue(repoPath: string): GithubData {
  const [init] = useState(() => initialState(repoPath));
  const [state, setState] = useState<State>(init.state);
  // The current state, for folding answers into what is shown now.
  const stateRef = useRef(state);
  const loaded = useRef(init.loaded);
  const inFlight = useRef(new Map<SetName, Promise<void>>());
  const trackers = useRef({
    runs: new RecentInsertTracker<number>(),
    issues: new RecentInsertTracker<number>(),
    releases: new RecentInsertTracker<number>(),
  });
  const runsFilter = useRef<RunsFilter>({ branch: null, status: null, actor: null });
  const issuesFilter = useRef<IssuesFilter>({ state: null, labels: null, assignee: null, milestone: null });
  // Answers that arrive after the area closed are dropped.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const update = useCallback((change: (s: State) => State) => {
    stateRef.current = change(stateRef.current);
    setState(stateRef.current);
  }, []);


  const fetchSet = useCallback(
    <N extends SetName>(name: N, load: () => Promise<Sets[N]>, fold: (previous: Sets[N], fresh: Sets[N]) => Sets[N], logData?: object): Promise<void> => {
      const repo = repoPath;
      if (!repo) return Promise.resolve();
      if (SHARED.has(name)) {
        const pending = inFlight.current.get(name);
        if (pending) return pending;
      }
      const labels = LABELS[name];
      const showSpinner = !loaded.current.has(name);
      update((s) => ({
        ...s,
        loading: showSpinner ? { ...s.loading, [name]: true } : s.loading,
        runsError: name === "runs" ? null : s.runsError,
        issuesError: name === "issues" ? null : s.issuesError,
        statsError: name === "stats" ? null : s.statsError,
        eventsError: name === "events" ? null : s.eventsError,
      }));
      uiLog("github.data", labels.fetching, { repo: repoNameOf(repo), ...logData });
      const run = (async () => {
        try {
          const fresh = await load();
          if (!alive.current) return;
          const value = fold(stateRef.current.sets[name], fresh);
          update((s) => ({ ...s, sets: { ...s.sets, [name]: value } }));
          const key = cacheKeyOf(name, repo);
          if (key !== null) writeGithubCache(key, value);
          if (name === "billing" && value && typeof (value as T.OrgBilling).org === "string") {
            writeGithubCache(cacheKeys.orgBilling((value as T.OrgBilling).org), value);
          }
          loaded.current.add(name);
          uiLog("github.data", labels.received, {
            repo: repoNameOf(repo),
            count: Array.isArray(value) ? value.length : undefined,
          });
        } catch (error) {
          if (!alive.current) return;
          const message = errorMessage(error);
          if (name === "runs") update((s) => ({ ...s, runsError: message }));
          else if (name === "issues") update((s) => ({ ...s, issuesError: message }));
          else {
            uiLog("github.data", labels.failed, { repo, error: message });
            // The overview says why it has nothing to show rather than looking empty.
            if (name === "stats" && httpStatusOf(error) === 404) {
              // GitHub no longer has the repository under this name (deleted, renamed or moved
              // away from the token): what was cached describes something that is gone.
              removeKey(cacheKeys.stats(repo));
              loaded.current.delete("stats");
              update((s) => ({ ...s, sets: { ...s.sets, stats: null }, statsError: message }));
            } else if (name === "stats") update((s) => ({ ...s, statsError: message }));
            if (name === "events") update((s) => ({ ...s, eventsError: message }));
          }
        } finally {
          inFlight.current.delete(name);
          if (alive.current) update((s) => ({ ...s, loading: { ...s.loading, [name]: false } }));
        }
      })();
      if (SHARED.has(name)) inFlight.current.set(name, run);
      return run;
    },
    [update, repoPath],
  );

  const replace = <V,>(_previous: V, fresh: V): V => fresh;

  // Loads share a read begun since the last refresh announcement; an invalidation (the
  // caller changed something) asks for a run of its own.
  const loadWorkflowRuns = useCallback(
    (branch: string | null, status: string | null, actor: string | null, options: ReadOptions) => {
      runsFilter.current = { branch, status, actor };
      return fetchSet(
        "runs",
        () => api.workflowRuns(repoPath, branch, status, actor, options),
        (previous, fresh) => trackers.current.runs.merge(previous, fresh, (r) => r.id),
        { branch, status, actor },
      );
    },
    [fetchSet, repoPath],
  );
  const fetchWorkflowRuns = useCallback(
    (branch: string | null = null, status: string | null = null, actor: string | null = null) =>
      loadWorkflowRuns(branch, status, actor, SHARED_READ),
    [loadWorkflowRuns],
  );
  const rerunRuns = useCallback(
    (options: ReadOptions = SHARED_READ) => {
      const f = runsFilter.current;
      return loadWorkflowRuns(f.branch, f.status, f.actor, options);
    },
    [loadWorkflowRuns],
  );

  const loadIssues = useCallback(
    (issueState: string | null, labels: string | null, assignee: string | null, milestone: string | null, options: ReadOptions) => {
      issuesFilter.current = { state: issueState, labels, assignee, milestone };
      return fetchSet(
        "issues",
        () => api.issues(repoPath, issueState, labels, assignee, milestone, options),
        (previous, fresh) => trackers.current.issues.merge(previous, fresh, (i) => i.number),
        { state: issueState, labels, assignee, milestone },
      );
    },
    [fetchSet, repoPath],
  );
  const fetchIssues = useCallback(
    (issueState: string | null = null, labels: string | null = null, assignee: string | null = null, milestone: string | null = null) =>
      loadIssues(issueState, labels, assignee, milestone, SHARED_READ),
    [loadIssues],
  );
  const rerunIssues = useCallback(
    (options: ReadOptions = SHARED_READ) => {
      const f = issuesFilter.current;
      return loadIssues(f.state, f.labels, f.assignee, f.milestone, options);
    },
    [loadIssues],
  );

  const fetchReleases = useCallback(
    () =>
      fetchSet(
        "releases",
        () => api.releases(repoPath),
        (previous, fresh) => trackers.current.releases.merge(previous, fresh, (r) => r.id),
      ),
    [fetchSet, repoPath],
  );
  const fetchBranches = useCallback(
    () =>
      fetchSet(
        "branches",
        async () => {
          const answer = await api.branches(repoPath);
          if (Array.isArray(answer)) return answer as T.BranchRow[];
          const branches = (answer as { branches?: unknown } | null)?.branches;
          return Array.isArray(branches) ? (branches as T.BranchRow[]) : [];
        },
        replace,
      ),
    [fetchSet, repoPath],
  );
  const fetchOverviewStats = useCallback(
    () => fetchSet("stats", () => api.overviewStats(repoPath), replace),
    [fetchSet, repoPath],
  );
  const fetchRepoLabels = useCallback(
    () => fetchSet("labels", () => api.labels(repoPath), replace),
    [fetchSet, repoPath],
  );
  const fetchMilestones = useCallback(
    () => fetchSet("milestones", () => api.milestones(repoPath), replace),
    [fetchSet, repoPath],
  );
  const fetchCollaborators = useCallback(
    () => fetchSet("collaborators", () => api.collaborators(repoPath), replace),
    [fetchSet, repoPath],
  );
  const fetchEvents = useCallback(
    () => fetchSet("events", () => api.events(repoPath), replace),
    [fetchSet, repoPath],
  );
  const fetchRepoSettings = useCallback(
    (force = false) =>
      fetchSet("settings", () => api.repoSettings(repoPath, force), replace),
    [fetchSet, repoPath],
  );
  const fetchBilling = useCallback(
    () => fetchSet("billing", () => api.billing(repoPath), replace),
    [fetchSet, repoPath],
  );

  const fetchBranchHistory = useCallback(async (names: string[]) => {
    const repo = repoPath;
    if (!repo) return;
    await Promise.all(
      names.map(async (branch) => {
        let runs: T.WorkflowRun[];
        try {
          runs = await api.workflowRuns(repo, branch, null, null);
        } catch (error) {
          runs = [];
          uiLog("github.data", "Branch history fetch failed", { repo, branch, error: errorMessage(error) });
        }
        if (alive.current) update((s) => ({ ...s, history: { ...s.history, [branch]: runs } }));
      }),
    );
  }, [update, repoPath]);

  const fetchRunDetails = useCallback(async (branch: string, force = false) => {
    const repo = repoPath;
    if (!repo) return;
    if (!force && stateRef.current.details[branch] !== undefined) return;
    try {
      const runs = await api.runDetails(repo, branch);
      if (alive.current) update((s) => ({ ...s, details: { ...s.details, [branch]: runs } }));
    } catch (error) {
      uiLog("github.data", "Run details fetch failed", { repo, branch, error: errorMessage(error) });
    }
  }, [update, repoPath]);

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

  const invalidateIssues = useCallback(() => {
    loaded.current.delete("issues");
    void rerunIssues(OWN_READ);
  }, [rerunIssues]);

  const upsert = useCallback(
    <N extends "runs" | "issues" | "releases">(name: N, key: number, item: Sets[N][number]) => {
      trackers.current[name].track(key);
      update((s) => {
        const list = upsertByKey(s.sets[name] as Sets[N][number][], item, (x) =>
          name === "issues" ? (x as T.GithubIssue).number : (x as { id: number }).id,
        );
        const key = cacheKeyOf(name, repoPath);
        if (key !== null) writeGithubCache(key, list);
        return { ...s, sets: { ...s.sets, [name]: list } };
      });
    },
    [update, repoPath],
  );
  const upsertWorkflowRun = useCallback((run: T.WorkflowRun) => upsert("runs", run.id, run), [upsert]);
  const upsertIssue = useCallback((issue: T.GithubIssue) => upsert("issues", issue.number, issue), [upsert]);
  const upsertRelease = useCallback((release: T.GithubRelease) => upsert("releases", release.id, release), [upsert]);
  const removeRelease = useCallback(
    (id: number) => {
      trackers.current.releases.forget(id);
      update((s) => {
        const list = s.sets.releases.filter((r) => r.id !== id);
        writeGithubCache(cacheKeys.releases(repoPath), list);
        return { ...s, sets: { ...s.sets, releases: list } };
      });
    },
    [update, repoPath],
  );

  const refreshAll = useCallback(async () => {
    const repo = repoPath;
    if (!repo) return;
    loaded.current.clear();
    update((s) => ({ ...s, history: {}, details: {} }));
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
    update((s) => ({ ...s, lastRefreshed: Date.now() }));
    await Promise.all(work);
  }, [
    repoPath,
    update,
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

  const { sets, loading } = state;
  return useMemo<GithubData>(
    () => ({
      workflowRuns: sets.runs,
      workflowRunsLoading: loading.runs === true,
      workflowRunsError: state.runsError,
      fetchWorkflowRuns,
      invalidateWorkflowRuns,
      upsertWorkflowRun,
      branches: sets.branches,
      branchesLoading: loading.branches === true,
      fetchBranches,
      overviewStats: sets.stats,
      overviewStatsLoading: loading.stats === true,
      overviewStatsError: state.statsError,
      fetchOverviewStats,
      historyByBranch: state.history,
      fetchBranchHistory,
      runDetailsByBranch: state.details,
      fetchRunDetails,
      issues: sets.issues,
      issuesLoading: loading.issues === true,
      issuesError: state.issuesError,
      fetchIssues,
      invalidateIssues,
      upsertIssue,
      repoLabels: sets.labels,
      repoLabelsLoading: loading.labels === true,
      fetchRepoLabels,
      milestones: sets.milestones,
      milestonesLoading: loading.milestones === true,
      fetchMilestones,
      collaborators: sets.collaborators,
      collaboratorsLoading: loading.collaborators === true,
      fetchCollaborators,
      billingData: sets.billing,
      billingLoading: loading.billing === true,
      fetchBilling,
      releases: sets.releases,
      releasesLoading: loading.releases === true,
      fetchReleases,
      upsertRelease,
      removeRelease,
      events: sets.events,
      eventsLoading: loading.events === true,
      eventsError: state.eventsError,
      fetchEvents,
      repoSettings: sets.settings,
      repoSettingsLoading: loading.settings === true,
      fetchRepoSettings,
      lastRefreshed: state.lastRefreshed,
      refreshAll,
    }),
    [
      sets,
      loading,
      state.runsError,
      state.issuesError,
      state.statsError,
      state.eventsError,
      state.history,
      state.details,
      state.lastRefreshed,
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

/** One data context per repository path: another path starts over from that path's caches. */
export function GithubDataProvider({ repoPath, children }: { repoPath: string; children: ReactNode }) {
  return (
    <ProviderBody key={repoPath} repoPath={repoPath}>
      {children}
    </ProviderBody>
  );
}
