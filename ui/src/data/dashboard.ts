// The dashboard's reads: one repository's summary, CI of its current branch, and the
// commit statistics across the open repositories. All of them fail quietly in the view.

import { call, type CommandValue } from "@/lib/ipc";

export function readRepoSummary(repoPath: string): Promise<CommandValue<"get_repo_summary">> {
  return call("get_repo_summary", { repoPath });
}

export function readCiState(repoPath: string, branch: string): Promise<CommandValue<"get_ci_summary_batch">> {
  return call("get_ci_summary_batch", { repoPath, branches: [branch] });
}

/** With `lines` false, every figure but the changed lines, which cost a diff of every commit. */
export function readCommitStats(
  repoPaths: string[],
  days: number,
  author: string | null,
  lines = true,
): Promise<CommandValue<"get_commit_stats">> {
  return call("get_commit_stats", lines ? { repoPaths, days, author } : { repoPaths, days, author, lines });
}

export function deleteDirectory(path: string): Promise<CommandValue<"delete_directory">> {
  return call("delete_directory", { path });
}
