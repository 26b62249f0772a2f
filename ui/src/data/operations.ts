// Merging, rebasing and the conflicts they stop on, as the merge dialog runs them. Every call
// is direct: the dialog shows the outcome of each one itself.

import { call, invokeCommand, transportKind, type CommandArgs, type CommandValue } from "@/lib/ipc";

export function readBranches(repoPath: string): Promise<CommandValue<"get_branches">> {
  return call("get_branches", { repoPath });
}

export function mergePreview(repoPath: string, branch: string): Promise<CommandValue<"merge_preview">> {
  return call("merge_preview", { repoPath, branch });
}

/** How many commits a rebase onto `onto` would replay: those of HEAD that `onto` lacks. */
export function replayedCount(repoPath: string, onto: string): Promise<number> {
  return call("count_commits_between", { repoPath, from: onto, to: "HEAD" });
}

export function mergeBranch(repoPath: string, branch: string, strategy: CommandArgs<"merge_branch">["strategy"]): Promise<CommandValue<"merge_branch">> {
  return call("merge_branch", { repoPath, branch, strategy });
}

export function rebaseBranch(repoPath: string, onto: string): Promise<CommandValue<"rebase_branch">> {
  return call("rebase_branch", { repoPath, onto });
}

export function readConflictFiles(repoPath: string): Promise<CommandValue<"get_conflict_files">> {
  return call("get_conflict_files", { repoPath });
}

export function readConflictVersions(repoPath: string, file: string): Promise<CommandValue<"get_conflict_versions">> {
  return call("get_conflict_versions", { repoPath, file });
}

export function resolveConflict(repoPath: string, file: string, resolution: "ours" | "theirs" | "manual"): Promise<string> {
  return call("resolve_conflict", { repoPath, file, resolution });
}

export function writeResolved(repoPath: string, file: string, content: string): Promise<string> {
  return call("write_resolved", { repoPath, file, content });
}

export function continueOperation(repoPath: string): Promise<string> {
  return call("continue_operation", { repoPath });
}

export function abortOperation(repoPath: string): Promise<string> {
  return call("abort_operation", { repoPath });
}

export function bisectMark(repoPath: string, mark: "good" | "bad" | "skip"): Promise<CommandValue<"bisect_mark">> {
  return call("bisect_mark", { repoPath, mark });
}

export interface WindowRequest {
  label: string;
  page: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  center?: boolean;
  x?: number;
  y?: number;
}

/**
 * Asks the shell for a second window; a window of that label already open is focused instead.
 * Browser mode has no windows of its own: the page opens in a browser window named after the
 * label, with this page's address fragment (its session token).
 */
export async function createWindow(request: WindowRequest): Promise<void> {
  if (transportKind() === "browser") {
    const opened = window.open(`${request.page}${window.location.hash}`, request.label);
    if (!opened) throw new Error("The browser did not open the window");
    return;
  }
  await invokeCommand("window:create", request);
}

export async function focusWindow(label: string): Promise<void> {
  await invokeCommand("window:set_focus", { label });
}
