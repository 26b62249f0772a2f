import { useEffect, useState } from "react";
import { readCiState } from "@/data/dashboard";
import type { CiState, RepoSummary } from "@/lib/types";
import { ciTargets } from "./rules";

const CI_INTERVAL_MS = 60_000;

/** CI of each repository's current branch, asked all at once; a failed answer keeps the old state. */
export function useCiStates(summaries: ReadonlyMap<string, RepoSummary>) {
  const [states, setStates] = useState<ReadonlyMap<string, CiState>>(new Map());
  // Keyed on repository and branch, so the summary answers arriving one by one do not re-ask GitHub.
  const targetsKey = ciTargets(summaries)
    .map((t) => `${t.repoPath}\t${t.branch}`)
    .join("\n");

  useEffect(() => {
    if (!targetsKey) return;
    let alive = true;
    const targets = targetsKey.split("\n").map((line) => {
      const [repoPath, branch] = line.split("\t");
      return { repoPath, branch };
    });
    const ask = () => {
      for (const t of targets) {
        readCiState(t.repoPath, t.branch)
          .then((rows) => {
            if (alive && rows.length > 0) setStates((prev) => new Map(prev).set(t.repoPath, rows[0].state));
          })
          .catch(() => {});
      }
    };
    ask();
    const timer = setInterval(ask, CI_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [targetsKey]);

  return states;
}
