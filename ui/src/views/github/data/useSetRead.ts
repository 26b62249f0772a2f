import { useCallback, useEffect, useRef } from "react";
import { forgetGithubRepository } from "@/data/githubArea";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { serviceDetails } from "@/lib/serviceError";
import { noteReadFailure, noteReadSuccess } from "../ReadFailure";
import { LABELS, SHOWN_FAILURES, type Alive, type ReadSet, type SetName } from "./sets";

/** True while the component is mounted. */
export function useAlive(): Alive {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/**
 * Reads one set of `repoPath`, logging it; a failure of a list the area shows with its reason is
 * recorded in the error history, and a statistics read GitHub answers 404 forgets the repository.
 */
export function useSetRead(repoPath: string, alive: Alive): ReadSet {
  return useCallback(
    async (name, load, logData) => {
      const repo = repoPath;
      if (!repo) return;
      const words = LABELS[name];
      uiLog("github.data", words.fetching, { repo: repoNameOf(repo), ...logData });
      try {
        const value = await load();
        noteReadSuccess(readName(name, repo));
        if (!alive.current) return;
        uiLog("github.data", words.received, { repo: repoNameOf(repo), count: Array.isArray(value) ? value.length : undefined });
      } catch (error) {
        if (!alive.current) return;
        const shown = SHOWN_FAILURES[name];
        if (shown) noteReadFailure(readName(name, repo), shown, error, repo);
        // The runs and issues say why on the page; the other sets only in the log.
        if (name !== "runs" && name !== "issues") uiLog("github.data", words.failed, { repo, error: errorMessage(error) });
        if (name === "stats" && serviceDetails(error)?.httpStatus === 404) forgetGithubRepository(repo);
      }
    },
    [repoPath, alive],
  );
}

const readName = (name: SetName, repoPath: string) => `${name} ${repoPath}`;
