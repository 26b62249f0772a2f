// The provider of the area's GitHub data. Every set is a query of the page's query cache (one
// key per command and arguments): the provider reads it and watches what the cache holds, so
// two readers of one set share one request and every panel reading the same key shows the same
// answer. A set paints from its kept answer at once (the cache's persister restores it) and is
// read again behind it, with a spinner only before its first answer; the runs and statistics
// are refreshed on a timer and on refresh announcements. The sets are read by subject (useRuns,
// useIssues, useReleases, useRepositorySets); this file puts them together.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { announceRefresh, subscribeRefresh } from "@/lib/refresh";
import { GithubDataContext, type GithubData } from "./context";
import { NONE, OWN_READ } from "./sets";
import { useIssues } from "./useIssues";
import { useFollowAnswers, useRecentChanges } from "./useRecentChanges";
import { useReleases } from "./useReleases";
import { useRepositorySets } from "./useRepositorySets";
import { useRuns } from "./useRuns";
import { useAlive, useSetRead } from "./useSetRead";

export const BACKGROUND_REFRESH_MS = 300_000;
export { INVALIDATE_RUNS_DELAY_MS } from "./useRuns";

/** The area's data for one repository path. */
export function useGithubDataValue(repoPath: string): GithubData {
  const alive = useAlive();
  const read = useSetRead(repoPath, alive);
  const recent = useRecentChanges(alive);
  const {
    key: runsKey,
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
  } = useRuns(repoPath, read, recent, alive);
  const {
    key: issuesKey,
    issues,
    labels,
    milestones,
    collaborators,
    fetchIssues,
    rerunIssues,
    upsertIssue,
    fetchRepoLabels,
    fetchMilestones,
    fetchCollaborators,
  } = useIssues(repoPath, read, recent);
  const { key: releasesKey, releases, fetchReleases, upsertRelease, removeRelease } = useReleases(repoPath, read, recent);
  const {
    branches,
    branchesLoading,
    stats,
    events,
    billing,
    settings,
    settingsLoading,
    fetchBranches,
    fetchOverviewStats,
    fetchEvents,
    fetchRepoSettings,
    fetchBilling,
  } = useRepositorySets(repoPath, read, alive);
  useFollowAnswers(
    recent,
    { runs: runsKey, issues: issuesKey, releases: releasesKey },
    { runs: runs.data, issues: issues.data, releases: releases.data },
  );
  const [lastRefreshed, setLastRefreshed] = useState<number | null>(null);

  const invalidateIssues = useCallback(() => void rerunIssues(OWN_READ), [rerunIssues]);

  const refreshAll = useCallback(async () => {
    const repo = repoPath;
    if (!repo) return;
    forgetBranches();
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
    forgetBranches,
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

  return useMemo<GithubData>(
    () => ({
      workflowRuns: runs.data ?? NONE,
      workflowRunsLoading: runs.loading,
      workflowRunsError: runs.error,
      fetchWorkflowRuns,
      invalidateWorkflowRuns,
      upsertWorkflowRun,
      branches,
      branchesLoading,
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
      billingError: billing.error,
      fetchBilling,
      releases: releases.data ?? NONE,
      releasesLoading: releases.loading,
      releasesError: releases.error,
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
      branches,
      branchesLoading,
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
      billing.error,
      releases.data,
      releases.loading,
      releases.error,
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
