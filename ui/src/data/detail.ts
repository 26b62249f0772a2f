// The reads of the commit detail and its tabs. Each view numbers its own loads and applies only
// the latest answer, so these stay direct calls rather than shared, queued reads.

import { call } from "@/lib/ipc";
import type { CommitDetail } from "@/lib/types";
import { blameLinesOf, historyEntriesOf } from "@/views/detail/rules";

export { readFileDiff } from "@/data/changes";

export function readCommitDetail(repoPath: string, hash: string): Promise<CommitDetail> {
  return call("get_commit_detail", { repoPath, hash });
}

/** The blame of a file at a commit, or in the working tree without one. */
export async function readBlame(repoPath: string, filePath: string, commit: string | null) {
  return blameLinesOf(await call("blame_file", { repoPath, filePath, commit }));
}

export async function readFileHistory(repoPath: string, filePath: string) {
  return historyEntriesOf(await call("file_history", { repoPath, filePath }));
}

export function readFileDiffAtCommit(repoPath: string, filePath: string, commit: string): Promise<string> {
  return call("file_diff_at_commit", { repoPath, filePath, commit });
}
