// The calls of the GitHub area's repository settings tab: the repository's GitHub settings, its
// default branch, transfer and deletion, the owners it may go to, and the local remotes that
// follow a rename or transfer.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export const repoSettingsCalls = {
  update: (repoPath: string, updates: Record<string, unknown>) => call("update_repo_settings", { repoPath, updates }),
  read: (repoPath: string) => call("get_repo_settings", { repoPath, force: true }),
  nameAvailable: (repoPath: string, newName: string) => call("check_repo_name_available", { repoPath, newName }),
  renameBranch: (repoPath: string, oldName: string, newName: string) => call("rename_github_branch", { repoPath, oldName, newName }),
  transfer: (repoPath: string, newOwner: string, confirmFullName: string) => call("transfer_github_repository", { repoPath, newOwner, confirmFullName }),
  transferDone: (repoPath: string, expectedFullName: string) => call("poll_transfer_complete", { repoPath, expectedFullName, maxWaitSecs: 20 }),
  remove: (repoPath: string, confirmFullName: string) => call("delete_github_repository", { repoPath, confirmFullName }),
  orgs: (repoPath: string): Promise<unknown[]> => call("list_github_orgs", { repoPath }),
  me: (repoPath: string) => call("get_authenticated_user", { repoPath }),
  user: (repoPath: string, username: string): Promise<CommandValue<"github_api_get_user">> => call("github_api_get_user", { repoPath, username }),
  remotes: (repoPath: string) => call("get_remotes", { repoPath }),
  remoteUrl: (repoPath: string, name: string) => call("get_remote_url", { repoPath, name }),
  setRemoteUrl: (args: CommandArgs<"set_remote_url">) => call("set_remote_url", args),
};
