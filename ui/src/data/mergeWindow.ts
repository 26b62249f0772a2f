// The merge editor window's calls to the core, besides the file analysis (mergeEditor.ts).

import { call, type CommandValue } from "@/lib/ipc";
import type { MergeValidationIssue, OperationSides } from "@/lib/types";

/** Writes the file and stages it: only "Mark Resolved" calls this. */
export function writeResolved(repoPath: string, file: string, content: string): Promise<string> {
  return call("write_resolved", { repoPath, file, content });
}

export function validateMergeContent(file: string, content: string): Promise<MergeValidationIssue[]> {
  return call("validate_merge_content", { content, file });
}

export function loadMergeState(repoPath: string): Promise<unknown> {
  return call("load_merge_state", { repoPath });
}

export function saveMergeState(repoPath: string, state: unknown): Promise<unknown> {
  return call("save_merge_state", { repoPath, state: state as never });
}

export function deleteMergeState(repoPath: string): Promise<unknown> {
  return call("delete_merge_state", { repoPath });
}

export function checkOperationState(repoPath: string): Promise<CommandValue<"check_operation_state">> {
  return call("check_operation_state", { repoPath });
}

/** Who is merged into what, by the names git's own files give. */
export function getOperationSides(repoPath: string): Promise<OperationSides> {
  return call("get_operation_sides", { repoPath });
}

export function continueOperation(repoPath: string): Promise<string> {
  return call("continue_operation", { repoPath });
}

export function abortOperation(repoPath: string): Promise<string> {
  return call("abort_operation", { repoPath });
}
