// Pull-request rows for the tests of this view.

import type { PullRequestRow } from "@/lib/types";

/** An open pull request of "erin" with every field set; `fields` change some. */
export function pr(number: number, fields: Partial<PullRequestRow> = {}): PullRequestRow {
  return {
    number,
    title: `PR ${number}`,
    body: "",
    state: "OPEN",
    isDraft: false,
    headRefName: `feature/${number}`,
    baseRefName: "main",
    author: { login: "erin" },
    url: `https://github.example/o/r/pull/${number}`,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    additions: 0,
    deletions: 0,
    changedFiles: 0,
    reviewDecision: "",
    labels: [],
    comments: [],
    mergedAt: null,
    closedAt: null,
    assignees: [],
    requestedReviewers: [],
    milestone: null,
    mergeable: true,
    mergeableState: "clean",
    autoMerge: null,
    ...fields,
  };
}
