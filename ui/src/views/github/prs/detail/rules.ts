// The pull request detail's rules, apart from React: merge methods and their defaults, the merge
// button's look, the mergeability banner, the checks summary, activity and participants, the
// "Closes #n" edits of the description, and which outside text may reach CSS or the opener.

import { autoMergeRefusalDetails } from "@/lib/errors";
import { plural } from "@/lib/plural";
import { relativeTime } from "@/lib/relativeTime";
import type * as T from "@/lib/types";

export type MergeMethod = "merge" | "squash" | "rebase";

export const MERGE_METHODS: { method: MergeMethod; label: string; description: string }[] = [
  { method: "merge", label: "Create merge commit", description: "All commits will be added via a merge commit." },
  { method: "squash", label: "Squash and merge", description: "All commits will be combined into one commit." },
  { method: "rebase", label: "Rebase and merge", description: "All commits will be rebased onto the base branch." },
];

export function methodLabel(method: MergeMethod): string {
  return MERGE_METHODS.find((m) => m.method === method)?.label ?? method;
}

type MergeSettings = Pick<
  T.GithubRepoSettings,
  "allowMergeCommit" | "allowSquashMerge" | "allowRebaseMerge" | "mergeCommitTitle" | "mergeCommitMessage" | "squashMergeCommitMessage"
>;

/** The methods the repository allows; all three without settings or when it allows none. */
export function allowedMergeMethods(settings: Partial<MergeSettings> | null | undefined): MergeMethod[] {
  if (!settings) return ["merge", "squash", "rebase"];
  const allowed: MergeMethod[] = [];
  if (settings.allowMergeCommit) allowed.push("merge");
  if (settings.allowSquashMerge) allowed.push("squash");
  if (settings.allowRebaseMerge) allowed.push("rebase");
  return allowed.length > 0 ? allowed : ["merge", "squash", "rebase"];
}

/** The commit title and message a merge by `method` proposes. */
export function defaultCommitText(
  method: MergeMethod,
  pr: Pick<T.PullRequestRow, "title" | "number" | "body" | "headRefName"> | null | undefined,
  settings: Partial<MergeSettings> | null | undefined,
): { title: string; message: string } {
  if (!pr || !settings) return { title: "", message: "" };
  const body = pr.body ?? "";
  if (method === "merge") {
    const title =
      settings.mergeCommitTitle === "PR_TITLE"
        ? `${pr.title} (#${pr.number})`
        : `Merge pull request #${pr.number} from ${pr.headRefName}`;
    const message =
      settings.mergeCommitMessage === "PR_BODY" ? body : settings.mergeCommitMessage === "BLANK" ? "" : pr.title;
    return { title, message };
  }
  if (method === "squash") {
    return {
      title: `${pr.title} (#${pr.number})`,
      message: settings.squashMergeCommitMessage === "PR_BODY" ? body : "",
    };
  }
  return { title: "", message: "" };
}

export function hasConflicts(pr: Pick<T.PullRequestRow, "mergeable" | "mergeableState">): boolean {
  return pr.mergeable === false || mergeState(pr) === "dirty";
}

function mergeState(pr: Pick<T.PullRequestRow, "mergeableState">): string | null {
  return pr.mergeableState ? pr.mergeableState.toLowerCase() : null;
}

export type MergeButtonTone = "conflict" | "checking" | "pending" | "failing" | "ready";

export interface MergeButtonLook {
  tone: MergeButtonTone;
  label: string;
  tooltip: string | null;
  /** Disabled by the pull request's own state (merging and archived come on top). */
  blocked: boolean;
}

