// The calls of the Git settings: identity, SSH keys, git-flow conventions, LFS tracking and
// the tool binaries, plus the configuration entries those cards read and write.
//
// None of these goes through the mutation wrapper's debug-log line on purpose where a secret
// travels: a new key's passphrase is handed to the core and to nothing else.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export function gitIdentity(repoPath: string | null): Promise<CommandValue<"get_git_identity">> {
  return call("get_git_identity", { repoPath });
}

export function setGitIdentity(args: CommandArgs<"set_git_identity">): Promise<CommandValue<"set_git_identity">> {
  return call("set_git_identity", args);
}

export function sshKeys(repoPath: string | null): Promise<CommandValue<"list_ssh_keys">> {
  return call("list_ssh_keys", { repoPath });
}

export function addSshKeyToAgent(keyPath: string): Promise<null> {
  return call("add_ssh_key_to_agent", { keyPath });
}

export function addSshKeyToGithub(repoPath: string | null, publicKey: string, title: string): Promise<null> {
  return call("add_ssh_key_to_github", { repoPath, publicKey, title });
}

export function generateSshKey(args: CommandArgs<"generate_ssh_key">): Promise<CommandValue<"generate_ssh_key">> {
  return call("generate_ssh_key", args);
}

export function testSshGithub(): Promise<string> {
  return call("test_ssh_github");
}

export function configEntries(repoPath: string): Promise<CommandValue<"get_config_detailed">> {
  return call("get_config_detailed", { repoPath });
}

export function setConfigValue(repoPath: string, key: string, value: string, global: boolean): Promise<string> {
  return call("set_config_value", { repoPath, key, value, global });
}

export function unsetConfigValue(repoPath: string, key: string, global: boolean): Promise<string> {
  return call("unset_config_value", { repoPath, key, global });
}

export function configAddToArray(repoPath: string, key: string, value: string, global: boolean): Promise<string> {
  return call("config_add_to_array", { repoPath, key, value, global });
}

export function configRemoveFromArray(repoPath: string, key: string, value: string, global: boolean): Promise<string> {
  return call("config_remove_from_array", { repoPath, key, value, global });
}

export function detectGitflow(repoPath: string): Promise<CommandValue<"detect_gitflow">> {
  return call("detect_gitflow", { repoPath });
}

export function initGitflow(args: CommandArgs<"init_gitflow">): Promise<CommandValue<"init_gitflow">> {
  return call("init_gitflow", args);
}

export function lfsInfo(repoPath: string): Promise<CommandValue<"lfs_info">> {
  return call("lfs_info", { repoPath });
}

export function lfsInit(repoPath: string): Promise<CommandValue<"lfs_init">> {
  return call("lfs_init", { repoPath });
}

export function lfsTrack(repoPath: string, patterns: string[]): Promise<CommandValue<"lfs_track">> {
  return call("lfs_track", { repoPath, patterns });
}

export function lfsUntrack(repoPath: string, patterns: string[]): Promise<CommandValue<"lfs_untrack">> {
  return call("lfs_untrack", { repoPath, patterns });
}

export function resolvedBinaries(): Promise<CommandValue<"get_resolved_binaries">> {
  return call("get_resolved_binaries");
}

export function setBinaryOverride(kind: string, path: string | null): Promise<CommandValue<"set_binary_override">> {
  return call("set_binary_override", { kind, path });
}

export function setBinaryPreference(preference: string): Promise<CommandValue<"set_binary_preference">> {
  return call("set_binary_preference", { preference });
}
