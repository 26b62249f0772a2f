// The calls of the search-in-files view.

import { call, type CommandValue } from "@/lib/ipc";
import type { GrepArgs } from "@/views/search/model";

export function grepFiles(args: GrepArgs): Promise<CommandValue<"grep_files">> {
  return call("grep_files", args);
}
