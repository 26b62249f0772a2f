// The issues (with the filters of their last read) and what an issue is filed under: labels,
// milestones, collaborators.

import { useCallback, useMemo, useRef, useState } from "react";
import { githubAreaCalls as api, githubAreaKeys as keyOf } from "@/data/githubArea";
import type { ReadOptions } from "@/lib/query";
import type * as T from "@/lib/types";
import { SHARED_READ, shownOf, useHeld, type ReadSet, type Shown } from "./sets";
import type { RecentChanges } from "./useRecentChanges";

interface IssuesFilter {
  state: string | null;
  labels: string | null;
  assignee: string | null;
  milestone: string | null;
}
const NO_ISSUES_FILTER: IssuesFilter = { state: null, labels: null, assignee: null, milestone: null };
const issuesKeyOf = (repo: string, f: IssuesFilter) => keyOf.issues(repo, f.state, f.labels, f.assignee, f.milestone);

export interface Issues {
  /** The key of the issues with the filters of their last read. */
  key: string;
  issues: Shown<T.GithubIssue[]>;
  labels: Shown<T.IssueLabel[]>;
  milestones: Shown<T.IssueMilestone[]>;
  collaborators: Shown<T.Collaborator[]>;
  fetchIssues: (state?: string | null, labels?: string | null, assignee?: string | null, milestone?: string | null) => Promise<void>;
  /** Reads the issues again with their last filters. */
  rerunIssues: (options?: ReadOptions) => Promise<void>;
  upsertIssue: (issue: T.GithubIssue) => void;
  fetchRepoLabels: () => Promise<void>;
  fetchMilestones: () => Promise<void>;
  fetchCollaborators: () => Promise<void>;
}

export function useIssues(repoPath: string, read: ReadSet, recent: RecentChanges): Issues {
  const { refold, upsert } = recent;
  const [filter, setFilter] = useState<IssuesFilter>(NO_ISSUES_FILTER);
  const filterRef = useRef(filter);
  // Until the list of new filters has an answer, the one shown before stays (no spinner).
  const [shownKey, setShownKey] = useState(() => issuesKeyOf(repoPath, NO_ISSUES_FILTER));

  const key = useMemo(() => issuesKeyOf(repoPath, filter), [repoPath, filter]);
  const keys = useMemo(
    () => ({ labels: keyOf.labels(repoPath), milestones: keyOf.milestones(repoPath), collaborators: keyOf.collaborators(repoPath) }),
    [repoPath],
  );
  const held = useHeld([key, keys.labels, keys.milestones, keys.collaborators, shownKey]);

  const now = held<T.GithubIssue[]>(key);
  if (now.data !== undefined && shownKey !== key) setShownKey(key);
  const issues = shownOf(now, held(shownKey));
  const labels = shownOf(held<T.IssueLabel[]>(keys.labels));
  const milestones = shownOf(held<T.IssueMilestone[]>(keys.milestones));
  const collaborators = shownOf(held<T.Collaborator[]>(keys.collaborators));

  // Loads share a read begun since the last refresh announcement; an invalidation (the
  // caller changed something) asks for a run of its own.
  const load = useCallback(
    (next: IssuesFilter, options: ReadOptions) => {
      filterRef.current = next;
      setFilter((current) =>
        current.state === next.state &&
        current.labels === next.labels &&
        current.assignee === next.assignee &&
        current.milestone === next.milestone
          ? current
          : next,
      );
      const nextKey = issuesKeyOf(repoPath, next);
      return read("issues", () => api.issues(repoPath, next.state, next.labels, next.assignee, next.milestone, options), next).then(
        () => refold("issues", nextKey),
      );
    },
    [read, refold, repoPath],
  );
  const fetchIssues = useCallback(
    (state: string | null = null, labels: string | null = null, assignee: string | null = null, milestone: string | null = null) =>
      load({ state, labels, assignee, milestone }, SHARED_READ),
    [load],
  );
  const rerunIssues = useCallback((options: ReadOptions = SHARED_READ) => load(filterRef.current, options), [load]);
  const upsertIssue = useCallback((issue: T.GithubIssue) => upsert("issues", key, issue), [upsert, key]);

  const fetchRepoLabels = useCallback(() => read("labels", () => api.labels(repoPath)), [read, repoPath]);
  const fetchMilestones = useCallback(() => read("milestones", () => api.milestones(repoPath)), [read, repoPath]);
  const fetchCollaborators = useCallback(() => read("collaborators", () => api.collaborators(repoPath)), [read, repoPath]);

  return {
    key,
    issues,
    labels,
    milestones,
    collaborators,
    fetchIssues,
    rerunIssues,
    upsertIssue,
    fetchRepoLabels,
    fetchMilestones,
    fetchCollaborators,
  };
}
