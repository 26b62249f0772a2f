// The text a file holds once its resolutions are applied: what "Mark Resolved" writes and what
// validation reads. An unresolved conflict keeps its markers so nothing is silently dropped.

import type { Choice, ConflictRegion, FileState, Region, Resolution } from "./types";

export function isConflict(region: Region): region is ConflictRegion {
  return region.type === "conflict";
}

/** The lines a choice puts in place of a conflict. */
export function choiceLines(conflict: ConflictRegion, choice: Choice, given?: string[]): string[] {
  switch (choice) {
    case "ours":
      return conflict.oursLines;
    case "theirs":
      return conflict.theirsLines;
    case "base":
      return conflict.baseLines ?? conflict.oursLines;
    case "both":
      return [...conflict.oursLines, ...conflict.theirsLines];
    case "custom":
      return given ?? [];
  }
}

export function markerLines(conflict: ConflictRegion): string[] {
  const out = [`<<<<<<< ${conflict.oursLabel}`, ...conflict.oursLines];
  if (conflict.baseLines !== null) out.push(`||||||| ${conflict.baseLabel ?? ""}`, ...conflict.baseLines);
  out.push("=======", ...conflict.theirsLines, `>>>>>>> ${conflict.theirsLabel}`);
  return out;
}

export function mergedLines(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): string[] {
  const out: string[] = [];
  for (const region of regions) {
    if (!isConflict(region)) {
      for (const line of region.lines) out.push(line);
      continue;
    }
    const resolution = resolutions.get(region.id);
    for (const line of resolution ? resolution.lines : markerLines(region)) out.push(line);
  }
  return out;
}

export function mergedText(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): string {
  return mergedLines(regions, resolutions).join("\n");
}

export function conflictsOf(state: FileState): ConflictRegion[] {
  return (state.parseResult?.regions ?? []).filter(isConflict);
}

/** Complete: written already, or loaded with every conflict given a resolution (or none to give). */
export function isComplete(state: FileState): boolean {
  if (state.resolved) return true;
  if (state.loading || !state.parseResult) return false;
  return state.resolutions.size >= state.parseResult.conflictCount;
}
