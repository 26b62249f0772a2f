// The reads and writes of the GitHub area's issues tab: list counts, one issue with its comments,
// relationships and projects, the repository's issue types, the signed-in user, edits, branch from
// an issue, creation.
//
// Every read goes through the query cache, one key per command and arguments. What describes the
// repository or the user (issue types, the signed-in user) is shared by every reader since the
// last refresh announcement; what belongs to one issue is asked for afresh on each visit, as
// GitHub may have changed it meanwhile, and again after the write that changed it.

import type { CommandArgs, CommandValue } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { readCommand, useCommandQuery } from "@/lib/query";
import { issueWritten } from "./githubArea";
import type * as T from "@/lib/types";

/** A run of its own (queued behind one in flight): never an answer read before the caller asked. */
const OWN_RUN = {};

/**
 * The issues of one state and filter through the query cache: the list's own read and the
 * counts of both states ask for the same thing after a filter change, and share one request.
 */
export function readIssues(args: CommandArgs<"list_issues">): Promise<CommandValue<"list_issues">> {
  return readCommand("list_issues", args);
}

export function readIssue(repoPath: string, number: number): Promise<T.GithubIssue> {
  return readCommand("get_issue", { repoPath, number }, OWN_RUN);
}

export async function readIssueComments(repoPath: string, issueNumber: number): Promise<T.IssueComment[]> {
  const list = await readCommand("list_issue_comments_for_issue", { repoPath, issueNumber }, OWN_RUN);
  return Array.isArray(list) ? list : [];
}

export interface IssueRelations {
  parent: T.SubIssueRef | null;
  subs: T.SubIssueRef[];
  prs: T.LinkedPr[];
}

/** Parent, sub-issues and linked pull requests; a part GitHub does not answer reads as none. */
export async function readIssueRelations(repoPath: string, issueNumber: number): Promise<IssueRelations> {
  const args = { repoPath, issueNumber };
  const [parent, subs, prs] = await Promise.all([
    readCommand("get_parent_issue", args, OWN_RUN).catch(() => null),
    readCommand("list_sub_issues", args, OWN_RUN).catch(() => []),
    readCommand("list_linked_prs", args, OWN_RUN).catch(() => []),
  ]);
  return { parent: parent ?? null, subs: Array.isArray(subs) ? subs : [], prs: Array.isArray(prs) ? prs : [] };
}

/**
 * The projects the issue is in and those of the organisation it could join. Issue number 0
 * reads only the organisation's (the new-issue form). A failure is thrown: the caller says why.
 */
export async function readIssueProjects(repoPath: string, issueNumber: number): Promise<T.IssueProjectData> {
  const answer = await readCommand("list_issue_project_data", { repoPath, issueNumber }, OWN_RUN);
  return { linkedItems: answer?.linkedItems ?? [], orgProjects: answer?.orgProjects ?? [] };
}

export async function readIssueTypes(repoPath: string): Promise<T.IssueType[]> {
  const list = await readCommand("list_issue_types", { repoPath });
  return Array.isArray(list) ? list : [];
}

/** The branch a new branch is offered to start from (asked each time it is offered); null when the repository names none. */
export async function readDefaultBaseBranch(repoPath: string): Promise<string | null> {
  const name = await readCommand("get_default_base_branch", { repoPath }, OWN_RUN);
  return typeof name === "string" && name !== "" ? name : null;
}

/**
 * The signed-in user's login (null until known or when nobody is signed in). One key per
 * repository for every view that asks (an issue's detail, the new-issue form), so they share one
 * request until a refresh is announced.
 */
export function useAuthenticatedUser(repoPath: string): string | null {
  const { data } = useCommandQuery("get_authenticated_user", { repoPath });
  return typeof data === "string" && data !== "" ? data : null;
}

// ---- writes
//
// Each takes the title a failure is reported under, or null when the caller names the failure
// itself (or lets it pass): the write reports it once, never the caller as well.

function failure(errorTitle: string | null): { errorTitle: string } | { suppressErrorToast: () => boolean } {
  return errorTitle === null ? { suppressErrorToast: () => true } : { errorTitle };
}

/** An edit of the issue: the fields left out stay as they are (the command reads null as "leave it"). */
export interface IssueChange {
  title?: string | null;
  body?: string | null;
  state?: "open" | "closed";
  labels?: string[];
  assignees?: string[];
  milestone?: number;
  /** A null milestone leaves it; removing it has to be said outright. */
  clearMilestone?: boolean;
}

