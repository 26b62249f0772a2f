// The calls behind the GitHub area's shared data: lists and records read for its tabs.

import { call, type CommandValue } from "@/lib/ipc";

export const githubAreaCalls = {
  workflowRuns: (repoPath: string, branch: string | null, status: string | null, actor: string | null) =>
    call("get_workflow_runs", { repoPath, branch, status, actor }),
  runDetails: (repoPath: string, branch: string) => call("get_workflow_run_details", { repoPath, branch }),
  issues: (repoPath: string, state: string | null, labels: string | null, assignee: string | null, milestone: string | null) =>
    call("list_issues", { repoPath, state, labels, assignee, milestone }),
  releases: (repoPath: string) => call("list_releases", { repoPath, perPage: 30 }),
  branches: (repoPath: string): Promise<unknown> => call("get_branches", { repoPath }),
  overviewStats: (repoPath: string) => call("get_overview_stats", { repoPath }),
  labels: (repoPath: string) => call("list_repo_labels", { repoPath }),
  milestones: (repoPath: string) => call("list_milestones", { repoPath }),
  collaborators: (repoPath: string) => call("list_collaborators", { repoPath }),
  events: (repoPath: string) => call("list_repo_events", { repoPath }),
  repoSettings: (repoPath: string, force: boolean) => call("get_repo_settings", { repoPath, force }),
  billing: (repoPath: string): Promise<CommandValue<"get_org_billing">> => call("get_org_billing", { repoPath }),
};

export type GithubAreaCalls = typeof githubAreaCalls;
