// The calls behind the GitHub area's shared data: lists and records read for its tabs. Every
// read goes through the query cache, one key per command and arguments, so the tabs, panels
// and timers asking for the same thing after one refresh share one request. GitHub's answers
// are also kept in local storage (within a budget, the repositories written longest ago giving
// way first), so an area opened again paints at once and is refreshed behind.

import type { CommandArgs, CommandName, CommandValue } from "@/lib/ipc";
import { dropQueryData, invalidateQueries, queryKey, readCommand, updateQueries, type ReadOptions } from "@/lib/query";
import type * as T from "@/lib/types";
import { QueryPersister, type PersistedCommand, type SlotReader } from "@/lib/queryPersist";

const SHARED: ReadOptions = { shareFresh: true };

/** The arguments of each read, so that a read and a key for it always agree. */
const args = {
  workflowRuns: (repoPath: string, branch: string | null, status: string | null, actor: string | null) => ({
    repoPath,
    branch,
    status,
    actor,
  }),
  runDetails: (repoPath: string, branch: string) => ({ repoPath, branch }),
  issues: (repoPath: string, state: string | null, labels: string | null, assignee: string | null, milestone: string | null) => ({
    repoPath,
    state,
    labels,
    assignee,
    milestone,
  }),
  releases: (repoPath: string) => ({ repoPath, perPage: 30 }),
  repo: (repoPath: string) => ({ repoPath }),
  repoSettings: (repoPath: string, force: boolean) => ({ repoPath, force }),
};

export const githubAreaCalls = {
  workflowRuns: (repoPath: string, branch: string | null, status: string | null, actor: string | null, options = SHARED) =>
    readCommand("get_workflow_runs", args.workflowRuns(repoPath, branch, status, actor), options),
  runDetails: (repoPath: string, branch: string, options = SHARED) =>
    readCommand("get_workflow_run_details", args.runDetails(repoPath, branch), options),
  issues: (
    repoPath: string,
    state: string | null,
    labels: string | null,
    assignee: string | null,
    milestone: string | null,
    options = SHARED,
  ) => readCommand("list_issues", args.issues(repoPath, state, labels, assignee, milestone), options),
  releases: (repoPath: string, options = SHARED) => readCommand("list_releases", args.releases(repoPath), options),
  branches: (repoPath: string, options = SHARED): Promise<unknown> => readCommand("get_branches", args.repo(repoPath), options),
  overviewStats: (repoPath: string, options = SHARED) => readCommand("get_overview_stats", args.repo(repoPath), options),
  labels: (repoPath: string, options = SHARED) => readCommand("list_repo_labels", args.repo(repoPath), options),
  milestones: (repoPath: string, options = SHARED) => readCommand("list_milestones", args.repo(repoPath), options),
  collaborators: (repoPath: string, options = SHARED) => readCommand("list_collaborators", args.repo(repoPath), options),
  events: (repoPath: string, options = SHARED) => readCommand("list_repo_events", args.repo(repoPath), options),
  repoSettings: (repoPath: string, force: boolean, options = SHARED) =>
    readCommand("get_repo_settings", args.repoSettings(repoPath, force), options),
  billing: (repoPath: string, options = SHARED): Promise<CommandValue<"get_org_billing">> =>
    readCommand("get_org_billing", args.repo(repoPath), options),
};

export type GithubAreaCalls = typeof githubAreaCalls;

const key = <K extends CommandName>(command: K, commandArgs: CommandArgs<K>) => queryKey(command, commandArgs);

/** The query keys of the same reads, for watching what the cache holds for them. */
export const githubAreaKeys = {
  workflowRuns: (repoPath: string, branch: string | null, status: string | null, actor: string | null) =>
    key("get_workflow_runs", args.workflowRuns(repoPath, branch, status, actor)),
  runDetails: (repoPath: string, branch: string) => key("get_workflow_run_details", args.runDetails(repoPath, branch)),
  issues: (repoPath: string, state: string | null, labels: string | null, assignee: string | null, milestone: string | null) =>
    key("list_issues", args.issues(repoPath, state, labels, assignee, milestone)),
  releases: (repoPath: string) => key("list_releases", args.releases(repoPath)),
  branches: (repoPath: string) => key("get_branches", args.repo(repoPath)),
  overviewStats: (repoPath: string) => key("get_overview_stats", args.repo(repoPath)),
  labels: (repoPath: string) => key("list_repo_labels", args.repo(repoPath)),
  milestones: (repoPath: string) => key("list_milestones", args.repo(repoPath)),
  collaborators: (repoPath: string) => key("list_collaborators", args.repo(repoPath)),
  events: (repoPath: string) => key("list_repo_events", args.repo(repoPath)),
  repoSettings: (repoPath: string, force: boolean) => key("get_repo_settings", args.repoSettings(repoPath, force)),
  billing: (repoPath: string) => key("get_org_billing", args.repo(repoPath)),
};

