// The time machine's reads and its one change. Each screen loads on the user's request, so
// these are direct calls.

import { call, type CommandValue } from "@/lib/ipc";

export function readTimeline(repoPath: string, limit: number): Promise<CommandValue<"tm_get_timeline">> {
  return call("tm_get_timeline", { repoPath, limit });
}

export function readEventDetail(
  repoPath: string,
  event: { id: string; beforeHash: string; afterHash: string },
): Promise<CommandValue<"tm_get_event_detail">> {
  return call("tm_get_event_detail", { repoPath, eventId: event.id, beforeHash: event.beforeHash, afterHash: event.afterHash });
}

export function analyzeRestoreSafety(repoPath: string, targetHash: string): Promise<CommandValue<"tm_analyze_safety">> {
  return call("tm_analyze_safety", { repoPath, targetHash });
}

export function previewRestore(repoPath: string, targetHash: string): Promise<CommandValue<"tm_preview_restore">> {
  return call("tm_preview_restore", { repoPath, targetHash });
}

export function executeRestore(repoPath: string, targetHash: string): Promise<CommandValue<"tm_execute_restore">> {
  return call("tm_execute_restore", { repoPath, targetHash });
}
