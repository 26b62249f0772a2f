// The history and the tracked files. Both reads go through the query cache: two identical
// reads in flight share one run, and a read asked for during a run waits for the next one.

import { decodeLogPage, type LogPage } from "@/lib/graph";
import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import { queryKey, readQuery } from "@/lib/query";

/** The newest `count` commits, decoded, kept in the cache for every view reading the same page. */
export function readCommitLog(repoPath: string, count: number): Promise<LogPage> {
  const args = { repoPath, count };
  return readQuery(queryKey("get_commit_log", args), () => call("get_commit_log", args).then(decodeLogPage));
}

export function readTrackedFiles(repoPath: string): Promise<string[]> {
  const args = { repoPath };
  return readQuery(queryKey("list_tracked_files", args), () => call("list_tracked_files", args));
}

export function checkoutBranch(repoPath: string, branch: string): Promise<CommandValue<"checkout_branch">> {
  return call("checkout_branch", { repoPath, branch });
}

/**
 * The tags with where they live (local, remote). The log and the sidebar both read them on
 * the same refreshes: a read begun since the last announcement is shared, not repeated.
 */
export function readTags(repoPath: string): Promise<CommandValue<"get_tags">> {
  const args = { repoPath };
  return readQuery(queryKey("get_tags", args), () => call("get_tags", args), { shareFresh: true });
}

/** The history's search; the log numbers its searches itself, so nothing is shared. */
export function searchCommits(args: CommandArgs<"search_commits">): Promise<CommandValue<"search_commits">> {
  return call("search_commits", args);
}
