// The optimistic move of staging and unstaging: rows change lists at once, and the next
// context load, which follows every stage or unstage, is the authority.

import type { ChangedFileRow, CommitContext } from "@/lib/types";
import type { ListSide } from "./selection";

/**
 * Moves the rows of `paths` to `target`: staged rows are appended to the staged list,
 * unstaged rows are put in front of the unstaged list. A path already listed on the target
 * side (partly staged) keeps one row there, the moved one.
 */
export function moveRows(context: CommitContext, paths: readonly string[], target: ListSide): CommitContext {
  const moving = new Set(paths);
  const source = target === "staged" ? context.unstaged : context.staged;
  const dest = target === "staged" ? context.staged : context.unstaged;
  const moved: ChangedFileRow[] = [];
  const rest: ChangedFileRow[] = [];
  for (const row of source) (moving.has(row.file) ? moved : rest).push(row);
  if (moved.length === 0) return context;
  const movedPaths = new Set(moved.map((r) => r.file));
  const kept = dest.filter((r) => !movedPaths.has(r.file));
  const nextDest = target === "staged" ? [...kept, ...moved] : [...moved, ...kept];
  return target === "staged" ? { staged: nextDest, unstaged: rest } : { staged: rest, unstaged: nextDest };
}
