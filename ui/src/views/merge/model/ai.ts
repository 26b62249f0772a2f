// What the AI resolver is told about a conflict (its sides, the clean code around it, what the
// user already decided in this file) and how its answers become resolutions.

import { isConflict } from "./merged";
import type { Confidence, ConflictRegion, Region, Resolution } from "./types";

/** How many clean lines each way go along with a conflict. */
export const CONTEXT_LINES = 50;

export interface ConflictContext {
  before: string;
  after: string;
}

/**
 * The clean lines nearest the conflict at `regionIndex`: up to 50 before it (the last lines of
 * the clean regions before, nearest first) and up to 50 after; conflicts in between are skipped.
 */
export function conflictContext(regions: readonly Region[], regionIndex: number, limit = CONTEXT_LINES): ConflictContext {
  const before: string[] = [];
  for (let i = regionIndex - 1; i >= 0 && before.length < limit; i--) {
    const region = regions[i];
    if (isConflict(region)) continue;
    const take = Math.min(limit - before.length, region.lines.length);
    before.unshift(...region.lines.slice(region.lines.length - take));
  }
  const after: string[] = [];
  for (let i = regionIndex + 1; i < regions.length && after.length < limit; i++) {
    const region = regions[i];
    if (isConflict(region)) continue;
    after.push(...region.lines.slice(0, limit - after.length));
  }
  return { before: before.join("\n"), after: after.join("\n") };
}

export interface PriorResolution {
  ours: string;
  theirs: string;
  resolved: string;
}

/** Every resolved conflict of the file, in file order, so the AI keeps to the user's decisions. */
export function priorResolutions(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): PriorResolution[] {
  const out: PriorResolution[] = [];
  for (const region of regions) {
    if (!isConflict(region)) continue;
    const resolution = resolutions.get(region.id);
    if (!resolution) continue;
    out.push({
      ours: region.oursLines.join("\n"),
      theirs: region.theirsLines.join("\n"),
      resolved: resolution.lines.join("\n"),
    });
  }
  return out;
}

export interface BranchNames {
  sourceBranch: string | null;
  targetBranch: string | null;
}

export interface ConflictRequest {
  file: string;
  ours: string;
  theirs: string;
  base: string;
  contextBefore: string | null;
  contextAfter: string | null;
  ourBranch: string | null;
  theirBranch: string | null;
  priorResolutions: PriorResolution[] | null;
}

function orNull(text: string | null | undefined): string | null {
  return text ? text : null;
}

/** The arguments of `ai_resolve_conflict` for one conflict (without the repository). */
export function conflictRequest(
  file: string,
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  conflictId: number,
  branches: BranchNames,
): ConflictRequest | null {
  const index = regions.findIndex((r) => isConflict(r) && r.id === conflictId);
  if (index < 0) return null;
  const conflict = regions[index] as ConflictRegion;
  const context = conflictContext(regions, index);
  const prior = priorResolutions(regions, resolutions);
  return {
    file,
    ours: conflict.oursLines.join("\n"),
    theirs: conflict.theirsLines.join("\n"),
    base: conflict.baseLines?.join("\n") ?? "",
    contextBefore: orNull(context.before),
    contextAfter: orNull(context.after),
    ourBranch: orNull(branches.targetBranch),
    theirBranch: orNull(branches.sourceBranch),
    priorResolutions: prior.length > 0 ? prior : null,
  };
}

/** One conflict as `ai_resolve_file` takes it (snake-case context keys). */
export interface FileConflict {
  id: number;
  ours: string;
  theirs: string;
  base: string;
  context_before: string;
  context_after: string;
}

/** Every conflict without a resolution, with its context, in file order. */
export function unresolvedFileConflicts(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
): FileConflict[] {
  const out: FileConflict[] = [];
  regions.forEach((region, index) => {
    if (!isConflict(region) || resolutions.has(region.id)) return;
    const context = conflictContext(regions, index);
    out.push({
      id: region.id,
      ours: region.oursLines.join("\n"),
      theirs: region.theirsLines.join("\n"),
      base: region.baseLines?.join("\n") ?? "",
      context_before: context.before,
      context_after: context.after,
    });
  });
  return out;
}

function confidenceOf(value: unknown): Confidence {
  return value === "high" || value === "low" ? value : "medium";
}

/** The text split into lines as the editor holds them: at line feeds, a CR before one dropped. */
export function splitMergedLines(text: string): string[] {
  return text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
}

/**
 * A resolution from the answer text of `ai_resolve_conflict`. Throws when the text is not the
 * JSON object asked for, so the caller reports it and changes nothing.
 */
export function parseConflictAnswer(conflictId: number, answer: string): Resolution {
  const value: unknown = JSON.parse(answer);
  if (typeof value !== "object" || value === null || typeof (value as { merged?: unknown }).merged !== "string") {
    throw new Error("the answer holds no merged text");
  }
  const { merged, confidence, reasoning } = value as { merged: string; confidence?: unknown; reasoning?: unknown };
  return {
    conflictId,
    choice: "custom",
    lines: splitMergedLines(merged),
    confidence: confidenceOf(confidence),
    reasoning: typeof reasoning === "string" ? reasoning : "",
  };
}

/**
 * The resolutions of an `ai_resolve_file` answer: an entry is either the merged text itself
 * (then "medium", no reasoning) or an answer object. Entries for ids that are not among the
 * conflicts asked about are dropped: the model names the ids, and they are not checked.
 */
export function parseFileAnswer(answer: unknown, askedIds: readonly number[]): Resolution[] {
  if (typeof answer !== "object" || answer === null) return [];
  const asked = new Set(askedIds);
  const out: Resolution[] = [];
  for (const [key, entry] of Object.entries(answer as Record<string, unknown>)) {
    const id = Number(key);
    if (!/^\d+$/.test(key) || !asked.has(id)) continue;
    if (typeof entry === "string") {
      out.push({ conflictId: id, choice: "custom", lines: splitMergedLines(entry), confidence: "medium", reasoning: "" });
      continue;
    }
    if (typeof entry !== "object" || entry === null) continue;
    const { merged, confidence, reasoning } = entry as { merged?: unknown; confidence?: unknown; reasoning?: unknown };
    if (typeof merged !== "string") continue;
    out.push({
      conflictId: id,
      choice: "custom",
      lines: splitMergedLines(merged),
      confidence: confidenceOf(confidence),
      reasoning: typeof reasoning === "string" ? reasoning : "",
    });
  }
  return out;
}

export const SUGGESTED_PREFIX = "[Auto-suggested] ";

/** A suggestion as the preflight stores it: marked as such in its reasoning. */
export function asSuggestion(resolution: Resolution): Resolution {
  return { ...resolution, reasoning: SUGGESTED_PREFIX + (resolution.reasoning ?? "") };
}

/**
 * The resolutions with a suggestion added, unless the conflict was resolved meanwhile: a
 * late answer never replaces what the user chose. Returns the same map when nothing changes.
 */
export function applySuggestion(
  resolutions: ReadonlyMap<number, Resolution>,
  suggestion: Resolution,
): ReadonlyMap<number, Resolution> {
  if (resolutions.has(suggestion.conflictId)) return resolutions;
  const out = new Map(resolutions);
  out.set(suggestion.conflictId, suggestion);
  return out;
}
