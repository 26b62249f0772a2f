// The time machine's reads and its one change. Each screen loads on the user's request, so
// these are direct calls; only the quick-undo offer, which the menu, the palette and the
// time machine's header show at all times, is held in the query cache.

import { call, type CommandValue } from "@/lib/ipc";
import { queryKey, readQuery, useCommandQuery, type CommandQuery } from "@/lib/query";
import type { RefreshScope } from "@/lib/refresh";

// A commit, an amend, a reset and the like change HEAD's reflog or the work tree; both come
// with these announcements.
const QUICK_UNDO_SCOPES: readonly RefreshScope[] = ["status", "log"];

/**
 * Whether the core offers to undo the repository's last step, read again after every change
 * of the status or the log. Every reader of one repository shares one cached answer.
 */
export function useQuickUndo(repoPath: string | null, enabled = true): CommandQuery<CommandValue<"tm_get_quick_undo">> {
  return useCommandQuery("tm_get_quick_undo", repoPath ? { repoPath } : null, {
    repoPath,
    scopes: QUICK_UNDO_SCOPES,
    enabled,
  });
}

/** The offer as it stands now (a run of its own), for checking one before acting on it. */
export function readQuickUndo(repoPath: string): Promise<CommandValue<"tm_get_quick_undo">> {
  const args = { repoPath };
  return readQuery(queryKey("tm_get_quick_undo", args), () => call("tm_get_quick_undo", args));
}

export function readTimeline(repoPath: string, limit: number): Promise<CommandValue<"tm_get_timeline">> {
  return call("tm_get_timeline", { repoPath, limit });
}

export function readEventDetail(
  repoPath: string,
  event: { id: string; beforeHash: string; afterHash: string },
): Promise<CommandValue<"tm_get_event_detail">> {
  return call("tm_get_event_detail", { repoPath, eventId: event.id, beforeHash: event.beforeHash, afterHash: event.afterHash });
}

// `switchTo`: the branch the step left (a checkout's `fromBranch`); going back to before it
// checks that branch out again instead of moving the current one.
function restoreArgs(repoPath: string, targetHash: string, switchTo?: string) {
  return switchTo ? { repoPath, targetHash, switchTo } : { repoPath, targetHash };
}

export function analyzeRestoreSafety(repoPath: string, targetHash: string, switchTo?: string): Promise<CommandValue<"tm_analyze_safety">> {
  return call("tm_analyze_safety", restoreArgs(repoPath, targetHash, switchTo));
}

export function previewRestore(repoPath: string, targetHash: string, switchTo?: string): Promise<CommandValue<"tm_preview_restore">> {
  return call("tm_preview_restore", restoreArgs(repoPath, targetHash, switchTo));
}

export function executeRestore(repoPath: string, targetHash: string, switchTo?: string): Promise<CommandValue<"tm_execute_restore">> {
  return call("tm_execute_restore", restoreArgs(repoPath, targetHash, switchTo));
}
