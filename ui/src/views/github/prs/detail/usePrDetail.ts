// What the detail has loaded of one pull request: the full record with its checks and
// conversation, the project data, whether a merged one's head branch is still there, and the
// optimistic changes shown on top of the row the list gave. The record is a query of the page's
// cache: read on opening, again after a refresh announcement of the pull requests (Refresh all
// among them), while GitHub is still computing mergeability or running checks, and once more
// when it settles; the detail's own writes change what the cache holds. A failed read keeps
// what was shown and says why, with a way to ask again.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "@/lib/errors";
import { headBranchExists, prDetailKey, readIssueComments, readPrDetail, readProjectData } from "@/data/prDetail";
import { setQueryData, useQueryStates } from "@/lib/query";
import { useRefreshSubscription } from "@/lib/refresh";
import type { PullRequestRow } from "@/lib/types";
import type * as T from "@/lib/types";
import { noteReadFailure, noteReadSuccess } from "../../ReadFailure";
import { prStateBadge, shouldPoll, waitingOnGithub } from "./rules";

/** Changes shown before GitHub confirms them, dropped again when it refuses. */
export interface Overlay {
  title?: string;
  assignees?: T.UserRef[];
  labels?: T.PrLabel[];
  milestone?: T.PrMilestone | null;
}

export const POLL_MS = 10_000;

/** The input with the lists GitHub may leave out read as empty. */
function normalised(pr: PullRequestRow): PullRequestRow {
  return {
    ...pr,
    assignees: pr.assignees ?? [],
    requestedReviewers: pr.requestedReviewers ?? [],
    milestone: pr.milestone ?? null,
    mergeable: pr.mergeable ?? null,
    mergeableState: pr.mergeableState ?? null,
  };
}

export interface PrDetailState {
  /** The list's row with the overlay on top. */
  pr: PullRequestRow;
  /** The full record once loaded; it knows mergeability, auto-merge and the reviewers the list does not. */
  fullPr: PullRequestRow | null;
  /** The full record, or the row until it is loaded. */
  record: PullRequestRow;
  ci: T.CiStatus | null;
  reviews: T.PrReview[];
  issueComments: T.PrIssueComment[];
  reviewComments: T.PrReviewComment[];
  linkedIssues: T.GithubIssue[];
  projectData: T.IssueProjectData | null;
  projectsError: string | null;
  /** Until the first read of the detail answers (or fails). */
  loading: boolean;
  /** Why the last read of the record failed; null while a read is under way or after a success. */
  failure: string | null;
  /** Reads the record again (the Retry of a failed read). */
  retry: () => void;
  /** Whether the head branch is on the remote; null when the remote could not be asked. */
  branchExists: boolean | null;
  setOverlay: (change: (o: Overlay) => Overlay) => void;
  setFullPr: (pr: PullRequestRow | null) => void;
  setReviews: (reviews: T.PrReview[]) => void;
  setLinkedIssues: (issues: T.GithubIssue[]) => void;
  setProjectData: (data: T.IssueProjectData | null) => void;
  setBranchExists: (exists: boolean | null) => void;
  /** Reads the conversation comments again; a failed read shows none. */
  reloadIssueComments: () => Promise<void>;
}

const NO_REVIEWS: T.PrReview[] = [];
const NO_ISSUE_COMMENTS: T.PrIssueComment[] = [];
const NO_REVIEW_COMMENTS: T.PrReviewComment[] = [];
const NO_ISSUES: T.GithubIssue[] = [];

