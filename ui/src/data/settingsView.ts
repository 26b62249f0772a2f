// The calls of the settings view: Korvane's layered configuration, credentials, the bundled
// tools and the debug log. Credential values pass through here untouched and are never logged.

import { call, type CommandValue } from "@/lib/ipc";
import { useCommandQuery } from "@/lib/query";

export function configDetailed(repoPath: string): Promise<CommandValue<"get_config_detailed">> {
  return call("get_config_detailed", { repoPath });
}

export function setConfigValue(repoPath: string, key: string, value: string, global: boolean): Promise<CommandValue<"set_config_value">> {
  return call("set_config_value", { repoPath, key, value, global });
}

export function unsetConfigValue(repoPath: string, key: string, global: boolean): Promise<CommandValue<"unset_config_value">> {
  return call("unset_config_value", { repoPath, key, global });
}

export function addToConfigArray(repoPath: string, key: string, value: string, global: boolean): Promise<CommandValue<"config_add_to_array">> {
  return call("config_add_to_array", { repoPath, key, value, global });
}

export function removeFromConfigArray(repoPath: string, key: string, value: string, global: boolean): Promise<CommandValue<"config_remove_from_array">> {
  return call("config_remove_from_array", { repoPath, key, value, global });
}

export function unmaskedConfigValue(repoPath: string, key: string): Promise<CommandValue<"get_config_value_unmasked">> {
  return call("get_config_value_unmasked", { repoPath, key });
}

export function validateCredential(key: string, value: string): Promise<CommandValue<"validate_credential">> {
  return call("validate_credential", { key, value });
}

export function resolvedBinaries(): Promise<CommandValue<"get_resolved_binaries">> {
  return call("get_resolved_binaries");
}

export function licenceText(spdx: string): Promise<CommandValue<"get_license_text">> {
  return call("get_license_text", { spdx });
}

export function debugLogPath(): Promise<CommandValue<"get_debug_log_path">> {
  return call("get_debug_log_path", { isDev: false });
}

export function clearDebugLog(): Promise<CommandValue<"clear_debug_log">> {
  return call("clear_debug_log", { isDev: false });
}

export function revealInFileManager(path: string): Promise<CommandValue<"open_in_finder">> {
  return call("open_in_finder", { path });
}

/** Every known key with its layers; reloaded whenever the repository changes and after each write. */
export function useConfigDetailed(repoPath: string | null) {
  return useCommandQuery("get_config_detailed", repoPath ? { repoPath } : null);
}
