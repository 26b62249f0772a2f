// The commands of the log's side panels: the interactive rebase, the reflog and bisect.

import { call, type CommandValue } from "@/lib/ipc";

export function interactiveRebase(
  repoPath: string,
  onto: string,
  instructions: string[],
  messages: Record<string, string>,
): Promise<CommandValue<"interactive_rebase">> {
  return call(
    "interactive_rebase",
    Object.keys(messages).length > 0 ? { repoPath, onto, instructions, messages } : { repoPath, onto, instructions },
  );
}

/** The whole message of a commit, for a reword to start from. */
export function commitMessage(repoPath: string, hash: string): Promise<string> {
  return call("get_commit_detail", { repoPath, hash }).then((d) => d.message);
}

export function getReflog(repoPath: string, limit: number): Promise<CommandValue<"get_reflog">> {
  return call("get_reflog", { repoPath, limit });
}

export function bisectStart(repoPath: string, badCommit: string, goodCommit: string) {
  return call("bisect_start", { repoPath, badCommit, goodCommit });
}

export function bisectMark(repoPath: string, mark: "good" | "bad" | "skip") {
  return call("bisect_mark", { repoPath, mark });
}

export function bisectReset(repoPath: string): Promise<unknown> {
  return call("bisect_reset", { repoPath });
}
