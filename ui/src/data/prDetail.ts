// The pull request detail's reads and writes: the record with its checks and conversation, the
// head branch, projects, job steps and logs; merging, auto-merge, state, title, fields, body,
// comments, reviewers, projects and the head branch's deletion.
//
// Every read is a run of its own through the query cache: the detail shows GitHub's state, which
// changes without any announcement here, so an answer held from an earlier look is never taken
// for a new one; reads asked while one runs still share the run queued behind it. Writes report
// their own failure (once) and re-read or announce what they made stale; the detail only keeps
// what they answer.

import { notifySuccess, repoNameOf, reportError } from "@/lib/errors";
import type { CommandArgs, CommandValue } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { queryKey, readCommand } from "@/lib/query";
import { announceRefresh } from "@/lib/refresh";
import type * as T from "@/lib/types";

/** The remote the pull request's head branch is pushed to, as everywhere in the GitHub area. */
const ORIGIN = "origin";

// ---- reads

/**
 * The record with its checks and conversation. `shared`: a reload after a refresh announcement,
 * which shares a run begun since it; otherwise a run of its own.
 */
export function readPrDetail(repoPath: string, prNumber: number, headRef: string, shared = false): Promise<T.PrDetail> {
  return readCommand("get_pr_detail", { repoPath, prNumber, headRef }, shared ? { shareFresh: true } : {});
}

/** The query key of that record, for watching what the cache holds and for writes that change it. */
export function prDetailKey(repoPath: string, prNumber: number, headRef: string): string {
  return queryKey("get_pr_detail", { repoPath, prNumber, headRef });
}

/** Whether the head branch is still on the remote (a merged pull request may have lost it). */
export function headBranchExists(repoPath: string, branch: string): Promise<boolean> {
  return readCommand("remote_branch_exists", { repoPath, remote: ORIGIN, branch }, {});
}

export function readProjectData(repoPath: string, issueNumber: number): Promise<T.IssueProjectData> {
  return readCommand("list_issue_project_data", { repoPath, issueNumber }, {});
}

export function readReviews(repoPath: string, prNumber: number): Promise<T.PrReview[]> {
  return readCommand("list_reviews", { repoPath, prNumber }, {});
}

export function readIssueComments(repoPath: string, prNumber: number): Promise<T.PrIssueComment[]> {
  return readCommand("list_issue_comments", { repoPath, prNumber }, {});
}

export function readJobSteps(repoPath: string, jobId: number): Promise<T.WorkflowJob> {
  return readCommand("get_job_steps", { repoPath, jobId }, {});
}

export function readJobLogs(repoPath: string, jobId: number): Promise<string> {
  return readCommand("get_workflow_job_logs", { repoPath, jobId }, {});
}

// ---- merging and the head branch

/** Fetches origin after GitHub changed its branches; a failure is only logged, nothing waits on it. */
function fetchOriginQuietly(repoPath: string): Promise<void> {
  return runMutation({ command: "fetch_remote", repoPath, suppressErrorToast: () => true }, { repoPath }).then(
    () => undefined,
    () => undefined,
  );
}

export interface MergeRequest {
  prNumber: number;
  method: string;
  commitTitle: string | null;
  commitMessage: string | null;
}

/**
 * Merges the pull request. GitHub may answer without merging: that is reported here with its
 * message and the outcome returned all the same. A merge fetches origin and announces the
 * branches, log and pull requests as stale.
 */
export async function mergePr(repoPath: string, request: MergeRequest): Promise<T.MergeOutcome> {
  const outcome = await runMutation(
    {
      command: "merge_pr",
      repoPath,
      errorTitle: "Merge failed",
      successToast: (o) =>
        o.mergeResult.merged ? { title: "PR merged", description: `#${request.prNumber} merged successfully.` } : null,
    },
    { repoPath, ...request },
  );
  if (!outcome.mergeResult.merged) {
    reportError("Merge failed", outcome.mergeResult.message || "Unknown error", { repoName: repoNameOf(repoPath) });
    return outcome;
  }
  void fetchOriginQuietly(repoPath);
  void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "prs", "github"]);
  return outcome;
}

