// The AI requests the user starts: one conflict, or every unresolved conflict of the file. One
// runs at a time across the window. An answer lands on the file it was asked for and never
// replaces a resolution made while it was on its way.

import { useCallback, useEffect, useRef } from "react";
import { aiResolveConflict, aiResolveFile } from "@/data/mergeAi";
import { errorMessage, notifyWarning, reportError } from "@/lib/errors";
import { conflictRequest, parseConflictAnswer, parseFileAnswer, priorResolutions, unresolvedFileConflicts } from "../model/ai";
import { conflictsIn, nextUnresolvedAfter } from "../model/resolve";
import type { FileState, Resolution } from "../model/types";
import { aiBusyStore, useAiBusy, type AiRun } from "./store";

export interface AiActionsInput {
  repoPath: string;
  state: FileState;
  sourceBranch: string | null;
  targetBranch: string | null;
  /** A resolution for a conflict of the current file. */
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  onActiveConflictChange: (index: number) => void;
  /** Shows a failure as the file's error; without it a failure is an error toast. */
  onError?: (message: string) => void;
}

export interface AiActions {
  /** The request running, if any (started here or by another AI button). */
  running: AiRun | null;
  resolveConflict: (conflictId: number) => Promise<void>;
  resolveFile: () => Promise<void>;
}

/** The editor's input as it is now, when its file is still the one asked about. */
function stillCurrent(latest: { current: AiActionsInput }, file: string): AiActionsInput | null {
  return latest.current.state.file === file ? latest.current : null;
}

export function useAiActions(input: AiActionsInput): AiActions {
  const running = useAiBusy();
  const latest = useRef(input);
  useEffect(() => {
    latest.current = input;
  });

  const fail = useCallback((prefix: string, error: unknown) => {
    const { onError } = latest.current;
    if (onError) onError(`${prefix}: ${errorMessage(error)}`);
    else reportError(prefix, error);
  }, []);

  const resolveConflict = useCallback(async (conflictId: number) => {
    if (aiBusyStore.get()) return;
    const { repoPath, state, sourceBranch, targetBranch } = latest.current;
    const regions = state.parseResult?.regions;
    if (!regions) return;
    const request = conflictRequest(state.file, regions, state.resolutions, conflictId, { sourceBranch, targetBranch });
    if (!request) return;
    aiBusyStore.set({ file: state.file, conflictId });
    try {
      const resolution = parseConflictAnswer(conflictId, await aiResolveConflict(repoPath, request));
      const now = stillCurrent(latest, state.file);
      if (!now || now.state.resolutions.has(conflictId)) return;
      now.onResolve(conflictId, resolution);
      const conflicts = conflictsIn(regions);
      const index = conflicts.findIndex((c) => c.id === conflictId);
      const after = new Map(now.state.resolutions).set(conflictId, resolution);
      const next = nextUnresolvedAfter(conflicts, after, index);
      if (next !== null) now.onActiveConflictChange(next);
    } catch (error) {
      if (stillCurrent(latest, state.file)) fail("AI resolution failed", error);
    } finally {
      aiBusyStore.set(null);
    }
  }, [fail]);

  const resolveFile = useCallback(async () => {
    if (aiBusyStore.get()) return;
    const { repoPath, state, sourceBranch, targetBranch } = latest.current;
    const regions = state.parseResult?.regions;
    if (!regions) return;
    const conflicts = unresolvedFileConflicts(regions, state.resolutions);
    if (conflicts.length === 0) return;
    const prior = priorResolutions(regions, state.resolutions);
    aiBusyStore.set({ file: state.file, conflictId: null });
    try {
      const answer = await aiResolveFile(repoPath, state.file, conflicts, targetBranch || null, sourceBranch || null, prior.length > 0 ? prior : null);
      const now = stillCurrent(latest, state.file);
      if (!now) return;
      const proposals = parseFileAnswer(answer, conflicts.map((c) => c.id));
      for (const resolution of proposals) {
        if (!now.state.resolutions.has(resolution.conflictId)) now.onResolve(resolution.conflictId, resolution);
      }
      // The model may skip a conflict or answer it in a form that cannot be read; those stay
      // open, and the user is told which, by the numbers the editor shows.
      const proposed = new Set(proposals.map((r) => r.conflictId));
      const order = conflictsIn(regions).map((c) => c.id);
      const without = conflicts.filter((c) => !proposed.has(c.id)).map((c) => order.indexOf(c.id) + 1);
      if (without.length > 0) {
        const which = without.length === 1 ? `conflict ${without[0]}` : `conflicts ${without.join(", ")}`;
        notifyWarning("AI Resolve All: no proposal for " + which, "The AI answer held no usable resolution for it. Resolve it by hand or ask again.");
      }
    } catch (error) {
      if (stillCurrent(latest, state.file)) fail("AI Resolve All failed", error);
    } finally {
      aiBusyStore.set(null);
    }
  }, [fail]);

  return { running, resolveConflict, resolveFile };
}
