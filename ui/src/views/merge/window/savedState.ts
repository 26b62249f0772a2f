// The merge state the core keeps for the window between sessions: every file's resolutions
// (drafts included: nothing is staged until "Mark Resolved"), the file last worked on and when.

import type { Choice, FileState, Resolution } from "../model/types";

export interface SavedMergeState {
  resolutions: Record<string, Record<string, Resolution>>;
  activeFileIndex: number;
  timestamp: number;
}

/** The state to save, or null when no file has a resolution (nothing worth resuming). */
export function savedStateOf(
  states: ReadonlyMap<string, FileState>,
  activeFileIndex: number,
  now: number,
): SavedMergeState | null {
  const resolutions: SavedMergeState["resolutions"] = {};
  for (const [file, state] of states) {
    if (state.resolutions.size === 0) continue;
    const byId: Record<string, Resolution> = {};
    for (const [id, resolution] of state.resolutions) byId[String(id)] = resolution;
    resolutions[file] = byId;
  }
  if (Object.keys(resolutions).length === 0) return null;
  return { resolutions, activeFileIndex, timestamp: now };
}

const CHOICES: ReadonlySet<string> = new Set(["ours", "theirs", "base", "both", "custom"]);

function readResolution(id: number, value: unknown): Resolution | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.choice !== "string" || !CHOICES.has(v.choice)) return null;
  if (!Array.isArray(v.lines) || !v.lines.every((l) => typeof l === "string")) return null;
  const out: Resolution = { conflictId: id, choice: v.choice as Choice, lines: v.lines as string[] };
  if (v.confidence === "high" || v.confidence === "medium" || v.confidence === "low") out.confidence = v.confidence;
  if (typeof v.reasoning === "string") out.reasoning = v.reasoning;
  if (typeof v.strategy === "string") out.strategy = v.strategy;
  return out;
}

/** Reads what `load_merge_state` answered; anything that is not a saved state is null. */
export function parseSavedState(value: unknown): SavedMergeState | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.resolutions !== "object" || v.resolutions === null || Array.isArray(v.resolutions)) return null;
  const resolutions: SavedMergeState["resolutions"] = {};
  for (const [file, byId] of Object.entries(v.resolutions as Record<string, unknown>)) {
    if (typeof byId !== "object" || byId === null) continue;
    const kept: Record<string, Resolution> = {};
    for (const [key, raw] of Object.entries(byId as Record<string, unknown>)) {
      const id = Number(key);
      if (!Number.isInteger(id)) continue;
      const resolution = readResolution(id, raw);
      if (resolution) kept[key] = resolution;
    }
    resolutions[file] = kept;
  }
  return {
    resolutions,
    activeFileIndex: typeof v.activeFileIndex === "number" ? v.activeFileIndex : -1,
    timestamp: typeof v.timestamp === "number" ? v.timestamp : 0,
  };
}

/**
 * Resume: every saved path that is still one of the window's files gets the saved resolutions
 * in place of its own; others are ignored. A file already written keeps what was written.
 */
export function resumeFrom(
  states: ReadonlyMap<string, FileState>,
  saved: SavedMergeState,
  fileCount: number,
): { states: Map<string, FileState>; activeFileIndex: number | null } {
  return { states: resumedStates(states, saved), activeFileIndex: resumedIndex(saved, fileCount) };
}

/** The files' states once resumed (see resumeFrom). */
export function resumedStates(states: ReadonlyMap<string, FileState>, saved: SavedMergeState): Map<string, FileState> {
  const next = new Map(states);
  for (const [file, byId] of Object.entries(saved.resolutions)) {
    const state = next.get(file);
    if (!state || state.resolved) continue;
    const resolutions = new Map<number, Resolution>();
    for (const [key, resolution] of Object.entries(byId)) resolutions.set(Number(key), resolution);
    next.set(file, { ...state, resolutions });
  }
  return next;
}

/** The file to resume on, or null when the saved index is not one of the window's files. */
export function resumedIndex(saved: SavedMergeState, fileCount: number): number | null {
  const index = saved.activeFileIndex;
  return Number.isInteger(index) && index >= 0 && index < fileCount ? index : null;
}
