// The merge dialog's rules, apart from its screen: labels, where it opens, what a start or a
// continue answer leads to, and where the merge-editor window goes.

import { errorMessage, rebaseStopDetails } from "@/lib/errors";
import type { ConflictFile, OperationResult, RebaseStopDetails, RepoStatus } from "@/lib/types";

export type MergeMode = "merge" | "rebase";
export type Phase = "configure" | "conflicts" | "bisect" | "done";
export type Strategy = "no-ff" | "ff-only" | "squash";

const LABELS: Record<string, string> = {
  merge: "Merge",
  rebase: "Rebase",
  "cherry-pick": "Cherry-pick",
  revert: "Revert",
  bisect: "Bisect",
};

export function operationLabel(op: string | null | undefined): string {
  return (op && LABELS[op]) || "Operation";
}

export interface DialogFile extends ConflictFile {
  resolved: boolean;
}

export interface Opening {
  operation: string;
  phase: Phase;
  source: string;
  /** The conflict list is to be read from the core. */
  loadConflicts: boolean;
}

/**
 * Where the dialog opens: on the operation under way (unless a branch was chosen, which means
 * the user asked for a new merge), else configuring one against `preselected` or the first
 * branch that is not current.
 */
export function openingState(
  mode: MergeMode,
  preselected: string | null | undefined,
  status: Pick<RepoStatus, "inProgressOp"> | null,
  branchNames: readonly string[],
  current: string | null,
): Opening {
  const inProgress = status?.inProgressOp ?? null;
  if (inProgress && !preselected) {
    if (inProgress === "bisect") return { operation: "bisect", phase: "bisect", source: "", loadConflicts: false };
    return { operation: inProgress, phase: "conflicts", source: "", loadConflicts: true };
  }
  const source = preselected || branchNames.find((b) => b !== current) || "";
  return { operation: mode, phase: "configure", source, loadConflicts: false };
}

export type StartOutcome =
  | { kind: "done" }
  | { kind: "conflicts"; files: DialogFile[] }
  | { kind: "failed"; message: string };

/**
 * What a merge or rebase answer leads to. An answer that neither succeeded nor stopped on
 * conflicts is a failure: its message goes to the error box instead of leaving the user
 * with a dialog that silently did nothing.
 */
export function startOutcome(result: OperationResult | null | undefined, mode: MergeMode): StartOutcome {
  if (result && result.success === true) return { kind: "done" };
  const conflicts = Array.isArray(result?.conflicts) ? result.conflicts : [];
  if (conflicts.length > 0) return { kind: "conflicts", files: conflicts.map((c) => ({ ...c, resolved: false })) };
  const message = typeof result?.message === "string" && result.message.trim() !== "" ? result.message : null;
  return { kind: "failed", message: message ?? `${operationLabel(mode)} did not complete` };
}

export const MERGE_COMMIT_ADVICE =
  "This rebase failed because the history contains merge commits that cannot be replayed. Try aborting and using a merge instead, or rebase with --rebase-merges from the terminal.";
export const TODO_ADVICE =
  "The rebase encountered an error in its todo list. Abort this operation and retry, or resolve manually in the terminal with: git rebase --edit-todo";

/** Why a rebase cannot go on when conflicts are not the cause, as the core tells it. */
export type RebaseStop = NonNullable<RebaseStopDetails["reason"]>;

export function rebaseStop(error: unknown): RebaseStop | null {
  const reason = rebaseStopDetails(error)?.reason;
  return reason === "mergeCommitNotReplayable" || reason === "todoError" ? reason : null;
}

/** A failed continue: whether to re-read the conflicts, and the text for the error box. */
export function continueFailure(error: unknown): { refresh: boolean; message: string } {
  const text = errorMessage(error);
  const refresh = text.toLowerCase().includes("conflict");
  const stop = rebaseStop(error);
  if (stop === "mergeCommitNotReplayable") return { refresh, message: MERGE_COMMIT_ADVICE };
  if (stop === "todoError") return { refresh, message: TODO_ADVICE };
  return { refresh, message: text };
}

/** Files still listed by the core stay unresolved; every other one is resolved. */
export function markResolved(files: readonly DialogFile[], listed: readonly ConflictFile[]): DialogFile[] {
  const still = new Set(listed.map((f) => f.file));
  return files.map((f) => ({ ...f, resolved: !still.has(f.file) }));
}

export function allResolved(files: readonly DialogFile[]): boolean {
  return files.every((f) => f.resolved);
}

export const MARKER_START = "<<<<<<<";
export const MARKER_END = ">>>>>>>";

export function hasConflictMarkers(text: string): boolean {
  return text.includes(MARKER_START) || text.includes(MARKER_END);
}

export const GEOMETRY_KEY = "korvane-merge-window-geometry";

export interface WindowPlacement {
  width: number;
  height: number;
  center: boolean;
  x?: number;
  y?: number;
}

/** The merge-editor window's size and place from its stored geometry (1400 × 900, centred, by default). */
export function mergeWindowPlacement(stored: string | null): WindowPlacement {
  const fallback: WindowPlacement = { width: 1400, height: 900, center: true };
  if (!stored) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return fallback;
  }
  if (typeof value !== "object" || value === null) return fallback;
  const { width, height, x, y } = value as Record<string, unknown>;
  if (typeof width !== "number" || typeof height !== "number" || !(width > 200) || !(height > 200)) return fallback;
  const placement: WindowPlacement = { width, height, center: false };
  if (typeof x === "number" && typeof y === "number") {
    placement.x = x;
    placement.y = y;
  }
  return placement;
}