export function mergeButtonLook(
  pr: Pick<T.PullRequestRow, "mergeable" | "mergeableState">,
  ciState: T.CiState | null | undefined,
  method: MergeMethod,
): MergeButtonLook {
  if (hasConflicts(pr)) {
    return { tone: "conflict", label: "Can't merge", tooltip: "This branch has conflicts that must be resolved", blocked: true };
  }
  if (pr.mergeable === null || pr.mergeable === undefined) {
    return { tone: "checking", label: "Checking...", tooltip: "GitHub is still computing merge status", blocked: true };
  }
  const label = methodLabel(method);
  if (ciState === "pending") {
    return {
      tone: "pending",
      label,
      tooltip: "Checks are still in progress — merge will be available once they complete",
      blocked: false,
    };
  }
  if (ciState === "failure") {
    return { tone: "failing", label, tooltip: "Some checks have failed — you can still merge", blocked: false };
  }
  return { tone: "ready", label, tooltip: null, blocked: false };
}

export interface MergeBanner {
  tone: "checking" | "red" | "amber" | "green";
  title: string;
  detail?: string;
}

/** The mergeability banner of an open pull request whose full record is loaded. */
export function mergeBanner(pr: Pick<T.PullRequestRow, "mergeable" | "mergeableState">): MergeBanner | null {
  const state = mergeState(pr);
  if (pr.mergeable === null || pr.mergeable === undefined || state === "unknown") {
    return { tone: "checking", title: "Checking merge status..." };
  }
  if (hasConflicts(pr)) {
    return {
      tone: "red",
      title: "This branch has conflicts that must be resolved",
      detail: "Conflicts prevent this pull request from being merged. Resolve the conflicts locally and push the changes.",
    };
  }
  switch (state) {
    case "blocked":
      return {
        tone: "amber",
        title: "Merging is blocked",
        detail: "Required status checks or reviews have not been satisfied. You can still merge once checks pass.",
      };
    case "behind":
      return {
        tone: "amber",
        title: "This branch is out of date",
        detail: "The base branch has been updated. Update this branch before merging.",
      };
    case "unstable":
      return {
        tone: "amber",
        title: "Some checks have not passed",
        detail: "This pull request is mergeable but has failing non-required status checks.",
      };
  }
  if (pr.mergeable === true && (state === "clean" || state === "has_hooks")) {
    return { tone: "green", title: "This branch has no conflicts with the base branch" };
  }
  return null;
}

/** A job the workflow file declares that has not started: no usable id, nothing to open. */
export function isPlannedRun(run: Pick<T.CiCheckRun, "status">): boolean {
  return run.status === "planned";
}

/** Queued or running, in the REST or the GraphQL spelling. */
export function runIsActive(run: Pick<T.CiCheckRun, "status">): boolean {
  const s = run.status.toLowerCase();
  return s === "in_progress" || s === "inprogress" || s === "queued";
}

function failedRun(run: T.CiCheckRun): boolean {
  const c = run.conclusion?.toLowerCase();
  return c === "failure" || c === "timed_out";
}

/** The checks box's header text. */
export function checksSummary(ci: Pick<T.CiStatus, "state" | "checkRuns" | "totalCount">): string {
  const total = ci.totalCount || ci.checkRuns.length;
  if (ci.state === "success") return total === 1 ? "1 check passed" : `All ${total} checks passed`;
  if (ci.state === "failure") return `${ci.checkRuns.filter(failedRun).length} of ${plural(total, "check")} failed`;
  if (ci.state === "pending") {
    const running = ci.checkRuns.filter((r) => !r.conclusion && !isPlannedRun(r)).length;
    return `${running} of ${plural(total, "check")} in progress`;
  }
  return plural(total, "check");
}

export type RunIcon = "planned" | "queued" | "success" | "failure" | "stopped" | "neutral" | "running";

export function runIcon(run: Pick<T.CiCheckRun, "status" | "conclusion">): RunIcon {
  if (isPlannedRun(run)) return "planned";
  if (runIsActive(run)) return "queued";
  switch (run.conclusion?.toLowerCase()) {
    case "success":
      return "success";
    case "failure":
    case "timed_out":
      return "failure";
    case "cancelled":
    case "skipped":
      return "stopped";
    case "neutral":
      return "neutral";
    default:
      return "running";
  }
}

export function runIsFailed(run: T.CiCheckRun): boolean {
  return failedRun(run);
}

/** "<s>s", "<m>m <s>s", "<h>h <m>m". */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

