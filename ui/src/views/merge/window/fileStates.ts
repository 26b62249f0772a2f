// The window's book-keeping of its conflicted files: building a file's state from the core's
// analysis, the file list's order, marks and previews, the toolbar's counts, the validation
// strip and the resolutions applied by the window itself (the keys 1/2/3 and "All:").

import type { PreparedConflictFile } from "@/lib/types";
import { choiceLines, conflictsOf, isComplete } from "../model/merged";
import type {
  Choice,
  Classification,
  ConflictWordDiff,
  FileState,
  Resolution,
  ValidationIssue,
} from "../model/types";

/** One file of the init payload, as far as the window reads it. */
export interface PayloadFile {
  file: string;
  resolved: boolean;
}

/** The init payload; anything malformed is read as nothing. */
export interface InitPayload {
  repoPath: string;
  operation: string;
  sourceBranch: string;
  targetBranch: string;
  conflictFiles: PayloadFile[];
}

export function parseInitPayload(value: unknown): InitPayload | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.repoPath !== "string" || v.repoPath === "") return null;
  const files = Array.isArray(v.conflictFiles) ? v.conflictFiles : [];
  const conflictFiles: PayloadFile[] = [];
  for (const f of files) {
    if (typeof f !== "object" || f === null) continue;
    const { file, resolved } = f as Record<string, unknown>;
    if (typeof file !== "string" || file === "") continue;
    if (conflictFiles.some((c) => c.file === file)) continue;
    conflictFiles.push({ file, resolved: resolved === true });
  }
  const text = (x: unknown, fallback: string) => (typeof x === "string" && x !== "" ? x : fallback);
  return {
    repoPath: v.repoPath,
    operation: text(v.operation, ""),
    sourceBranch: text(v.sourceBranch, "unknown"),
    targetBranch: text(v.targetBranch, "HEAD"),
    conflictFiles,
  };
}

function emptyState(file: string): FileState {
  return {
    file,
    versions: null,
    parseResult: null,
    resolutions: new Map(),
    resolved: false,
    loading: false,
    error: null,
    autoResolvedCount: 0,
    conflictClassifications: new Map(),
    wordDiffs: new Map(),
    suggestedForAi: [],
    aiPreflightLoading: false,
  };
}

export function loadingState(file: string, resolved: boolean): FileState {
  return { ...emptyState(file), loading: true, resolved };
}

export function failedState(file: string, message: string): FileState {
  return { ...emptyState(file), error: message };
}

function numericMap<T>(record: Record<string, T> | null | undefined): Map<number, T> {
  const out = new Map<number, T>();
  for (const [key, value] of Object.entries(record ?? {})) {
    const id = Number(key);
    if (Number.isInteger(id)) out.set(id, value);
  }
  return out;
}

/** The state of a file once its analysis arrived; the automatic resolutions come first. */
export function loadedState(file: string, resolvedInPayload: boolean, prepared: PreparedConflictFile): FileState {
  const resolutions = new Map<number, Resolution>();
  for (const [id, auto] of numericMap(prepared.autoResolutions)) {
    resolutions.set(id, {
      conflictId: id,
      choice: auto.choice as Choice,
      lines: auto.lines,
      ...(auto.strategy ? { strategy: auto.strategy } : {}),
    });
  }
  const parseResult = prepared.parseResult;
  return {
    ...emptyState(file),
    versions: { base: prepared.base, ours: prepared.ours, theirs: prepared.theirs, working: prepared.working },
    parseResult,
    resolutions,
    // A file without markers (deleted on one side, not text, edited outside) is still unmerged
    // in the index: it counts as resolved only once it is staged.
    resolved: resolvedInPayload,
    autoResolvedCount: prepared.autoResolvedCount,
    conflictClassifications: numericMap(prepared.classifications) as Map<number, Classification>,
    wordDiffs: numericMap(prepared.wordDiffs as Record<string, ConflictWordDiff>),
    suggestedForAi: prepared.suggestedForAi.filter((id): id is number => typeof id === "number"),
  };
}

// ---- the file list ---------------------------------------------------------------------------

export type FileMark = "resolved" | "partial" | "unresolved";

export function fileMark(state: FileState): FileMark {
  // A file without markers (one side deleted it, it is not text) has nothing to choose in,
  // yet still waits for the user to keep a side: it is not done until it is written.
  if (!state.resolved && state.parseResult?.conflictCount === 0) return "unresolved";
  if (isComplete(state)) return "resolved";
  return state.resolutions.size > 0 ? "partial" : "unresolved";
}

const MARK_ORDER: Record<FileMark, number> = { unresolved: 0, partial: 1, resolved: 2 };

