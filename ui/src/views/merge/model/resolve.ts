// Resolving conflicts by choice: what a choice puts in place, where the user goes next, and the
// shapes of the custom resolutions the panes offer (theirs first, split).

import { plural } from "@/lib/plural";
import { choiceLines, isConflict } from "./merged";
import type { Choice, ConflictRegion, Region, Resolution } from "./types";

/** Above this many ours and theirs lines together a conflict is offered as one editable text. */
export const SPLIT_THRESHOLD = 20;

export function conflictsIn(regions: readonly Region[]): ConflictRegion[] {
  return regions.filter(isConflict);
}

export function resolutionFor(conflict: ConflictRegion, choice: Choice, given?: string[]): Resolution {
  return { conflictId: conflict.id, choice, lines: [...choiceLines(conflict, choice, given)] };
}

/** "Theirs first": the theirs lines followed by the ours lines, as the user's own text. */
export function theirsFirst(conflict: ConflictRegion): Resolution {
  return resolutionFor(conflict, "custom", [...conflict.theirsLines, ...conflict.oursLines]);
}

export function canSplit(conflict: ConflictRegion): boolean {
  return conflict.oursLines.length + conflict.theirsLines.length > SPLIT_THRESHOLD;
}

/** Both sides, labelled, in one custom text for the user to edit down. */
export function splitResolution(conflict: ConflictRegion): Resolution {
  return resolutionFor(conflict, "custom", [
    `// ─── OURS (${plural(conflict.oursLines.length, "line")}) ───`,
    ...conflict.oursLines,
    `// ─── THEIRS (${plural(conflict.theirsLines.length, "line")}) ───`,
    ...conflict.theirsLines,
    "// ─── END SPLIT — edit above, then mark resolved ───",
  ]);
}

/**
 * Where the active conflict goes once `resolvedIndex` gets a resolution: to the first conflict
 * after it that had none before, else the first such before it; it stays where it is when every
 * other conflict is resolved. `before` is the resolutions as they were before this step.
 */
export function nextActiveAfterResolve(
  conflicts: readonly ConflictRegion[],
  before: ReadonlyMap<number, Resolution>,
  resolvedIndex: number,
  active: number,
): number {
  for (let i = resolvedIndex + 1; i < conflicts.length; i++) if (!before.has(conflicts[i].id)) return i;
  for (let i = 0; i < resolvedIndex; i++) if (!before.has(conflicts[i].id)) return i;
  return active;
}

/** The next conflict after `from` without a resolution, or null; no wrap at the end. */
export function nextUnresolvedAfter(
  conflicts: readonly ConflictRegion[],
  resolutions: ReadonlyMap<number, Resolution>,
  from: number,
): number | null {
  for (let i = from + 1; i < conflicts.length; i++) if (!resolutions.has(conflicts[i].id)) return i;
  return null;
}

/** Every conflict without a resolution gets the choice's lines; resolved conflicts keep theirs. */
export function resolveAll(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  choice: Choice,
): Map<number, Resolution> {
  const out = new Map(resolutions);
  for (const conflict of conflictsIn(regions)) {
    if (!out.has(conflict.id)) out.set(conflict.id, resolutionFor(conflict, choice));
  }
  return out;
}

/**
 * One resolve step as the editor applies it: the new resolutions and where the active conflict
 * goes (see nextActiveAfterResolve). A null resolution undoes and leaves the active conflict.
 */
export function resolveStep(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  conflictId: number,
  resolution: Resolution | null,
  active: number,
): { resolutions: Map<number, Resolution>; active: number } {
  const out = new Map(resolutions);
  if (!resolution) {
    out.delete(conflictId);
    return { resolutions: out, active };
  }
  out.set(conflictId, resolution);
  const conflicts = conflictsIn(regions);
  const index = conflicts.findIndex((c) => c.id === conflictId);
  return { resolutions: out, active: index < 0 ? active : nextActiveAfterResolve(conflicts, resolutions, index, active) };
}
