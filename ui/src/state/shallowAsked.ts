// The depth the user last asked of a shallow clone, per repository, for this run of the page.
//
// git keeps no record of it: what it reports afterwards (the commits reachable from HEAD, the
// length of HEAD's first-parent line) is what arrived, and that is often far more than was
// asked, because other branches' boundaries reach deeper. Both are shown, each for what it is.

import { useSyncExternalStore } from "react";

const asked = new Map<string, number>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of listeners) l();
}

/** Records the depth just asked (a clone's or a deepen's); null forgets it (the history is whole). */
export function rememberAskedDepth(repoPath: string, depth: number | null): void {
  if (depth === null) {
    if (!asked.delete(repoPath)) return;
  } else {
    if (asked.get(repoPath) === depth) return;
    asked.set(repoPath, depth);
  }
  changed();
}

export function askedDepth(repoPath: string | null | undefined): number | null {
  return repoPath ? (asked.get(repoPath) ?? null) : null;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useAskedDepth(repoPath: string | null | undefined): number | null {
  return useSyncExternalStore(subscribe, () => askedDepth(repoPath));
}
