// The merge editor window's calls to the core.

import { call } from "@/lib/ipc";
import type { PreparedConflictWire } from "@/lib/types";

/** The compact answer; views/merge/model/load.ts is its one reader. */
export function prepareConflictFile(repoPath: string, file: string): Promise<PreparedConflictWire> {
  return call("prepare_conflict_file", { repoPath, file });
}
