// Pull requests as the GitHub area's list and creation form reach them.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import { readCommand, type ReadOptions } from "@/lib/query";

/**
 * One state's pull requests with their CI, through the query cache: a run of its own (each
 * visit, poll and reload after a write shows GitHub's state as it is then), or with
 * `{shareFresh: true}` a run begun since the last refresh announcement (a reload for one).
 */
export function listPrsWithCi(repoPath: string, state: string, options: ReadOptions = {}): Promise<CommandValue<"list_prs_with_ci">> {
  return readCommand("list_prs_with_ci", { repoPath, state }, options);
}

/**
 * The open list asked for as the area opens, before the view's code has arrived: the view takes
 * this very answer (earlyList), so it is one request of its own, not a read of the cache.
 */
export function askOpenPrsWithCi(repoPath: string): Promise<CommandValue<"list_prs_with_ci">> {
  return call("list_prs_with_ci", { repoPath, state: "open" });
}

export function readPr(repoPath: string, prNumber: number): Promise<CommandValue<"get_pr">> {
  return call("get_pr", { repoPath, prNumber });
}

/**
 * What the current branch brings against `base`. Through the query cache with a run of its
 * own: a reload after a branch switch must not get an answer begun before it.
 */
export function readPrContext(repoPath: string, base: string): Promise<CommandValue<"get_pr_context">> {
  return readCommand("get_pr_context", { repoPath, base }, {});
}

export function generatePr(args: CommandArgs<"generate_pr">): Promise<CommandValue<"generate_pr">> {
  return call("generate_pr", args);
}

export function pushBranchForPr(repoPath: string, branch: string): Promise<CommandValue<"push_branch">> {
  return call("push_branch", { repoPath, branch });
}

export function createPr(args: CommandArgs<"create_pr">): Promise<CommandValue<"create_pr">> {
  return call("create_pr", args);
}