export function usePrDetail(repoPath: string, input: PullRequestRow): PrDetailState {
  const [overlay, setOverlay] = useState<Overlay>({});
  const [projectData, setProjectData] = useState<T.IssueProjectData | null>(null);
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const [branchExists, setBranchExists] = useState<boolean | null>(true);

  const pr = useMemo(() => ({ ...normalised(input), ...overlay }), [input, overlay]);
  const number = input.number;
  const headRef = input.headRefName;
  const key = prDetailKey(repoPath, number, headRef);
  const [held] = useQueryStates<T.PrDetail>([key]);
  const detail = held.data;

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** Reads the record; a failure stays in the cache (shown, and recorded once). */
  const read = useCallback(
    (shared: boolean): Promise<T.PrDetail | null> => {
      const what = `get_pr_detail ${repoPath}#${number}`;
      return readPrDetail(repoPath, number, headRef, shared).then(
        (d) => {
          noteReadSuccess(what);
          return d;
        },
        (error: unknown) => {
          if (live.current) noteReadFailure(what, `Failed to load pull request #${number}`, error, repoPath);
          return null;
        },
      );
    },
    [repoPath, number, headRef],
  );

  useEffect(() => {
    let current = true;
    void read(false).then((d) => {
      if (!current || !d || prStateBadge(d.pr) !== "Merged") return;
      headBranchExists(repoPath, headRef)
        .then((exists) => current && setBranchExists(exists))
        // "Could not ask" is not "gone": the header then claims neither.
        .catch(() => current && setBranchExists(null));
    });
    readProjectData(repoPath, number)
      .then((p) => {
        if (!current) return;
        setProjectData(p);
        setProjectsError(null);
      })
      // Read as "no projects", a failure would hide the pull request's projects behind a wrong word.
      .catch((error: unknown) => current && setProjectsError(errorMessage(error)));
    return () => {
      current = false;
    };
  }, [repoPath, number, headRef, read]);

  // "Refresh all", a merge or a fetch elsewhere: GitHub's side of the pull request may have changed.
  useRefreshSubscription(repoPath, ["prs"], () => void read(true));

  const fullPr = detail?.pr ?? null;
  const ci = detail?.ci ?? null;
  // GitHub computes mergeability and runs checks in its own time: ask again until it settles.
  const polling = shouldPoll(fullPr, ci);
  const waiting = waitingOnGithub(fullPr, ci);
  const wasWaiting = useRef(false);
  useEffect(() => {
    if (!polling) return;
    const id = setInterval(() => void read(false), POLL_MS);
    return () => clearInterval(id);
  }, [polling, read]);
  useEffect(() => {
    if (waiting) {
      wasWaiting.current = true;
    } else if (wasWaiting.current) {
      wasWaiting.current = false;
      void read(false);
    }
  }, [waiting, read]);

  /** A write's answer put into the held record at once (nothing to change before it is loaded). */
  const change = useCallback(
    (update: (d: T.PrDetail) => T.PrDetail) => setQueryData<T.PrDetail>(key, (d) => (d ? update(d) : d)),
    [key],
  );
  const setFullPr = useCallback(
    (next: PullRequestRow | null) => {
      if (next) change((d) => ({ ...d, pr: next }));
    },
    [change],
  );
  const setReviews = useCallback((reviews: T.PrReview[]) => change((d) => ({ ...d, reviews })), [change]);
  const setLinkedIssues = useCallback((linkedIssues: T.GithubIssue[]) => change((d) => ({ ...d, linkedIssues })), [change]);
  const reloadIssueComments = useCallback(async () => {
    const issueComments = await readIssueComments(repoPath, number).catch(() => []);
    change((d) => ({ ...d, issueComments }));
  }, [repoPath, number, change]);
  const retry = useCallback(() => void read(false), [read]);

  const failure = !held.loading && held.error !== undefined && held.error !== null ? errorMessage(held.error) : null;

  return {
    pr,
    fullPr,
    record: fullPr ?? pr,
    ci,
    reviews: detail?.reviews ?? NO_REVIEWS,
    issueComments: detail?.issueComments ?? NO_ISSUE_COMMENTS,
    reviewComments: detail?.reviewComments ?? NO_REVIEW_COMMENTS,
    linkedIssues: detail?.linkedIssues ?? NO_ISSUES,
    projectData,
    projectsError,
    loading: detail === undefined && (held.loading || !held.settled),
    failure,
    retry,
    branchExists,
    setOverlay,
    setFullPr,
    setReviews,
    setLinkedIssues,
    setProjectData,
    setBranchExists,
    reloadIssueComments,
  };
}
