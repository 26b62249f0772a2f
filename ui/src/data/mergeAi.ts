// The merge editor's requests to the AI resolver.

import { call } from "@/lib/ipc";
import type { AiResolution } from "@/lib/types";
import type { ConflictRequest, FileConflict, PriorResolution } from "@/views/merge/model/ai";

/** The answer text: the JSON of one proposal, which the caller parses. */
export function aiResolveConflict(repoPath: string, request: ConflictRequest): Promise<string> {
  return call("ai_resolve_conflict", { repoPath, ...request });
}

export function aiResolveFile(
  repoPath: string,
  file: string,
  conflicts: FileConflict[],
  ourBranch: string | null,
  theirBranch: string | null,
  priorResolutions: PriorResolution[] | null,
): Promise<Record<string, AiResolution | string>> {
  return call("ai_resolve_file", { repoPath, file, conflicts, ourBranch, theirBranch, priorResolutions });
}