/** How long ago, in the short form of the lists; nothing for a time not given. */
export function when(iso: string | null | undefined): string {
  return iso ? relativeTime(Date.parse(iso)) : "";
}

/** How long an open pull request has been open, in whole units. */
export function openDuration(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 1) return "less than a minute";
  const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;
  if (minutes < 60) return plural(minutes, "minute");
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return plural(hours, "hour");
  const days = Math.floor(hours / 24);
  if (days < 30) return plural(days, "day");
  const months = Math.floor(days / 30);
  if (months < 12) return plural(months, "month");
  return plural(Math.floor(months / 12), "year");
}

/** Whether the detail should ask GitHub again in a while. */
export function shouldPoll(pr: Pick<T.PullRequestRow, "state" | "mergeable"> | null, ci: T.CiStatus | null): boolean {
  if (!pr) return false;
  return waitingOnGithub(pr, ci) || (isOpenState(pr.state) && ci !== null && ci.totalCount === 0);
}

/** The polling conditions whose end calls for one more load. */
export function waitingOnGithub(pr: Pick<T.PullRequestRow, "mergeable"> | null, ci: T.CiStatus | null): boolean {
  if (!pr) return false;
  return ci?.state === "pending" || pr.mergeable === null || pr.mergeable === undefined;
}

export type PrStateBadge = "Draft" | "Open" | "Merged" | "Closed";

/** The core spells states as GitHub's GraphQL does ("OPEN"), the REST answers in lower case. */
export function isOpenState(state: string | null | undefined): boolean {
  return (state ?? "").toLowerCase() === "open";
}

export function prStateBadge(pr: Pick<T.PullRequestRow, "state" | "isDraft" | "mergedAt">): PrStateBadge {
  if (pr.mergedAt || pr.state.toLowerCase() === "merged") return "Merged";
  if (isOpenState(pr.state)) return pr.isDraft ? "Draft" : "Open";
  return "Closed";
}

export interface DetailActions {
  merge: boolean;
  methodMenu: boolean;
  deleteBranch: boolean;
  branchDeleted: boolean;
  autoMerge: boolean;
  ready: boolean;
  close: boolean;
  reopen: boolean;
  commitBox: boolean;
  editTitle: boolean;
}

/** Which of the header's actions and boxes show. */
export function detailActions(
  pr: Pick<T.PullRequestRow, "state" | "isDraft" | "mergedAt">,
  opts: { methods: MergeMethod[]; method: MergeMethod; allowAutoMerge: boolean; branchExists: boolean | null; archived: boolean },
): DetailActions {
  const badge = prStateBadge(pr);
  const open = badge === "Open" || badge === "Draft";
  const openReady = badge === "Open";
  return {
    merge: openReady,
    methodMenu: openReady && opts.methods.length > 1,
    // Unknown (the remote could not be asked): neither offered for deletion nor said to be gone.
    deleteBranch: badge === "Merged" && opts.branchExists === true,
    branchDeleted: badge === "Merged" && opts.branchExists === false,
    autoMerge: openReady && opts.allowAutoMerge,
    ready: badge === "Draft",
    close: open,
    reopen: badge === "Closed",
    commitBox: openReady && opts.method !== "rebase",
    editTitle: open && !opts.archived,
  };
}

/** "changes requested" for "CHANGES_REQUESTED". */
export function reviewStateText(state: string): string {
  return state.toLowerCase().replace("_", " ");
}

export function visibleReviews(reviews: T.PrReview[]): T.PrReview[] {
  return reviews.filter((r) => r.state !== "PENDING");
}

export type ConversationItem =
  | { kind: "review"; review: T.PrReview }
  | { kind: "comment"; comment: T.PrIssueComment };

/**
 * The reviews that are not pending and the conversation comments as one list, oldest first, as
 * they happened; one without a usable time keeps its place after those that have one.
 */