/** How long GitHub takes before a fetch no longer sees a deleted branch. */
export const BRANCH_DELETE_SETTLE_MS = 1500;

/** Deletes the head branch on origin, then fetches (once GitHub has settled) and announces the branches as stale. */
export async function deleteHeadBranch(repoPath: string, branch: string): Promise<void> {
  await runMutation(
    {
      command: "delete_remote_branch",
      repoPath,
      errorTitle: "Failed to delete branch",
      successToast: () => ({ title: "Branch deleted", description: `Remote branch "${branch}" deleted.` }),
    },
    { repoPath, remote: ORIGIN, branch, force: false },
  );
  setTimeout(() => {
    void fetchOriginQuietly(repoPath).then(() => announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]));
  }, BRANCH_DELETE_SETTLE_MS);
}

/**
 * Turns auto-merge on. Its failure is not reported here: the caller tells what GitHub's
 * refusal means (a setting of the repository, a branch rule) and reports that.
 */
export function enableAutoMerge(repoPath: string, prNumber: number, method: string): Promise<T.PullRequestRow> {
  return runMutation(
    {
      command: "enable_pr_auto_merge",
      repoPath,
      successToast: () => ({ title: "Auto-merge enabled", description: `PR #${prNumber} will auto-merge via ${method} when checks pass` }),
      suppressErrorToast: () => true,
    },
    { repoPath, prNumber, mergeMethod: method.toUpperCase() },
  );
}

export function disableAutoMerge(repoPath: string, prNumber: number): Promise<T.PullRequestRow> {
  return runMutation(
    {
      command: "disable_pr_auto_merge",
      repoPath,
      errorTitle: "Failed to disable auto-merge",
      successToast: () => ({ title: "Auto-merge disabled", description: `Auto-merge has been turned off for PR #${prNumber}` }),
    },
    { repoPath, prNumber },
  );
}

// ---- state

/** A change of state: the pull request lists of the repository are stale after it. */
function changeState<K extends "mark_pr_ready" | "update_pr_state">(
  command: K,
  args: CommandArgs<K>,
  success: [string, string],
  failure: string,
): Promise<CommandValue<K>> {
  return runMutation(
    {
      command,
      repoPath: args.repoPath,
      invalidate: ["prs", "github"],
      errorTitle: failure,
      successToast: () => ({ title: success[0], description: success[1] }),
    },
    args,
  );
}

export function markPrReady(repoPath: string, prNumber: number): Promise<T.PullRequestRow> {
  return changeState(
    "mark_pr_ready",
    { repoPath, prNumber },
    ["PR published", `#${prNumber} is now ready for review`],
    "Failed to publish draft PR",
  );
}

export function closePr(repoPath: string, prNumber: number): Promise<T.PullRequestRow> {
  return changeState(
    "update_pr_state",
    { repoPath, prNumber, state: "closed" },
    ["PR closed", `#${prNumber} has been closed`],
    "Failed to close PR",
  );
}

export function reopenPr(repoPath: string, prNumber: number): Promise<T.PullRequestRow> {
  return changeState(
    "update_pr_state",
    { repoPath, prNumber, state: "open" },
    ["PR reopened", `#${prNumber} has been reopened`],
    "Failed to reopen PR",
  );
}

// ---- title and fields (the pull request's side as an issue)

type IssueFields = Partial<{ assignees: string[]; labels: string[]; milestone: number; clearMilestone: boolean; title: string }>;

/** Every field of `update_issue` left alone except those given. */
function editIssue(repoPath: string, number: number, fields: IssueFields, errorTitle: string, successTitle?: string) {
  return runMutation(
    {
      command: "update_issue",
      repoPath,
      errorTitle,
      successToast: () => (successTitle ? { title: successTitle } : null),
    },
    { repoPath, number, title: null, body: null, state: null, labels: null, assignees: null, milestone: null, ...fields },
  );
}

