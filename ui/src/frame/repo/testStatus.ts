// A status record for the tab's tests.

import type { RepoStatus } from "@/lib/types";

export const CLEAN: RepoStatus = {
  branch: "main",
  isClean: true,
  stagedCount: 0,
  unstagedCount: 0,
  conflictCount: 0,
  statusToken: "t1",
  remote: "origin",
  aheadCount: 0,
  behindCount: 0,
  detachedAt: null,
  unborn: false,
  hasRemote: true,
  inProgressOp: null,
  hasUpstream: true,
  upstreamBranch: "origin/main",
  lastFetchAt: null,
  isProtectedBranch: true,
  isLinkedWorktree: false,
  isShallow: false,
  shallowCommitCount: null,
  shallowDepth: null,
  hasLfs: false,
  lfsInstalled: true,
  inMerge: false,
  inRebase: false,
};
