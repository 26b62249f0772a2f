// Getting a repository onto the machine: clone, initialise, and the checks before either.

import { call, type CommandArgs } from "@/lib/ipc";

export const cloneRepository = (args: CommandArgs<"clone_repository">) => call("clone_repository", args);
export const cancelClone = (destination: string) => call("cancel_clone", { destination });
export const checkCloneDestination = (path: string) => call("check_clone_destination", { path });
export const checkInitDestination = (path: string) => call("check_init_destination", { path });
export const validateGitUrl = (url: string) => call("validate_git_url", { url });
export const initRepository = (args: CommandArgs<"init_repository">) => call("init_repository", args);
export const listGitignoreTemplates = () => call("list_gitignore_templates", { repoPath: null });
export const hasGithubToken = () => call("has_github_token", { repoPath: "" });

/** A global setting as text ("" when unset); the defaults the dialogs start from. */
export const globalSetting = (key: string) => call("get_config_value_unmasked", { repoPath: "", key });
export const listGithubOrgs = () => call("list_github_orgs", { repoPath: null });
export const listGithubRepos = (section: string, page: number, perPage: number, searchQuery?: string) =>
  call("list_github_repos", { repoPath: null, section, page, perPage, ...(searchQuery !== undefined ? { searchQuery } : {}) });
export const authenticatedUser = () => call("get_authenticated_user", { repoPath: "" });
export const listLicenseTemplates = () => call("list_license_templates", { repoPath: null });
export const checkGithubRepoAvailable = (owner: string, name: string) =>
  call("check_github_repo_available", { repoPath: null, owner, name });
export const createGithubRepository = (args: Omit<CommandArgs<"create_github_repository">, "repoPath">) =>
  call("create_github_repository", { repoPath: null, ...args });
export const forkGithubRepository = (owner: string, repo: string, forkToOrg: string | null) =>
  call("fork_github_repository", { repoPath: null, owner, repo, forkToOrg });
export const pollRepoAccessible = (fullName: string) => call("poll_repo_accessible", { repoPath: null, fullName, maxWaitSecs: 30 });
export const addRemote = (repoPath: string, name: string, url: string) =>
  call("add_remote", { repoPath, name, url, fetchAfter: false });
export const configDetailed = () => call("get_config_detailed", { repoPath: "." });
export const validateCredential = (key: string, value: string) => call("validate_credential", { key, value });
export const setGlobalConfig = (key: string, value: string) =>
  call("set_config_value", { repoPath: ".", key, value, global: true });