// ---- issue lists ------------------------------------------------------------------------

export interface IssueListFilter {
  state: string | null;
  labels: string | null;
  assignee: string | null;
  milestone: string | null;
}

const ISSUES_PREFIX = "list_issues ";

/** The filters of a key of `repoPath`'s (or, without it, any repository's) issue lists; null for any other key. */
export function issueListFilterOf(queryKeyText: string, repoPath?: string): IssueListFilter | null {
  if (!queryKeyText.startsWith(ISSUES_PREFIX)) return null;
  try {
    const a = JSON.parse(queryKeyText.slice(ISSUES_PREFIX.length)) as Partial<Record<keyof IssueListFilter | "repoPath", unknown>>;
    if (repoPath !== undefined && a.repoPath !== repoPath) return null;
    const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
    return { state: text(a.state), labels: text(a.labels), assignee: text(a.assignee), milestone: text(a.milestone) };
  } catch {
    return null;
  }
}

/**
 * Whether GitHub lists `issue` under `filter` (the state defaults to open, as the core's does).
 * A filter written in a form this page does not send is taken as met.
 */
export function issueInList(issue: Pick<T.GithubIssue, "state" | "labels" | "assignees" | "milestone">, filter: IssueListFilter): boolean {
  const state = (filter.state ?? "open").toLowerCase();
  if (state !== "all" && (issue.state ?? "").toLowerCase() !== state) return false;
  if (filter.labels !== null) {
    const names = new Set((issue.labels ?? []).map((l) => l.name.toLowerCase()));
    if (!filter.labels.split(",").every((name) => names.has(name.trim().toLowerCase()))) return false;
  }
  if (filter.assignee !== null && filter.assignee !== "*" && filter.assignee !== "none") {
    if (!(issue.assignees ?? []).some((a) => a.login === filter.assignee)) return false;
  }
  if (filter.milestone !== null && /^\d+$/.test(filter.milestone) && issue.milestone?.number !== Number(filter.milestone)) return false;
  return true;
}

/** `list` with `issue` in its place: replaced or put first where it belongs, taken out where it does not. */
export function placeIssue(list: readonly T.GithubIssue[], issue: T.GithubIssue, filter: IssueListFilter): T.GithubIssue[] {
  const others = list.filter((i) => i.number !== issue.number);
  if (!issueInList(issue, filter)) return others.length === list.length ? (list as T.GithubIssue[]) : others;
  const index = list.findIndex((i) => i.number === issue.number);
  if (index < 0) return [issue, ...list];
  const next = [...list];
  next[index] = issue;
  return next;
}

/**
 * An issue changed here, as GitHub answered the write: every issue list of the repository the
 * cache holds shows it where it now belongs at once (closed: out of the open lists, into the
 * closed ones), and each is read anew when next asked, never from an answer begun before.
 */
export function issueWritten(repoPath: string, issue: T.GithubIssue): void {
  const isList = (k: string) => issueListFilterOf(k, repoPath) !== null;
  updateQueries<unknown>(isList, (k, list) => (Array.isArray(list) ? placeIssue(list as T.GithubIssue[], issue, issueListFilterOf(k, repoPath)!) : list));
  invalidateQueries(isList);
}

// ---- kept answers ------------------------------------------------------------------------

export const GITHUB_CACHE_PREFIX = "korvane:gh:";
/** Characters all of GitHub's kept answers may take together (local storage holds about 5 million). */
export const GITHUB_CACHE_BUDGET = 1_500_000;
/** A single answer larger than this is not kept at all. */
export const GITHUB_CACHE_ENTRY_LIMIT = 250_000;

/**
 * The slot of a repository's set: `<set>:<repo>`, the filters (when any is set) written into
 * the name so that each filtered list keeps its own answer and never paints another's.
 */
function repoSlot(set: string, a: Record<string, unknown>, filters: readonly string[] = []): string {
  const given = filters.filter((name) => a[name] !== null && a[name] !== undefined);
  const query = given.map((name) => `${name}=${encodeURIComponent(String(a[name]))}`).join("&");
  return `${query === "" ? set : `${set}?${query}`}:${String(a.repoPath)}`;
}

