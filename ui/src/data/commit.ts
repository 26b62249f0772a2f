// Making commits: the amend context, the commit itself, the push and fetch that may follow it,
// and the AI's proposal for its message.

import { call, type CommandValue } from "@/lib/ipc";

/** Read only when amend mode is switched on; the composer numbers these reads itself. */
export function readAmendContext(repoPath: string): Promise<CommandValue<"get_amend_context">> {
  return call("get_amend_context", { repoPath });
}

export function createCommit(repoPath: string, message: string): Promise<string> {
  return call("create_commit", { repoPath, message });
}

export function amendCommit(repoPath: string, message: string): Promise<string> {
  return call("amend_commit", { repoPath, message });
}

export function pushCurrentBranch(repoPath: string): Promise<CommandValue<"push_current_branch">> {
  return call("push_current_branch", { repoPath });
}

export function fetchRemote(repoPath: string): Promise<CommandValue<"fetch_remote">> {
  return call("fetch_remote", { repoPath });
}

export function generateCommitMessage(args: { repoPath: string }): Promise<CommandValue<"generate_commit_message">> {
  return call("generate_commit_message", args);
}
