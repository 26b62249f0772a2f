// Branches, remotes, stacks and git-flow as the sidebar and the branch dialogs reach them.
// The sidebar numbers nothing: its loads run one at a time (singleFlight), so these are
// direct calls, except the tags, which the log reads on the same refreshes; the branch
// list's answers are published to the query cache, where the CI watcher follows them.

import { createdBranchDetails } from "@/lib/errors";
import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { publishAnswer, readCommand } from "@/lib/query";
import { readTags } from "./log";

/** The branch list; every answer is published to those who follow it (the CI states). */
export function readBranchList(repoPath: string): Promise<CommandValue<"get_branches">> {
  return call("get_branches", { repoPath }).then((answer) => {
    publishAnswer("get_branches", { repoPath }, answer);
    return answer;
  });
}

export function readRemotes(repoPath: string): Promise<CommandValue<"get_remotes">> {
  return call("get_remotes", { repoPath });
}

/**
 * The same read as the log's (one run serves both on a refresh); `ownRun` asks for a run
 * begun now, whose answer is no older than the asking.
 */
export function readTagRows(repoPath: string, ownRun = false): Promise<CommandValue<"get_tags">> {
  return ownRun ? readCommand("get_tags", { repoPath }, {}) : readTags(repoPath);
}

export function readStashes(repoPath: string): Promise<CommandValue<"list_stashes">> {
  return call("list_stashes", { repoPath });
}

export function updateStack(repoPath: string, name: string, branches: string[]): Promise<unknown> {
  return call("stack_update", { repoPath, name, branches });
}

export function readNextStoryId(repoPath: string): Promise<string> {
  return call("get_next_story_id", { repoPath });
}

export function checkBranchSafety(repoPath: string, branch: string): Promise<CommandValue<"check_branch_safety">> {
  return call("check_branch_safety", { repoPath, branch });
}

/**
 * Fetches so that commits a refusal named (a colleague's, on a remote branch the user wanted to delete or
 * rename) show in the history and the branch lists; refreshes what shows them.
 */
export function fetchToLook(repoPath: string): Promise<string> {
  return runMutation(
    { command: "fetch_remote", repoPath, reason: "remote-fetched", invalidate: ["sidebar-core", "log", "status"], errorTitle: "Fetch failed" },
    { repoPath },
  );
}

export function createBranch(args: CommandArgs<"create_branch">): Promise<string> {
  return call("create_branch", args);
}

/**
 * The branch a `create_branch` made before the switch to it failed (the failure's `createdBranch`), or null
 * when the failure left no branch behind. The branch then exists and belongs in every list.
 */
export function branchCreatedBeforeFailure(error: unknown): string | null {
  const name: unknown = createdBranchDetails(error)?.createdBranch;
  return typeof name === "string" && name !== "" ? name : null;
}

export function checkoutBranchTo(repoPath: string, branch: string): Promise<unknown> {
  return call("checkout_branch", { repoPath, branch });
}

/** With `forceWithLease` the push replaces the remote branch only while it holds what we last saw. */
export function pushBranchNamed(repoPath: string, branch: string, forceWithLease = false): Promise<string> {
  return call("push_branch", forceWithLease ? { repoPath, branch, forceWithLease } : { repoPath, branch });
}

/** Each branch to `remote` under its own name, as one request; failures come back in the answer. */
export function pushBranches(args: CommandArgs<"push_branches">): Promise<CommandValue<"push_branches">> {
  return call("push_branches", args);
}

export function pullBranch(repoPath: string, branch: string, autostash = false): Promise<string> {
  return call("pull_branch", autostash ? { repoPath, branch, autostash } : { repoPath, branch });
}

export function pullRemoteIntoCurrent(
  repoPath: string,
  remote: string,
  remoteBranch: string,
  autostash = false,
): Promise<string> {
  return call(
    "pull_remote_into_current",
    autostash ? { repoPath, remote, remoteBranch, autostash } : { repoPath, remote, remoteBranch },
  );
}

export function deleteRemoteBranch(args: CommandArgs<"delete_remote_branch">): Promise<unknown> {
  return call("delete_remote_branch", args);
}

/** The remote the branch classification compares with: the configured default, else origin. */
export function readDefaultRemote(repoPath: string): Promise<string> {
  return call("get_config_value_unmasked", { repoPath, key: "defaultRemote" }).then(
    (value) => (typeof value === "string" && value.trim() !== "" ? value.trim() : "origin"),
    () => "origin",
  );
}

export function setUpstreamOf(args: CommandArgs<"set_upstream">): Promise<string> {
  return call("set_upstream", args);
}

export function finishFeatureBranch(repoPath: string, branch: string): Promise<CommandValue<"finish_feature">> {
  return call("finish_feature", { repoPath, branch, squash: false });
}

export function finishHotfixBranch(args: CommandArgs<"finish_hotfix">): Promise<CommandValue<"finish_hotfix">> {
  return call("finish_hotfix", args);
}

export function readRemoteUrl(repoPath: string, name: string): Promise<string> {
  return call("get_remote_url", { repoPath, name });
}

export function addRemote(args: CommandArgs<"add_remote">): Promise<string> {
  return call("add_remote", args);
}

export function renameRemote(args: CommandArgs<"rename_remote">): Promise<string> {
  return call("rename_remote", args);
}

export function setRemoteUrl(args: CommandArgs<"set_remote_url">): Promise<string> {
  return call("set_remote_url", args);
}

export function removeRemote(repoPath: string, name: string): Promise<string> {
  return call("remove_remote", { repoPath, name });
}

export function createStashAll(repoPath: string): Promise<CommandValue<"create_stash">> {
  return call("create_stash", { repoPath, message: "", includeUntracked: true, stagedOnly: false });
}

export function openInTerminal(path: string): Promise<unknown> {
  return call("open_in_terminal", { path });
}

export function openInFinder(path: string): Promise<unknown> {
  return call("open_in_finder", { path });
}

export function applyStash(repoPath: string, stashRef: string, pop: boolean): Promise<unknown> {
  return call("apply_stash", { repoPath, stashRef, pop });
}

export function dropStash(repoPath: string, stashRef: string): Promise<unknown> {
  return call("drop_stash", { repoPath, stashRef });
}

export function renameStash(repoPath: string, stashRef: string, newMessage: string): Promise<unknown> {
  return call("rename_stash", { repoPath, stashRef, newMessage });
}

export function radarScan(repoPath: string): Promise<CommandValue<"radar_scan">> {
  return call("radar_scan", { repoPath });
}

export function radarCompare(repoPath: string, branchA: string, branchB: string): Promise<CommandValue<"radar_compare">> {
  return call("radar_compare", { repoPath, branchA, branchB });
}