const perRepo = (set: string, shape: "list" | "object", filters: readonly string[] = []): PersistedCommand => ({
  shape,
  slots: (a) => (typeof a.repoPath === "string" ? [repoSlot(set, a, filters)] : []),
});

/** Where the slots of one repository's sets (and the billing of an organisation) are kept. */
export const githubSlots = {
  set: (set: string, repoPath: string) => `${set}:${repoPath}`,
  repoBilling: (repoPath: string) => `billing:${repoPath}`,
  orgBilling: (org: string) => `billing:org:${org}`,
};

function isBilling(value: unknown): value is CommandValue<"get_org_billing"> & object {
  return typeof value === "object" && value !== null && typeof (value as { org?: unknown }).org === "string";
}

/**
 * The kept billing of the repository's organisation. Billing is kept per organisation, so the
 * organisation is taken from a repository entry (written by earlier versions), else from the
 * owner in the kept statistics.
 */
function restoreBilling(a: Record<string, unknown>, read: SlotReader): unknown {
  const repoPath = String(a.repoPath);
  const repoEntry = read(githubSlots.repoBilling(repoPath), "object");
  const fallback = isBilling(repoEntry) ? repoEntry : undefined;
  let org: string | null = fallback && fallback.org !== "" ? fallback.org : null;
  if (org === null) {
    const stats = read(githubSlots.set("stats", repoPath), "object") as { repo?: { fullName?: unknown } } | undefined;
    const fullName = stats?.repo?.fullName;
    if (typeof fullName === "string" && fullName.includes("/")) org = fullName.slice(0, fullName.indexOf("/"));
  }
  if (org === null) return fallback;
  const orgEntry = read(githubSlots.orgBilling(org), "object");
  return isBilling(orgEntry) ? orgEntry : fallback;
}

// The local branch list is not among them: it is the core's, read by the repository's tab
// long before the area opens, and kept would be written again on every refresh of the sidebar.
const GITHUB_PERSISTED: Record<string, PersistedCommand> = {
  get_workflow_runs: perRepo("runs", "list", ["branch", "status", "actor"]),
  list_issues: perRepo("issues", "list", ["state", "labels", "assignee", "milestone"]),
  list_releases: perRepo("releases", "list"),
  get_overview_stats: perRepo("stats", "object"),
  list_repo_labels: perRepo("labels", "list"),
  list_milestones: perRepo("milestones", "list"),
  list_collaborators: perRepo("collaborators", "list"),
  // Forced or not, the settings are the same record, kept in one slot (which the repository
  // tab also reads for the default branch).
  get_repo_settings: perRepo("settings", "object"),
  get_org_billing: {
    shape: "object",
    slots: (_a, value) => (isBilling(value) && value.org !== "" ? [githubSlots.orgBilling(value.org)] : []),
    restore: restoreBilling,
  },
};

export const githubPersister = new QueryPersister({
  prefix: GITHUB_CACHE_PREFIX,
  budget: GITHUB_CACHE_BUDGET,
  entryLimit: GITHUB_CACHE_ENTRY_LIMIT,
  commands: GITHUB_PERSISTED,
});
githubPersister.attach();

/** GitHub's reads of a repository (the local branch list is the core's, not GitHub's). */
const GITHUB_COMMANDS: ReadonlySet<string> = new Set([
  "get_workflow_runs",
  "get_workflow_run_details",
  "list_issues",
  "list_releases",
  "get_overview_stats",
  "list_repo_labels",
  "list_milestones",
  "list_collaborators",
  "list_repo_events",
  "get_repo_settings",
  "get_org_billing",
]);

function repoOfKey(queryKeyText: string): string | null {
  const space = queryKeyText.indexOf(" ");
  if (space < 0 || !GITHUB_COMMANDS.has(queryKeyText.slice(0, space))) return null;
  try {
    const repoPath = (JSON.parse(queryKeyText.slice(space + 1)) as { repoPath?: unknown } | null)?.repoPath;
    return typeof repoPath === "string" ? repoPath : null;
  } catch {
    return null;
  }
}

/**
 * GitHub no longer has the repository under this name (deleted, renamed, moved away from the
 * token): every answer held or kept about it describes something that is gone.
 */
export function forgetGithubRepository(repoPath: string): void {
  dropQueryData((k) => repoOfKey(k) === repoPath);
  githubPersister.forgetGroup(repoPath);
}