export function renamePr(repoPath: string, number: number, title: string): Promise<T.GithubIssue> {
  return editIssue(repoPath, number, { title }, "Failed to update title", "Title updated");
}

/** `failure` tells a cleared list from a changed one. */
export function setPrAssignees(repoPath: string, number: number, logins: string[], failure: string): Promise<T.GithubIssue> {
  return editIssue(repoPath, number, { assignees: logins }, failure);
}

export function setPrLabels(repoPath: string, number: number, names: string[], failure: string): Promise<T.GithubIssue> {
  return editIssue(repoPath, number, { labels: names }, failure);
}

/** null removes the milestone. */
export function setPrMilestone(repoPath: string, number: number, milestone: number | null): Promise<T.GithubIssue> {
  // A null milestone means "leave it" to the command; removing it is said outright.
  const fields = milestone === null ? { clearMilestone: true } : { milestone };
  return editIssue(repoPath, number, fields, "Failed to update milestone");
}

/** Replaces the description (linking or unlinking issues rewrites it); `failure` names the change. */
export async function writePrBody(repoPath: string, prNumber: number, body: string, failure: string): Promise<void> {
  await runMutation({ command: "update_pr_body", repoPath, errorTitle: failure }, { repoPath, prNumber, body });
}

// ---- conversation and reviewers

/** Posts a comment; the caller reads the comments again (`readIssueComments`). */
export async function postPrComment(repoPath: string, prNumber: number, body: string): Promise<void> {
  await runMutation(
    { command: "create_issue_comment", repoPath, errorTitle: "Failed to post comment", successToast: () => ({ title: "Comment posted" }) },
    { repoPath, prNumber, body },
  );
}

/** Requests a review; the caller reads the reviews again (`readReviews`). */
export async function requestReviewer(repoPath: string, prNumber: number, login: string): Promise<void> {
  await runMutation(
    {
      command: "request_reviewers",
      repoPath,
      errorTitle: "Failed to request reviewer",
      successToast: () => ({ title: "Reviewer requested", description: login }),
    },
    { repoPath, prNumber, reviewers: [login] },
  );
}

// ---- projects

/**
 * Adds the pull request to a project and answers its project items read again (the new
 * item's id and status are GitHub's). Done only once that read answers: a failed read reports
 * the addition as failed, as the item cannot be shown.
 */
export async function addToProject(repoPath: string, issueNumber: number, project: T.OrgProject): Promise<T.ProjectItem[]> {
  const failure = "Failed to add to project";
  await runMutation({ command: "add_issue_to_project", repoPath, errorTitle: failure }, { repoPath, projectId: project.id, issueNumber });
  let fresh: T.IssueProjectData;
  try {
    fresh = await readProjectData(repoPath, issueNumber);
  } catch (error) {
    reportError(failure, error, { repoName: repoNameOf(repoPath) });
    throw error;
  }
  notifySuccess("Added to project", project.title);
  return fresh.linkedItems;
}

export async function removeFromProject(repoPath: string, item: T.ProjectItem, projectTitle: string): Promise<void> {
  await runMutation(
    {
      command: "remove_issue_from_project",
      repoPath,
      errorTitle: "Failed to remove from project",
      successToast: () => ({ title: "Removed from project", description: projectTitle }),
    },
    { repoPath, projectId: item.projectId, itemId: item.itemId },
  );
}

/** Removes every item in turn, stopping at the first failure (reported once). */
export async function clearProjectItems(repoPath: string, items: readonly T.ProjectItem[]): Promise<void> {
  for (const item of items) {
    await runMutation(
      { command: "remove_issue_from_project", repoPath, errorTitle: "Failed to clear projects" },
      { repoPath, projectId: item.projectId, itemId: item.itemId },
    );
  }
}
