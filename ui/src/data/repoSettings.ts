// The reads and writes of the GitHub area's repository settings tab: the repository's GitHub
// settings, its default branch, transfer and deletion, the owners it may go to, and the local
// remotes that follow a rename or transfer.
//
// Reads go through the query cache, one key per command and arguments. The settings are read
// afresh after a change (the area's shared data reads the same key); the owners and users it
// may go to are shared by every reader since the last refresh announcement; the remotes are
// read afresh before they are rewritten, and a rewritten address is held at once, so the next
// reader sees the new one.

import { call, type CommandValue } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { publishAnswer, readCommand } from "@/lib/query";
import type * as T from "@/lib/types";

/** A run of its own (queued behind one in flight): never an answer read before the caller asked. */
const OWN_RUN = {};

/** The repository's settings as GitHub has them now (not the core's kept copy). */
export function readRepoSettings(repoPath: string): Promise<T.GithubRepoSettings> {
  return readCommand("get_repo_settings", { repoPath, force: true }, OWN_RUN);
}

/** The organisations the signed-in user belongs to, as GitHub lists them. */
export function readGithubOrgs(repoPath: string): Promise<unknown[]> {
  return readCommand("list_github_orgs", { repoPath });
}

export function readGithubUser(repoPath: string, username: string): Promise<CommandValue<"github_api_get_user">> {
  return readCommand("github_api_get_user", { repoPath, username });
}

/** Whether the owner has no repository of that name yet; asked as the user types, never kept. */
export function isRepoNameAvailable(repoPath: string, newName: string): Promise<boolean> {
  return call("check_repo_name_available", { repoPath, newName });
}

/** Waits (up to 20 seconds) until GitHub serves the repository as `expectedFullName`. */
export function waitForTransfer(repoPath: string, expectedFullName: string): Promise<boolean> {
  return call("poll_transfer_complete", { repoPath, expectedFullName, maxWaitSecs: 20 });
}

export interface RemoteReadOptions {
  /** Read what git has now, not an answer read since the last announcement (before a rewrite). */
  fresh?: boolean;
}

export function readRemotes(repoPath: string, options: RemoteReadOptions = {}): Promise<T.RemoteRow[]> {
  return readCommand("get_remotes", { repoPath }, options.fresh ? OWN_RUN : undefined);
}

export function readRemoteUrl(repoPath: string, name: string, options: RemoteReadOptions = {}): Promise<string> {
  return readCommand("get_remote_url", { repoPath, name }, options.fresh ? OWN_RUN : undefined);
}

// ---- writes
//
// The views name each failure themselves (the title depends on the step), so the writes report
// none: a failure is reported once. The views reload the settings after a write.

const QUIET = { suppressErrorToast: () => true } as const;

/** Changes settings; `updates` uses GitHub's field names. Answers the settings as changed. */
export function updateRepoSettings(repoPath: string, updates: Record<string, unknown>): Promise<T.GithubRepoSettings> {
  return runMutation({ command: "update_repo_settings", repoPath, ...QUIET }, { repoPath, updates });
}

export function renameGithubBranch(repoPath: string, oldName: string, newName: string): Promise<null> {
  return runMutation({ command: "rename_github_branch", repoPath, ...QUIET }, { repoPath, oldName, newName });
}

export function transferRepository(repoPath: string, newOwner: string, confirmFullName: string): Promise<T.GithubRepoSettings> {
  return runMutation({ command: "transfer_github_repository", repoPath, ...QUIET }, { repoPath, newOwner, confirmFullName });
}

export function deleteGithubRepository(repoPath: string, confirmFullName: string): Promise<null> {
  return runMutation({ command: "delete_github_repository", repoPath, ...QUIET }, { repoPath, confirmFullName });
}

/**
 * Points a local remote at `url`; the remote's address in the cache is the new one from here.
 * Not through runMutation: its log line carries the arguments, and an address may carry a
 * password or token.
 */
export async function setRemoteUrl(repoPath: string, name: string, url: string): Promise<string> {
  const answer = await call("set_remote_url", { repoPath, name, url });
  publishAnswer("get_remote_url", { repoPath, name }, url);
  return answer;
}
