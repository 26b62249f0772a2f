// Reads one conflicted file's analysis from the core. The one place that knows the answer's wire
// shape: the editor works on the regions and maps below whatever the core sends.

import { prepareConflictFile } from "@/data/mergeEditor";
import type { PreparedConflictFile } from "@/lib/types";

export function loadPreparedFile(repoPath: string, file: string): Promise<PreparedConflictFile> {
  return prepareConflictFile(repoPath, file);
}
