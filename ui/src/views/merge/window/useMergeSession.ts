// The merge editor's session: its conflicted files analysed (a few at a time), the file and
// conflict looked at, the drafts kept in the saved merge state, and the offer to resume an
// earlier session's. Drafts are kept by saving the merge state, never by writing the file.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { deleteMergeState, loadMergeState, saveMergeState } from "@/data/mergeWindow";
import { errorMessage } from "@/lib/errors";
import { loadPreparedFile } from "../model/load";
import type { FileState } from "../model/types";
import { allResolved, type InitPayload } from "./fileStates";
import { runLimited } from "./limit";
import { parseSavedState, resumedIndex, savedStateOf, type SavedMergeState } from "./savedState";
import { initialSession, sessionReducer, type SessionAction, type SessionFiles } from "./session";

export const MAX_ANALYSES_IN_FLIGHT = 5;
const SAVE_DELAY_MS = 1000;

export interface MergeSession extends SessionFiles {
  files: readonly string[];
  dispatch: Dispatch<SessionAction>;
  activeIndex: number;
  activeConflict: number;
  setActiveConflict: Dispatch<SetStateAction<number>>;
  /** Picks a file, starting at its first conflict; an index out of range is ignored. */
  selectFile: (index: number) => void;
  /** (Re)reads a file's analysis. */
  loadFile: (file: string, resolvedInPayload: boolean) => Promise<void>;
  /** The newest state of a file, for work that outlives a render. */
  stateOf: (file: string) => FileState | undefined;
  /**
   * Marks a file written; true when that was the last one. Otherwise a user still on that file
   * moves to the next one not written; one who picked another file meanwhile stays there.
   */
  written: (file: string) => boolean;
  everyFileResolved: boolean;
  /** An earlier session's state, until resumed or discarded; undefined until the core answered. */
  resumeOffer: SavedMergeState | null | undefined;
  resume: () => void;
  discard: () => void;
}

export function useMergeSession(payload: InitPayload): MergeSession {
  const { repoPath } = payload;
  const files = useMemo(() => payload.conflictFiles.map((f) => f.file), [payload]);
  const [session, dispatch] = useReducer(sessionReducer, payload.conflictFiles, initialSession);
  const { states } = session;
  const [activeIndex, setActiveIndex] = useState(0);
  const [activeConflict, setActiveConflict] = useState(0);
  // undefined: not answered yet; null: nothing to offer or decided.
  const [resumeOffer, setResumeOffer] = useState<SavedMergeState | null | undefined>(undefined);

  // What the callbacks below read once a write or a suggestion comes back.
  const latest = useRef({ session, activeIndex });
  useLayoutEffect(() => {
    latest.current = { session, activeIndex };
  });

  const loadFile = useCallback(
    async (file: string, resolvedInPayload: boolean) => {
      dispatch({ type: "loading", file, resolved: resolvedInPayload });
      try {
        const prepared = await loadPreparedFile(repoPath, file);
        dispatch({ type: "loaded", file, resolved: resolvedInPayload, prepared });
      } catch (e) {
        dispatch({ type: "failed", file, message: errorMessage(e) });
      }
    },
    [repoPath],
  );

  useEffect(() => {
    void runLimited(payload.conflictFiles, MAX_ANALYSES_IN_FLIGHT, (f) => loadFile(f.file, f.resolved));
    loadMergeState(repoPath).then(
      (value) => setResumeOffer(parseSavedState(value)),
      () => setResumeOffer(null),
    );
  }, [payload, repoPath, loadFile]);

  // Nothing is saved while an earlier session's state is still on offer: it would be
  // overwritten unseen.
  useEffect(() => {
    if (resumeOffer !== null) return;
    const state = savedStateOf(states, activeIndex, Date.now());
    if (!state) return;
    const timer = setTimeout(() => void saveMergeState(repoPath, state).catch(() => {}), SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [states, activeIndex, repoPath, resumeOffer]);

  const everyFileResolved = allResolved(files, states);
  useEffect(() => {
    if (everyFileResolved) void deleteMergeState(repoPath).catch(() => {});
  }, [everyFileResolved, repoPath]);

  const selectFile = useCallback(
    (index: number) => {
      if (index < 0 || index >= files.length) return;
      setActiveIndex(index);
      setActiveConflict(0);
    },
    [files.length],
  );

  const stateOf = useCallback((file: string) => latest.current.session.states.get(file), []);

  const written = useCallback(
    (file: string) => {
      const next = sessionReducer(latest.current.session, { type: "written", file }).states;
      dispatch({ type: "written", file });
      if (allResolved(files, next)) return true;
      if (files[latest.current.activeIndex] !== file) return false;
      const nextIndex = files.findIndex((f) => f !== file && next.get(f)?.resolved !== true);
      if (nextIndex >= 0) selectFile(nextIndex);
      return false;
    },
    [files, selectFile],
  );

  const resume = useCallback(() => {
    if (!resumeOffer) return;
    dispatch({ type: "resume", saved: resumeOffer });
    const index = resumedIndex(resumeOffer, files.length);
    if (index !== null) selectFile(index);
    setResumeOffer(null);
  }, [resumeOffer, files.length, selectFile]);

  const discard = useCallback(() => {
    setResumeOffer(null);
    void deleteMergeState(repoPath).catch(() => {});
  }, [repoPath]);

  return {
    ...session,
    files,
    dispatch,
    activeIndex,
    activeConflict,
    setActiveConflict,
    selectFile,
    loadFile,
    stateOf,
    written,
    everyFileResolved,
    resumeOffer,
    resume,
    discard,
  };
}
