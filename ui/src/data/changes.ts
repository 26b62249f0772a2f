// The working tree's reads and writes as the changes panel makes them. The context and diff
// reads stay direct calls: the panel numbers its own loads and applies only the latest, and a
// queued shared read would hold the second of two overlapping loads behind the first.

import { expandDiff, type LoadableDiff } from "@/lib/diff";
import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export function readCommitContext(repoPath: string): Promise<CommandValue<"get_commit_context">> {
  return call("get_commit_context", { repoPath });
}

/** One file's diff, expanded into the rows the viewer draws; a large one fetches its text in pages. */
export async function readFileDiff(args: CommandArgs<"get_file_diff">): Promise<LoadableDiff> {
  return expandDiff(await call("get_file_diff", args), (pageOffset) => call("get_file_diff", { ...args, pageOffset }));
}

export function stageFiles(repoPath: string, files: string[]): Promise<string> {
  return call("stage_files", { repoPath, files });
}

export function unstageFiles(repoPath: string, files: string[]): Promise<string> {
  return call("unstage_files", { repoPath, files });
}

export function stageHunk(repoPath: string, patch: string): Promise<string> {
  return call("stage_hunk", { repoPath, patch });
}

export function unstageHunk(repoPath: string, patch: string): Promise<string> {
  return call("unstage_hunk", { repoPath, patch });
}

export function discardFile(repoPath: string, filePath: string): Promise<CommandValue<"discard_file">> {
  return call("discard_file", { repoPath, filePath });
}

export function discardFiles(repoPath: string, files: string[]): Promise<CommandValue<"discard_files">> {
  return call("discard_files", { repoPath, files });
}

export function discardAll(repoPath: string): Promise<CommandValue<"discard_all">> {
  return call("discard_all", { repoPath });
}

/** Stashes the staged changes only, under git's own message. */
export function stashStaged(repoPath: string): Promise<CommandValue<"create_stash">> {
  return call("create_stash", { repoPath, message: "", includeUntracked: false, stagedOnly: true });
}

export function addToGitignore(repoPath: string, entries: string[], scope: string): Promise<string> {
  return call("add_to_gitignore", { repoPath, entries, scope });
}

export function lfsTrack(repoPath: string, patterns: string[]): Promise<CommandValue<"lfs_track">> {
  return call("lfs_track", { repoPath, patterns });
}

export function lfsUntrack(repoPath: string, patterns: string[]): Promise<CommandValue<"lfs_untrack">> {
  return call("lfs_untrack", { repoPath, patterns });
}
