// The calls of the sidebar's tags, worktrees and submodules sections. User text (a tag name,
// a directory, a URL) travels as a named argument: the core places it after the end of
// git's options, so none of it can become one.

import { call, type CommandValue } from "@/lib/ipc";
import { readCommand } from "@/lib/query";

// ---- tags ----

export function pushTag(repoPath: string, name: string): Promise<string> {
  return call("push_tag", { repoPath, name });
}

export function fetchTag(repoPath: string, name: string): Promise<unknown> {
  return call("fetch_tag", { repoPath, name });
}

/** Fetches the default remote with its tags. */
export function fetchRemoteTags(repoPath: string): Promise<unknown> {
  return call("fetch_remote", { repoPath, fetchTags: true });
}

export function pushAllTags(repoPath: string): Promise<string> {
  return call("push_all_tags", { repoPath });
}

export function deleteTag(repoPath: string, name: string, deleteLocal: boolean, deleteRemote: boolean): Promise<string> {
  return call("delete_tag", { repoPath, name, deleteLocal, deleteRemote });
}

// ---- worktrees ----

/**
 * Through the query cache, where the repository tab's engine reads the same list. A run of
 * its own: the sidebar reads again right after adding a worktree, with no announcement between.
 */
export function readWorktrees(repoPath: string): Promise<CommandValue<"list_worktrees">> {
  return readCommand("list_worktrees", { repoPath }, {});
}

export function addWorktree(repoPath: string, path: string, branch: string, newBranch: boolean, startPoint: string | null): Promise<string> {
  return call("add_worktree", { repoPath, path, branch, newBranch, startPoint });
}

export function removeWorktree(repoPath: string, path: string): Promise<string> {
  return call("remove_worktree", { repoPath, path });
}

export function resolvePath(repoPath: string, relativePath: string): Promise<CommandValue<"resolve_path">> {
  return call("resolve_path", { repoPath, relativePath });
}

// ---- submodules ----

export function readSubmodules(repoPath: string): Promise<CommandValue<"list_submodules">> {
  return call("list_submodules", { repoPath });
}

export function updateSubmodule(repoPath: string, submodulePath: string, init: boolean, remote = false): Promise<string> {
  return call("update_submodule", { repoPath, submodulePath, init, remote });
}

export function syncSubmodule(repoPath: string, submodulePath: string): Promise<string> {
  return call("sync_submodule", { repoPath, submodulePath });
}

export function removeSubmodule(repoPath: string, submodulePath: string): Promise<string> {
  return call("remove_submodule", { repoPath, submodulePath });
}

export function addSubmodule(repoPath: string, url: string, path: string, branch: string | null): Promise<string> {
  return call("add_submodule", { repoPath, url, path, branch });
}

export function setSubmoduleBranch(repoPath: string, submodulePath: string, branch: string): Promise<string> {
  return call("set_submodule_branch", { repoPath, submodulePath, branch });
}

export function lsRemoteRefs(url: string): Promise<CommandValue<"ls_remote_refs">> {
  return call("ls_remote_refs", { url });
}
