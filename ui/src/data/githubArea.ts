// The calls behind the GitHub area's shared data: lists and records read for its tabs. Every
// read goes through the query cache, one key per command and arguments, so the tabs, panels
// and timers asking for the same thing after one refresh share one request.

import type { CommandValue } from "@/lib/ipc";
import { readCommand, type ReadOptions } from "@/lib/query";

const SHARED: ReadOptions = { shareFresh: true };

export const githubAreaCalls = {
  workflowRuns: (repoPath: string, branch: string | null, status: string | null, actor: string | null, options = SHARED) =>
    readCommand("get_workflow_runs", { repoPath, branch, status, actor }, options),
  runDetails: (repoPath: string, branch: string, options = SHARED) =>
    readCommand("get_workflow_run_details", { repoPath, branch }, options),
  issues: (
    repoPath: string,
    state: string | null,
    labels: string | null,
    assignee: string | null,
    milestone: string | null,
    options = SHARED,
  ) => readCommand("list_issues", { repoPath, state, labels, assignee, milestone }, options),
  releases: (repoPath: string, options = SHARED) => readCommand("list_releases", { repoPath, perPage: 30 }, options),
  branches: (repoPath: string, options = SHARED): Promise<unknown> => readCommand("get_branches", { repoPath }, options),
  overviewStats: (repoPath: string, options = SHARED) => readCommand("get_overview_stats", { repoPath }, options),
  labels: (repoPath: string, options = SHARED) => readCommand("list_repo_labels", { repoPath }, options),
  milestones: (repoPath: string, options = SHARED) => readCommand("list_milestones", { repoPath }, options),
  collaborators: (repoPath: string, options = SHARED) => readCommand("list_collaborators", { repoPath }, options),
  events: (repoPath: string, options = SHARED) => readCommand("list_repo_events", { repoPath }, options),
  repoSettings: (repoPath: string, force: boolean, options = SHARED) =>
    readCommand("get_repo_settings", { repoPath, force }, options),
  billing: (repoPath: string, options = SHARED): Promise<CommandValue<"get_org_billing">> =>
    readCommand("get_org_billing", { repoPath }, options),
};

export type GithubAreaCalls = typeof githubAreaCalls;
