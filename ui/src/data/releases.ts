// The commands of the GitHub area's releases tab, as its views reach them.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export type ReleaseCommand =
  | "get_release"
  | "create_release"
  | "update_release"
  | "delete_release_by_id"
  | "generate_release_notes"
  | "upload_release_asset"
  | "delete_release_asset"
  | "get_tags"
  | "get_commit_log";

export function releaseCall<K extends ReleaseCommand>(command: K, args: CommandArgs<K>): Promise<CommandValue<K>> {
  return (call as (command: K, args: CommandArgs<K>) => Promise<CommandValue<K>>)(command, args);
}