/** Not started, then partly resolved, then complete; payload order within each group. */
export function orderedFiles(files: readonly string[], states: ReadonlyMap<string, FileState>): string[] {
  const rank = (file: string) => {
    const state = states.get(file);
    return state ? MARK_ORDER[fileMark(state)] : 0;
  };
  return files
    .map((file, index) => ({ file, index, rank: rank(file) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((row) => row.file);
}

/** The row's "resolved/total" count, "…" while loading, "" for a file without conflicts. */
export function countText(state: FileState): string {
  if (state.loading) return "…";
  const total = state.parseResult?.conflictCount ?? 0;
  if (total === 0) return "";
  return `${Math.min(resolvedCount(state), total)}/${total}`;
}

function resolvedCount(state: FileState): number {
  return state.resolved ? (state.parseResult?.conflictCount ?? 0) : state.resolutions.size;
}

const EASY: ReadonlySet<string> = new Set(["import", "formatting", "trivial", "both-added"]);

export function easyHardText(state: FileState): string {
  let easy = 0;
  let hard = 0;
  for (const conflict of conflictsOf(state)) {
    const kind = state.conflictClassifications.get(conflict.id);
    if (kind !== undefined && EASY.has(kind)) easy += 1;
    else hard += 1;
  }
  const parts: string[] = [];
  if (easy > 0) parts.push(`${easy} easy`);
  if (hard > 0) parts.push(`${hard} hard`);
  return parts.join(" · ");
}

export function previewText(state: FileState): string {
  if (state.error) return `Error: ${state.error}`;
  if (state.loading || !state.parseResult) return "Loading…";
  const conflicts = conflictsOf(state);
  if (conflicts.length === 0) return state.resolved ? "Already resolved" : "No remaining conflicts";
  const kinds = new Map<string, number>();
  for (const conflict of conflicts) {
    const kind = state.conflictClassifications.get(conflict.id) ?? "logic";
    kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
  }
  const lines = [
    `${conflicts.length} ${conflicts.length === 1 ? "conflict" : "conflicts"} (${Math.min(resolvedCount(state), conflicts.length)} resolved)`,
    `Types: ${[...kinds].map(([kind, n]) => `${n} ${kind}`).join(", ")}`,
  ];
  const first = conflicts[0];
  if (first && first.oursLines.length > 0) {
    lines.push(`First: ${first.oursLines.slice(0, 2).join(" ").slice(0, 60)}…`);
  }
  return lines.join("\n");
}

// ---- toolbar and strips ----------------------------------------------------------------------

export interface ResolutionCounts {
  auto: number;
  aiSuggested: number;
  manual: number;
}

export function resolutionCounts(state: FileState): ResolutionCounts {
  const conflicts = state.parseResult?.conflictCount ?? 0;
  // The resolutions still standing as the analysis offered them (they carry its strategy): a
  // conflict the user re-resolved or edited no longer counts as automatic.
  let auto = 0;
  for (const resolution of state.resolutions.values()) if (resolution.strategy) auto += 1;
  return {
    auto,
    aiSuggested: state.suggestedForAi.filter((id) => state.resolutions.has(id)).length,
    manual: Math.max(0, conflicts - state.resolutions.size),
  };
}

export interface StripPart {
  text: string;
  tone: "error" | "warning" | "plain";
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The validation strip: "{n} errors · {m} warnings in resolved content"; empty when nothing to say. */
export function validationStrip(issues: readonly ValidationIssue[]): StripPart[] {
  const errors = issues.filter((i) => i.severity === "error").length;
  const warnings = issues.filter((i) => i.severity === "warning").length;
  const parts: StripPart[] = [];
  if (errors > 0) parts.push({ text: plural(errors, "error"), tone: "error" });
  if (errors > 0 && warnings > 0) parts.push({ text: " · ", tone: "plain" });
  if (warnings > 0) parts.push({ text: plural(warnings, "warning"), tone: "warning" });
  if (parts.length > 0) parts.push({ text: " in resolved content", tone: "plain" });
  return parts;
}

export function operationLabel(operation: string, capitalised: boolean): string {
  const op = operation || "merge";
  return capitalised ? op.charAt(0).toUpperCase() + op.slice(1) : op;
}

// ---- closing ---------------------------------------------------------------------------------

/** What a close request does: close at once when every file is written, else ask first. */
export function closeDecision(states: ReadonlyMap<string, FileState>): "close" | "ask" {
  for (const state of states.values()) if (!state.resolved) return "ask";
  return "close";
}

export function allResolved(files: readonly string[], states: ReadonlyMap<string, FileState>): boolean {
  return files.length > 0 && files.every((f) => states.get(f)?.resolved === true);
}

// ---- choices made by the window --------------------------------------------------------------

/** The active conflict after resolving the one at `index`: the next one that had no resolution, else the first before it. */
export function activeAfterResolve(state: FileState, index: number): number {
  const conflicts = conflictsOf(state);
  for (let i = index + 1; i < conflicts.length; i += 1) if (!state.resolutions.has(conflicts[i]!.id)) return i;
  for (let i = 0; i < index; i += 1) if (!state.resolutions.has(conflicts[i]!.id)) return i;
  return index;
}

export function withResolution(state: FileState, resolution: Resolution | null, conflictId: number): FileState {
  const resolutions = new Map(state.resolutions);
  if (resolution) resolutions.set(conflictId, resolution);
  else resolutions.delete(conflictId);
  return { ...state, resolutions };
}

/** Gives every conflict without a resolution the lines of `choice`; resolved ones keep theirs. */
export function resolveAll(state: FileState, choice: Exclude<Choice, "custom">): FileState {
  const resolutions = new Map(state.resolutions);
  for (const conflict of conflictsOf(state)) {
    if (resolutions.has(conflict.id)) continue;
    resolutions.set(conflict.id, { conflictId: conflict.id, choice, lines: choiceLines(conflict, choice) });
  }
  return { ...state, resolutions };
}

/** Drops every resolution and the written flag. */
export function resetResolutions(state: FileState): FileState {
  return { ...state, resolutions: new Map(), resolved: false };
}
