// The bisect panel's texts and steps. Pure, so the rules test without a page.

import { plural } from "@/lib/plural";
import type { BisectMarkResult } from "@/lib/types";

export type BisectMark = "good" | "bad" | "skip";
export type BisectPhase = "select" | "running" | "done";

export interface BisectState {
  remaining?: number;
  currentShortHash?: string;
  currentMessage?: string;
  done: boolean;
  culprit?: string;
  message?: string;
}

export interface MarkEntry {
  mark: BisectMark;
  shortHash: string;
  message: string;
}

/** The state an answer of bisect_start or bisect_mark describes. */
export function bisectStateOf(answer: BisectMarkResult): BisectState {
  const a = answer as unknown as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === "string" ? v : undefined);
  return {
    done: a.done === true,
    remaining: typeof a.remaining === "number" ? a.remaining : undefined,
    currentShortHash: text(a.currentShortHash),
    currentMessage: text(a.currentMessage),
    culprit: text(a.culprit),
    message: text(a.message),
  };
}

export function remainingLine(remaining: number | undefined): string {
  return `Bisecting: ${remaining === undefined ? "? revisions" : plural(remaining, "revision")} left to test`;
}

/**
 * How many more marks a bisection of `remaining` revisions takes at most, each halving the
 * range: the ceiling of log2. Null when nothing is left to estimate.
 */
export function stepsEstimate(remaining: number | undefined): string | null {
  if (remaining === undefined || !(remaining > 0)) return null;
  const k = Math.ceil(Math.log2(remaining));
  return `(roughly ${k} step${k === 1 ? "" : "s"} remaining)`;
}

/** The short form of the first bad commit the Done step names. */
export function culpritShort(culprit: string | undefined): string {
  return culprit ? culprit.slice(0, 7) : "unknown";
}
