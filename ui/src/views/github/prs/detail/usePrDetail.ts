// What the detail has loaded of one pull request: the full record with its checks and
// conversation, the project data, whether a merged one's head branch is still there, and the
// optimistic changes shown on top of the row the list gave. Reloads while GitHub is still
// computing mergeability or running checks, and once more when it settles.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "@/lib/errors";
import { headBranchExists, readIssueComments, readPrDetail, readProjectData } from "@/data/prDetail";
import type { PullRequestRow } from "@/lib/types";
import type * as T from "@/lib/types";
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
  branchExists: boolean;
  setOverlay: (change: (o: Overlay) => Overlay) => void;
  setFullPr: (pr: PullRequestRow | null) => void;
  setReviews: (reviews: T.PrReview[]) => void;
  setLinkedIssues: (issues: T.GithubIssue[]) => void;
  setProjectData: (data: T.IssueProjectData | null) => void;
  setBranchExists: (exists: boolean) => void;
  /** Reads the conversation comments again; a failed read shows none. */
  reloadIssueComments: () => Promise<void>;
}

export function usePrDetail(repoPath: string, input: PullRequestRow): PrDetailState {
  const [overlay, setOverlay] = useState<Overlay>({});
  const [fullPr, setFullPr] = useState<PullRequestRow | null>(null);
  const [ci, setCi] = useState<T.CiStatus | null>(null);
  const [reviews, setReviews] = useState<T.PrReview[]>([]);
  const [issueComments, setIssueComments] = useState<T.PrIssueComment[]>([]);
  const [reviewComments, setReviewComments] = useState<T.PrReviewComment[]>([]);
  const [linkedIssues, setLinkedIssues] = useState<T.GithubIssue[]>([]);
  const [projectData, setProjectData] = useState<T.IssueProjectData | null>(null);
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [branchExists, setBranchExists] = useState(true);

  const pr = useMemo(() => ({ ...normalised(input), ...overlay }), [input, overlay]);
  const number = input.number;
  const headRef = input.headRefName;

  const applyDetail = useCallback((d: T.PrDetail) => {
    setFullPr(d.pr);
    setCi(d.ci);
    setReviews(d.reviews ?? []);
    setIssueComments(d.issueComments ?? []);
    setReviewComments(d.reviewComments ?? []);
    setLinkedIssues(d.linkedIssues ?? []);
  }, []);

  useEffect(() => {
    let live = true;
    readPrDetail(repoPath, number, headRef)
      .then((d) => {
        if (!live) return;
        applyDetail(d);
        if (prStateBadge(d.pr) === "Merged") {
          headBranchExists(repoPath, headRef)
            .then((exists) => live && setBranchExists(exists))
            .catch(() => live && setBranchExists(false));
        }
      })
      .catch(() => {})
      .finally(() => live && setLoading(false));
    readProjectData(repoPath, number)
      .then((p) => {
        if (!live) return;
        setProjectData(p);
        setProjectsError(null);
      })
      // Read as "no projects", a failure would hide the pull request's projects behind a wrong word.
      .catch((error: unknown) => live && setProjectsError(errorMessage(error)));
    return () => {
      live = false;
    };
  }, [repoPath, number, headRef, applyDetail]);

  // GitHub computes mergeability and runs checks in its own time: ask again until it settles.
  const polling = shouldPoll(fullPr, ci);
  const waiting = waitingOnGithub(fullPr, ci);
  const wasWaiting = useRef(false);
  useEffect(() => {
    if (!polling) return;
    const id = setInterval(() => {
      readPrDetail(repoPath, number, headRef).then(applyDetail).catch(() => {});
    }, POLL_MS);
    return () => clearInterval(id);
  }, [polling, repoPath, number, headRef, applyDetail]);
  useEffect(() => {
    if (waiting) {
      wasWaiting.current = true;
    } else if (wasWaiting.current) {
      wasWaiting.current = false;
      readPrDetail(repoPath, number, headRef).then(applyDetail).catch(() => {});
    }
  }, [waiting, repoPath, number, headRef, applyDetail]);

  const reloadIssueComments = useCallback(async () => {
    setIssueComments(await readIssueComments(repoPath, number).catch(() => []));
  }, [repoPath, number]);

  return {
    pr,
    fullPr,
    record: fullPr ?? pr,
    ci,
    reviews,
    issueComments,
    reviewComments,
    linkedIssues,
    projectData,
    projectsError,
    loading,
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
