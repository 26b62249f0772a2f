// The AI's suggestions for the conflicts the analysis marks as simple enough: asked once per
// file and window, as soon as the file is current and loaded, one conflict after another. A
// suggestion never replaces a resolution made meanwhile; failures are skipped silently.

import { useEffect, useRef } from "react";
import { aiResolveConflict } from "@/data/mergeAi";
import { asSuggestion, conflictRequest, parseConflictAnswer } from "../model/ai";
import type { FileState, Resolution } from "../model/types";

export interface AiPreflightInput {
  repoPath: string;
  /** The current file's state, or null while there is none. */
  state: FileState | null;
  sourceBranch: string | null;
  targetBranch: string | null;
  /** The newest state of a file, or undefined once it is gone. */
  getState: (file: string) => FileState | undefined;
  /**
   * Adds a suggestion to the file unless the conflict has a resolution by then (see
   * applySuggestion of model/ai, meant for the window's functional state update).
   */
  applySuggestion: (file: string, resolution: Resolution) => void;
  /** Sets the file's `aiPreflightLoading`. */
  setPreflightLoading: (file: string, loading: boolean) => void;
}

/** Runs the suggestions of the current file once it is loaded; returns nothing, changes go through the callbacks. */
export function useAiPreflight(input: AiPreflightInput): void {
  const handled = useRef(new Set<string>());
  const latest = useRef(input);
  useEffect(() => {
    latest.current = input;
  });

  const file = input.state?.file ?? null;
  const ready = !!input.state && !input.state.loading && !!input.state.parseResult;
  const suggested = input.state?.suggestedForAi.length ?? 0;

  useEffect(() => {
    if (!file || !ready || suggested === 0 || handled.current.has(file)) return;
    handled.current.add(file);
    void runPreflight(file, latest);
  }, [file, ready, suggested]);
}

async function runPreflight(file: string, latest: { current: AiPreflightInput }): Promise<void> {
  latest.current.setPreflightLoading(file, true);
  try {
    const ids = latest.current.getState(file)?.suggestedForAi ?? [];
    for (const id of ids) {
      const { repoPath, sourceBranch, targetBranch, getState } = latest.current;
      const state = getState(file);
      if (!state?.parseResult) return;
      if (state.resolutions.has(id)) continue;
      const request = conflictRequest(file, state.parseResult.regions, state.resolutions, id, { sourceBranch, targetBranch });
      if (!request) continue;
      let resolution: Resolution;
      try {
        resolution = asSuggestion(parseConflictAnswer(id, await aiResolveConflict(repoPath, request)));
      } catch {
        continue;
      }
      const now = latest.current.getState(file);
      if (!now) return;
      if (!now.resolutions.has(id)) latest.current.applySuggestion(file, resolution);
    }
  } finally {
    latest.current.setPreflightLoading(file, false);
  }
}
