// The merge editor window's calls to the core.

import { call } from "@/lib/ipc";
import type { PreparedConflictFile } from "@/lib/types";

export function prepareConflictFile(repoPath: string, file: string): Promise<PreparedConflictFile> {
  return call("prepare_conflict_file", { repoPath, file });
}