export function conversation(reviews: T.PrReview[], comments: T.PrIssueComment[]): ConversationItem[] {
  const items = [
    ...visibleReviews(reviews).map((review) => ({ item: { kind: "review", review } as ConversationItem, at: review.submittedAt })),
    ...comments.map((comment) => ({ item: { kind: "comment", comment } as ConversationItem, at: comment.createdAt })),
  ].map(({ item, at }) => ({ item, time: at ? Date.parse(at) : Number.NaN }));
  const rank = (t: number) => (Number.isNaN(t) ? Number.POSITIVE_INFINITY : t);
  return items.sort((a, b) => rank(a.time) - rank(b.time) || 0).map(({ item }) => item);
}

/** The count next to "Activity". */
export function activityCount(reviews: T.PrReview[], comments: unknown[], codeComments: unknown[]): number {
  return visibleReviews(reviews).length + comments.length + codeComments.length;
}

/** Each login once, in order of first appearance: the author, reviewers, commenters, code commenters. */
export function participants(
  author: string | null | undefined,
  reviews: T.PrReview[],
  comments: { user: T.PrAuthor }[],
  codeComments: { user: T.PrAuthor }[],
): string[] {
  const out: string[] = [];
  const add = (login: string | null | undefined) => {
    if (login && !out.includes(login)) out.push(login);
  };
  add(author);
  for (const r of reviews) add(r.user?.login);
  for (const c of comments) add(c.user?.login);
  for (const c of codeComments) add(c.user?.login);
  return out;
}

/** The last four lines of a diff hunk. */
export function hunkTail(hunk: string): string {
  return hunk.split("\n").slice(-4).join("\n");
}

export { safeLabelColour as safeLabelColor } from "../../labelColour";

export { isWebUrl as isOpenableUrl } from "../../links";

export function milestonePercent(m: Pick<T.IssueMilestone, "openIssues" | "closedIssues">): number {
  const all = m.openIssues + m.closedIssues;
  return all === 0 ? 0 : Math.round((m.closedIssues / all) * 100);
}

/** The description with "Closes #n" appended. */
export function linkIssueBody(base: string, n: number): string {
  return base === "" ? `Closes #${n}` : `${base}\n\nCloses #${n}`;
}

function keywordRef(number: string): RegExp {
  return new RegExp(`\\s*(?:closes|fixes|resolves)\\s+#${number}\\b`, "gi");
}

/** The description without any closing keyword reference to issue `n`. */
export function unlinkIssueBody(base: string, n: number): string {
  return base.replace(keywordRef(String(n)), "").trimEnd();
}

/** The description without any closing keyword reference at all. */
export function clearLinkedIssuesBody(base: string): string {
  return base.replace(keywordRef("\\d+"), "").trimEnd();
}

/** Why GitHub refused auto-merge, as the core tells it; null for any other failure. */
export function autoMergeRefusal(error: unknown): NonNullable<T.AutoMergeRefusalDetails["reason"]> | null {
  const reason = autoMergeRefusalDetails(error)?.reason;
  return reason === "alreadyMergeable" || reason === "unavailable" ? reason : null;
}

/** Text for a refused auto-merge. */
export function autoMergeFailure(error: unknown): { title: string; detail: string | null } {
  const refusal = autoMergeRefusal(error);
  if (refusal === "alreadyMergeable") {
    return {
      title: "Auto-merge not needed",
      detail:
        "All checks have already passed — you can merge this PR now. Auto-merge requires pending checks or required reviews to wait for.",
    };
  }
  if (refusal === "unavailable") {
    return {
      title: "Auto-merge unavailable",
      detail:
        "This repository needs branch protection rules with required status checks enabled before auto-merge can be used. Configure this in GitHub → Settings → Branches → Branch protection rules.",
    };
  }
  return { title: "Failed to enable auto-merge", detail: null };
}

/** One line of a job log's colour. */
export function logLineTone(line: string): "red" | "amber" | "green" | null {
  const lower = line.toLowerCase();
  if (line.includes("##[error]") || /error[\s:[]/.test(lower) || lower.includes("failed")) return "red";
  if (line.includes("##[warning]") || /warning[\s:[]/.test(lower)) return "amber";
  if (lower.includes("success") || lower.includes("passed")) return "green";
  return null;
}
