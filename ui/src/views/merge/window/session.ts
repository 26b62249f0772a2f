// The window's files as one value that only the actions below change: each file's state (its
// analysis, the choices made in it, whether it is written) and the files settled by taking a
// side whole. Analyses, drafts resumed from an earlier session, suggestions and writes arrive
// in any order; the reducer is where that order is made harmless.

import { needsWholeFileChoice, sidesOf, wholeFileSummary, type ConflictSides } from "@/lib/conflictKind";
import { MERGE_WORDS, type SideWords } from "@/lib/sideWords";
import type { PreparedConflictFile } from "@/lib/types";
import { applySuggestion } from "../model/ai";
import type { Choice, FileState, Resolution } from "../model/types";
import {
  failedState,
  loadedState,
  loadingState,
  resetResolutions,
  resolveAll,
  withResolution,
  type PayloadFile,
} from "./fileStates";
import { resumedStates, type SavedMergeState } from "./savedState";

/** A file settled only by taking a side whole (a side deleted it, or it is not text), with the sides that hold it. */
export interface WholeFile {
  sides: ConflictSides;
  textMergeable: boolean;
}

export function wholeFilePreview(whole: WholeFile, words: SideWords = MERGE_WORDS): string {
  return wholeFileSummary(whole.sides, whole.textMergeable, words).replace(/:$/, ".");
}

export interface SessionFiles {
  states: ReadonlyMap<string, FileState>;
  /** The files settled by taking a side whole; every other file is merged in the panes. */
  wholeFile: ReadonlyMap<string, WholeFile>;
}

export type SessionAction =
  | { type: "loading"; file: string; resolved: boolean }
  | { type: "loaded"; file: string; resolved: boolean; prepared: PreparedConflictFile }
  | { type: "failed"; file: string; message: string }
  | { type: "resolve"; file: string; conflictId: number; resolution: Resolution | null }
  /** Fills every conflict without a resolution; a written file keeps what was written. */
  | { type: "resolveAll"; file: string; choice: Exclude<Choice, "custom"> }
  | { type: "reset"; file: string }
  /** The AI's suggestion, taken only where the conflict still has no resolution. */
  | { type: "suggest"; file: string; resolution: Resolution }
  | { type: "preflight"; file: string; loading: boolean }
  | { type: "error"; file: string; message: string | null }
  | { type: "written"; file: string }
  | { type: "resume"; saved: SavedMergeState };

export function initialSession(files: readonly PayloadFile[]): SessionFiles {
  return { states: new Map(files.map((f) => [f.file, loadingState(f.file, f.resolved)])), wholeFile: new Map() };
}

function withState(session: SessionFiles, file: string, state: FileState): SessionFiles {
  return { ...session, states: new Map(session.states).set(file, state) };
}

/** Changes a file the window has; a file it does not have is left out, not added. */
function change(session: SessionFiles, file: string, next: (state: FileState) => FileState): SessionFiles {
  const state = session.states.get(file);
  return state ? withState(session, file, next(state)) : session;
}

function loaded(session: SessionFiles, file: string, resolvedInPayload: boolean, prepared: PreparedConflictFile): SessionFiles {
  const sides = sidesOf(prepared);
  const textMergeable = prepared.textMergeable !== false;
  let wholeFile = session.wholeFile;
  if (needsWholeFileChoice(sides, textMergeable)) {
    wholeFile = new Map(wholeFile).set(file, { sides, textMergeable });
  } else if (wholeFile.has(file)) {
    const next = new Map(wholeFile);
    next.delete(file);
    wholeFile = next;
  }
  const before = session.states.get(file);
  const state = loadedState(file, before?.resolved ?? resolvedInPayload, prepared);
  // A draft resumed while the analysis was on its way is the user's: it stands in for the
  // automatic resolutions, as it would had the analysis come first.
  const resumed = before?.loading && before.resolutions.size > 0;
  return withState({ ...session, wholeFile }, file, resumed ? { ...state, resolutions: before.resolutions } : state);
}

export function sessionReducer(session: SessionFiles, action: SessionAction): SessionFiles {
  switch (action.type) {
    case "loading":
      return withState(session, action.file, loadingState(action.file, action.resolved));
    case "loaded":
      return loaded(session, action.file, action.resolved, action.prepared);
    case "failed":
      return withState(session, action.file, failedState(action.file, action.message));
    case "resolve":
      return change(session, action.file, (s) => withResolution(s, action.resolution, action.conflictId));
    case "resolveAll":
      return change(session, action.file, (s) => (s.resolved ? s : resolveAll(s, action.choice)));
    case "reset":
      return change(session, action.file, resetResolutions);
    case "suggest":
      return change(session, action.file, (s) => ({ ...s, resolutions: new Map(applySuggestion(s.resolutions, action.resolution)) }));
    case "preflight":
      return change(session, action.file, (s) => ({ ...s, aiPreflightLoading: action.loading }));
    case "error":
      return change(session, action.file, (s) => ({ ...s, error: action.message }));
    case "written":
      return change(session, action.file, (s) => ({ ...s, resolved: true, error: null }));
    case "resume":
      return { ...session, states: resumedStates(session.states, action.saved) };
  }
}