const UNCHANGED = { title: null, body: null, state: null, labels: null, assignees: null, milestone: null } as const;

/** What an issue write changes: the repository's issue lists (see issueWritten). */
function listsOf(repoPath: string) {
  return (issue: T.GithubIssue) => {
    if (issue && typeof issue.number === "number") issueWritten(repoPath, issue);
  };
}

export function updateIssue(repoPath: string, number: number, change: IssueChange, errorTitle: string | null): Promise<T.GithubIssue> {
  return runMutation(
    { command: "update_issue", repoPath, onSuccess: listsOf(repoPath), ...failure(errorTitle) },
    { repoPath, number, ...UNCHANGED, ...change },
  );
}

export function setIssueType(repoPath: string, issueNumber: number, typeName: string | null, errorTitle: string | null): Promise<T.GithubIssue> {
  return runMutation({ command: "set_issue_type", repoPath, onSuccess: listsOf(repoPath), ...failure(errorTitle) }, { repoPath, issueNumber, typeName });
}

export function commentOnIssue(repoPath: string, issueNumber: number, body: string, errorTitle: string): Promise<null> {
  return runMutation({ command: "create_comment_on_issue", repoPath, ...failure(errorTitle) }, { repoPath, issueNumber, body });
}

export function addIssueToProject(repoPath: string, issueNumber: number, projectId: string, errorTitle: string | null): Promise<T.ProjectItemAdded> {
  return runMutation({ command: "add_issue_to_project", repoPath, ...failure(errorTitle) }, { repoPath, issueNumber, projectId });
}

export function removeIssueFromProject(repoPath: string, item: Pick<T.ProjectItem, "projectId" | "itemId">, errorTitle: string): Promise<T.ProjectItemRemoved> {
  return runMutation({ command: "remove_issue_from_project", repoPath, ...failure(errorTitle) }, { repoPath, projectId: item.projectId, itemId: item.itemId });
}

/**
 * Makes a branch for the issue, checks it out and assigns the issue to the user; answers the
 * branch's name. The branch lists, the log, the status and the GitHub area are announced stale.
 */
export function createBranchFromIssue(
  repoPath: string,
  issue: Pick<T.GithubIssue, "number" | "title">,
  startPoint: string | null,
  errorTitle: string,
): Promise<string> {
  return runMutation(
    {
      command: "create_branch_from_issue",
      repoPath,
      reason: "mutation",
      invalidate: ["sidebar-core", "status", "log", "github", "stacks"],
      ...failure(errorTitle),
    },
    { repoPath, issueNumber: issue.number, issueTitle: issue.title, checkout: true, assignToSelf: true, startPoint },
  );
}

export interface NewIssue {
  title: string;
  body: string;
  labels: string[];
  assignees: string[];
  milestone: { number: number; title: string } | null;
  typeName: string | null;
  projects: T.OrgProject[];
}

/** What GitHub's create does not take, applied after it one request at a time. */
export type FollowUp = "milestone" | "type" | "project";

/**
 * Creates the issue, then applies milestone, type and projects in turn. Answers the latest issue
 * and the follow-ups that failed (for the caller to name; none is reported on its own); a failure
 * of the creation itself is reported under `errorTitle` and thrown.
 */
export async function createIssue(repoPath: string, form: NewIssue, errorTitle: string): Promise<{ issue: T.GithubIssue; failed: { step: FollowUp; name: string }[] }> {
  const { title, body, labels, assignees } = form;
  let issue = await runMutation({ command: "create_issue", repoPath, errorTitle, onSuccess: listsOf(repoPath) }, { repoPath, title, body, labels, assignees });
  const failed: { step: FollowUp; name: string }[] = [];
  if (form.milestone) {
    try {
      issue = await updateIssue(repoPath, issue.number, { milestone: form.milestone.number }, null);
    } catch {
      failed.push({ step: "milestone", name: form.milestone.title });
    }
  }
  if (form.typeName) {
    try {
      issue = await setIssueType(repoPath, issue.number, form.typeName, null);
    } catch {
      failed.push({ step: "type", name: form.typeName });
    }
  }
  for (const project of form.projects) {
    try {
      await addIssueToProject(repoPath, issue.number, project.id, null);
    } catch {
      failed.push({ step: "project", name: project.title });
    }
  }
  return { issue, failed };
}
