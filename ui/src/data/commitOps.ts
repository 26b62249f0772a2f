// The log's operations on one commit: checkout, cherry-pick, revert, reset, tag and branch,
// and the questions asked before a revert or a reset.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import type { ResetOverwrites } from "@/lib/types";

/** Where the repository stands now (the counts against the upstream after a reset). */
export function readRepoStatus(repoPath: string): Promise<CommandValue<"get_repo_status">> {
  return call("get_repo_status", { repoPath });
}

export function checkoutRef(repoPath: string, ref: string): Promise<CommandValue<"checkout_branch">> {
  return call("checkout_branch", { repoPath, branch: ref });
}

export function cherryPickCommit(repoPath: string, commitHash: string): Promise<CommandValue<"cherry_pick">> {
  return call("cherry_pick", { repoPath, commitHash });
}

export function isMergeCommit(repoPath: string, commitHash: string): Promise<boolean> {
  return call("is_merge_commit", { repoPath, commitHash });
}

export function revertCommit(repoPath: string, commitHash: string, parentNumber: number | null): Promise<CommandValue<"revert_commit">> {
  return call("revert_commit", { repoPath, commitHash, parentNumber });
}

/** Commits reachable from HEAD and not from `target`: what a reset to `target` takes off the branch. */
export function countCommitsLeaving(repoPath: string, target: string): Promise<number> {
  return call("count_commits_between", { repoPath, from: target, to: "HEAD" });
}

/** Whether the upstream holds some commit that a reset to `target` takes off the branch. */
export function isLastCommitPushed(repoPath: string, target: string): Promise<boolean> {
  return call("is_last_commit_pushed", { repoPath, target });
}

/** The untracked and ignored files a hard reset to `commitHash` would write over. */
export function resetOverwrites(repoPath: string, commitHash: string): Promise<ResetOverwrites> {
  return call("get_reset_overwrites", { repoPath, commitHash });
}

/**
 * `stashUntracked`: the user saw the files a hard reset would write over and agreed to have
 * them moved to the stash; without it the core refuses such a reset.
 */
export function resetToCommit(
  repoPath: string,
  commitHash: string,
  mode: CommandArgs<"reset_to_commit">["mode"],
  stashUntracked = false,
): Promise<string> {
  return call("reset_to_commit", stashUntracked ? { repoPath, commitHash, mode, stashUntracked } : { repoPath, commitHash, mode });
}

export function createTagAt(args: CommandArgs<"create_tag">): Promise<string> {
  return call("create_tag", args);
}
