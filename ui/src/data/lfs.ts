// The calls of the Git LFS panel.

import { call, type CommandValue } from "@/lib/ipc";

export function lfsInfo(repoPath: string): Promise<CommandValue<"lfs_info">> {
  return call("lfs_info", { repoPath });
}

export function lfsSetSmudge(repoPath: string, enabled: boolean): Promise<CommandValue<"lfs_set_smudge">> {
  return call("lfs_set_smudge", { repoPath, enabled });
}

export function lfsTrackPatterns(repoPath: string, patterns: string[]): Promise<CommandValue<"lfs_track">> {
  return call("lfs_track", { repoPath, patterns });
}

export function lfsUntrackPattern(repoPath: string, pattern: string): Promise<CommandValue<"lfs_untrack">> {
  return call("lfs_untrack", { repoPath, patterns: [pattern] });
}

export function lfsPullPaths(repoPath: string, include?: string[]): Promise<CommandValue<"lfs_pull">> {
  return call("lfs_pull", include ? { repoPath, include } : { repoPath });
}

export function lfsPushAll(repoPath: string): Promise<CommandValue<"lfs_push">> {
  // The remote every other push of the page defaults to.
  return call("lfs_push", { repoPath, remote: "origin" });
}

export function lfsFetch(repoPath: string): Promise<CommandValue<"lfs_fetch">> {
  return call("lfs_fetch", { repoPath });
}

export function lfsPrune(repoPath: string): Promise<CommandValue<"lfs_prune">> {
  return call("lfs_prune", { repoPath });
}
