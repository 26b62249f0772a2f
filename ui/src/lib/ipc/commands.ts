// The core's commands, typed by the map generated from commands/*.json.

import type { Commands } from "../commands.gen";
import { invokeCommand } from "./transport";

export type { Commands, ErrorCode } from "../commands.gen";
export { ERROR_CODES, PENDING_COMMANDS } from "../commands.gen";

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandValue<K extends CommandName> = Commands[K]["value"];
type ArgList<K extends CommandName> = CommandArgs<K> extends void ? [] : [args: CommandArgs<K>];

/**
 * Invokes a command. Resolves with its value; rejects with a CommandFailure. A command
 * without arguments sends an empty argument object.
 */
export function call<K extends CommandName>(command: K, ...args: ArgList<K>): Promise<CommandValue<K>> {
  return invokeCommand(command, args[0] ?? {}) as Promise<CommandValue<K>>;
}

