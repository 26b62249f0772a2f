// When the tab starts the release wizard over. A wizard that was set up for one branch (its
// checks, its preview, the user's dismissal of the introduction) says nothing about another,
// but a release in progress is never thrown away by something that happened around it.

/** The branch a status names: the name, "" when detached, undefined before any status. */
export type BranchSeen = string | undefined;

const RELEASE_PREFIX = "release/";

/**
 * Whether a switch of the current branch from `from` to `to` starts the wizard over. Going
 * between a protected branch and a release branch is part of a release (the finish checks
 * production out, a hotfix comes back to it), so that pair is left alone.
 */
export function resetsOnBranchChange(from: BranchSeen, to: BranchSeen, protectedBranches: readonly string[], inProgress: boolean): boolean {
  if (inProgress || from === undefined || to === undefined || from === to) return false;
  const isProtected = (b: string) => b !== "" && protectedBranches.includes(b);
  const isRelease = (b: string) => b.startsWith(RELEASE_PREFIX);
  if ((isProtected(from) && isRelease(to)) || (isRelease(from) && isProtected(to))) return false;
  return true;
}

/** Whether a refresh announcement starts an open, idle wizard over: a fetch or a change on disk. */
export function resetsOnRefresh(reason: string | undefined, sheetOpen: boolean, inProgress: boolean): boolean {
  if (!sheetOpen || inProgress) return false;
  return reason === "remote-fetched" || reason === "fs-changed";
}
