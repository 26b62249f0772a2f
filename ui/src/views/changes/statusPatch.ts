// What the panel and the composer merge into the tab's repository status right after their
// own operations. The next status read is the authority; these only keep the header, the
// sidebar and the menus from showing the old counts until it arrives.

import type { RepoStatus } from "@/lib/types";

export type StatusPatch = Partial<Pick<RepoStatus, "isClean" | "stagedCount" | "unstagedCount" | "aheadCount">>;

export interface BranchAheadPatch {
  branch: string;
  ahead: number;
}

export interface CommitOutcome {
  /** The commit was pushed as well. */
  pushed: boolean;
  /** The commit replaced HEAD instead of adding one. */
  amend: boolean;
  /** Unstaged rows left in the panel; a commit takes only the staged ones. */
  unstagedCount: number;
  status: Pick<RepoStatus, "branch" | "aheadCount"> | null;
}

export interface CommitPatches {
  status: StatusPatch;
  /** The sidebar's row of the current branch, when the status names one. */
  branch: BranchAheadPatch | null;
}

/**
 * After a commit: the index is empty and only the unstaged rows remain. A push leaves the
 * branch level with its upstream; a plain commit puts it one further ahead. An amend adds no
 * commit, so without a push the ahead count is left for the next status read to tell.
 */
export function commitPatches({ pushed, amend, unstagedCount, status }: CommitOutcome): CommitPatches {
  const patch: StatusPatch = { isClean: unstagedCount === 0, stagedCount: 0, unstagedCount };
  const branch = status?.branch || null;
  if (pushed) {
    patch.aheadCount = 0;
    return { status: patch, branch: branch ? { branch, ahead: 0 } : null };
  }
  if (amend) return { status: patch, branch: null };
  const ahead = (status?.aheadCount ?? 0) + 1;
  patch.aheadCount = ahead;
  return { status: patch, branch: branch ? { branch, ahead } : null };
}

/** After `discard_all`: nothing unstaged is left; the staged rows stay. */
export function discardAllPatch(stagedCount: number): StatusPatch {
  return { isClean: stagedCount === 0, unstagedCount: 0 };
}

/** After discarding some files: `remaining` unstaged rows are left. */
export function discardSomePatch(remaining: number, stagedCount: number): StatusPatch {
  return { isClean: remaining === 0 && stagedCount === 0, unstagedCount: remaining };
}

/** After stashing the staged files: only the unstaged rows are left. */
export function stashStagedPatch(unstagedCount: number): StatusPatch {
  return { isClean: unstagedCount === 0, stagedCount: 0 };
}
