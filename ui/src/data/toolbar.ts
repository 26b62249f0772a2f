// The toolbar's direct calls: quick push, and the shallow-clone and Git LFS maintenance of its
// popovers. Pull, fetch and stash run as mutations (lib/mutation).

import { call, type CommandValue } from "@/lib/ipc";

export function pushBranch(repoPath: string, branch: string, forceWithLease = false): Promise<string> {
  return call("push_branch", forceWithLease ? { repoPath, branch, forceWithLease } : { repoPath, branch });
}

export function deepenRepository(repoPath: string, depth: number): Promise<CommandValue<"deepen_repository">> {
  return call("deepen_repository", { repoPath, depth });
}

export function unshallowRepository(repoPath: string): Promise<unknown> {
  return call("unshallow_repository", { repoPath });
}

export function lfsInfo(repoPath: string): Promise<CommandValue<"lfs_info">> {
  return call("lfs_info", { repoPath });
}

export function lfsInit(repoPath: string): Promise<unknown> {
  return call("lfs_init", { repoPath });
}

export function lfsPull(repoPath: string): Promise<unknown> {
  return call("lfs_pull", { repoPath });
}
