// The open pull requests asked for as the area opens on them, before the view's code has
// arrived: the view takes that answer instead of asking again. An answer not taken soon is
// dropped, so a later visit never starts from an old one.

import { askOpenPrsWithCi } from "@/data/pullRequests";

type Answer = ReturnType<typeof askOpenPrsWithCi>;

export const EARLY_LIST_MAX_AGE_MS = 10_000;

const early = new Map<string, { at: number; answer: Answer }>();

/** Asks for the open list now, unless an asking is already waiting to be taken. */
export function askOpenPrsEarly(repoPath: string, now = Date.now()): void {
  const waiting = early.get(repoPath);
  if (waiting && now - waiting.at <= EARLY_LIST_MAX_AGE_MS) return;
  const answer = askOpenPrsWithCi(repoPath);
  // Whoever takes it sees the failure; nobody taking it is no failure.
  answer.catch(() => {});
  early.set(repoPath, { at: now, answer });
}

/** The early answer for this list, once; null when there is none or it is too old. */
export function takeEarlyPrs(repoPath: string, state: string, now = Date.now()): Answer | null {
  if (state !== "open") return null;
  const waiting = early.get(repoPath);
  early.delete(repoPath);
  return waiting && now - waiting.at <= EARLY_LIST_MAX_AGE_MS ? waiting.answer : null;
}

export function resetEarlyPrsForTests(): void {
  early.clear();
}
