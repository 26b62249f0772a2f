// The stack commands: named chains of branches, their health, sync and pull requests.
import { call, type CommandValue } from "@/lib/ipc";
import { queryKey, readCommand, watchQuery } from "@/lib/query";

/**
 * The stacks, read through the query cache, each read a run of its own: every view that shows
 * them (`watchStacks`) follows what any of them read, so a stack another view created, or
 * one made outside the page, shows everywhere once one view has read it.
 */
export function listStacks(repoPath: string): Promise<CommandValue<"stack_list">> {
  return readCommand("stack_list", { repoPath }, {});
}

/** Calls `listener` with every answer of `listStacks` for `repoPath`, whoever asked. */
export function watchStacks(repoPath: string, listener: (value: CommandValue<"stack_list">) => void): () => void {
  return watchQuery(queryKey("stack_list", { repoPath }), listener);
}

/** The status with pull requests, or without them when GitHub cannot be asked. */
export async function stackStatusFull(repoPath: string, name: string): Promise<CommandValue<"stack_status">> {
  try {
    return await call("stack_status_with_prs", { repoPath, name });
  } catch {
    return call("stack_status", { repoPath, name });
  }
}

export function stackStatus(repoPath: string, name: string): Promise<CommandValue<"stack_status">> {
  return call("stack_status", { repoPath, name });
}

export function checkMergeWaterfall(repoPath: string, name: string): Promise<CommandValue<"stack_check_merge_waterfall">> {
  return call("stack_check_merge_waterfall", { repoPath, name });
}

export function syncDryRun(repoPath: string, name: string): Promise<CommandValue<"stack_sync_dry_run">> {
  return call("stack_sync_dry_run", { repoPath, name });
}

export function syncStack(repoPath: string, name: string): Promise<CommandValue<"stack_sync">> {
  return call("stack_sync", { repoPath, name });
}

export function submitStackPrs(repoPath: string, name: string): Promise<CommandValue<"stack_submit_prs">> {
  return call("stack_submit_prs", { repoPath, name, draft: false });
}

export function updateStackPrDescriptions(repoPath: string, name: string): Promise<CommandValue<"stack_update_pr_descriptions">> {
  return call("stack_update_pr_descriptions", { repoPath, name });
}

export function executeMergeWaterfall(repoPath: string, name: string): Promise<CommandValue<"stack_execute_merge_waterfall">> {
  return call("stack_execute_merge_waterfall", { repoPath, name });
}

export function updateStack(repoPath: string, name: string, branches: string[]): Promise<CommandValue<"stack_update">> {
  return call("stack_update", { repoPath, name, branches });
}

export function deleteStack(repoPath: string, name: string): Promise<null> {
  return call("stack_delete", { repoPath, name });
}

export function createStack(repoPath: string, name: string, base: string, branches: string[]): Promise<CommandValue<"stack_create">> {
  return call("stack_create", { repoPath, name, base, branches });
}

export function suggestStacks(repoPath: string, protectedBranches: string[]): Promise<CommandValue<"stack_suggest">> {
  return call("stack_suggest", { repoPath, protected: protectedBranches });
}
