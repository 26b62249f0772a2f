// What the GitHub area's tabs share: every GitHub list and record they show, loaded once per open
// area, cached and refreshed by the area's provider. Tabs read it through `useGithubData`; a test
// of a single tab provides its own value.

import { createContext, useContext } from "react";
import type * as T from "@/lib/types";

export type NavigableTab = "overview" | "issues" | "prs" | "actions" | "releases" | "billing" | "settings";

/** A jump to another tab of the area, and to an item on it. */
export interface GithubNavRequest {
  tab: NavigableTab;
  issueNumber?: number;
  prNumber?: number;
  releaseId?: number;
}

export interface GithubData {
  workflowRuns: T.WorkflowRun[];
  workflowRunsLoading: boolean;
  workflowRunsError: string | null;
  fetchWorkflowRuns: (branch?: string | null, status?: string | null, actor?: string | null) => Promise<void>;
  invalidateWorkflowRuns: () => void;
  upsertWorkflowRun: (run: T.WorkflowRun) => void;

  branches: T.BranchRow[];
  branchesLoading: boolean;
  fetchBranches: () => Promise<void>;

  overviewStats: T.OverviewStats | null;
  overviewStatsLoading: boolean;
  /** Why the last statistics fetch failed (the cached statistics stay); absent in older fakes. */
  overviewStatsError?: string | null;
  fetchOverviewStats: () => Promise<void>;

  historyByBranch: Record<string, T.WorkflowRun[]>;
  fetchBranchHistory: (branches: string[]) => Promise<void>;
  runDetailsByBranch: Record<string, T.WorkflowRunDetail[]>;
  fetchRunDetails: (branch: string, force?: boolean) => Promise<void>;

  issues: T.GithubIssue[];
  issuesLoading: boolean;
  issuesError: string | null;
  fetchIssues: (state?: string | null, labels?: string | null, assignee?: string | null, milestone?: string | null) => Promise<void>;
  invalidateIssues: () => void;
  upsertIssue: (issue: T.GithubIssue) => void;

  repoLabels: T.IssueLabel[];
  repoLabelsLoading: boolean;
  fetchRepoLabels: () => Promise<void>;
  milestones: T.IssueMilestone[];
  milestonesLoading: boolean;
  fetchMilestones: () => Promise<void>;
  collaborators: T.Collaborator[];
  collaboratorsLoading: boolean;
  fetchCollaborators: () => Promise<void>;

  billingData: T.OrgBilling | null;
  billingLoading: boolean;
  /** Why the last billing fetch failed (the cached billing stays); absent in older fakes. */
  billingError?: string | null;
  fetchBilling: () => Promise<void>;

  releases: T.GithubRelease[];
  releasesLoading: boolean;
  /** Why the last releases fetch failed (the cached list stays); absent in older fakes. */
  releasesError?: string | null;
  fetchReleases: () => Promise<void>;
  upsertRelease: (release: T.GithubRelease) => void;
  /** A release deleted here leaves the list at once and is not put back by an older answer. */
  removeRelease: (id: number) => void;

  events: T.RepoEvent[];
  eventsLoading: boolean;
  /** Why the last events fetch failed; absent in older fakes. */
  eventsError?: string | null;
  fetchEvents: () => Promise<void>;

  repoSettings: T.GithubRepoSettings | null;
  repoSettingsLoading: boolean;
  fetchRepoSettings: (force?: boolean) => Promise<void>;

  lastRefreshed: number | null;
  refreshAll: () => Promise<void>;
}

export const GithubDataContext = createContext<GithubData | null>(null);

/** The area's data; only inside the area. */
export function useGithubData(): GithubData {
  const data = useContext(GithubDataContext);
  if (!data) throw new Error("useGithubData outside the GitHub area");
  return data;
}

export const GithubNavContext = createContext<(request: GithubNavRequest) => void>(() => {});

/** Jumps to another tab of the area (and an item on it). */
export function useGithubNav(): { navigateTo: (request: GithubNavRequest) => void } {
  return { navigateTo: useContext(GithubNavContext) };
}
