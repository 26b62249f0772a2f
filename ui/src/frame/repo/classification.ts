// The branch clean-up classification a tab holds: when it is worth asking the core again,
// and how a branch switch corrects the held record at once, before the reload answers.

import type { BranchClassification, ClassifiedKept } from "@/lib/types";

export const CLASSIFICATION_MAX_AGE_MS = 300_000;

/** Whether `fetchClassification` should ask the core. */
export function shouldLoadClassification(options: {
  force: boolean;
  loading: boolean;
  held: boolean;
  loadedAt: number | null;
  now: number;
}): boolean {
  if (options.loading) return false;
  if (options.force || !options.held) return true;
  return options.loadedAt === null || options.now - options.loadedAt >= CLASSIFICATION_MAX_AGE_MS;
}

/** The classification after the current branch moved from `from` to `to`. */
export function classificationAfterSwitch(
  classification: BranchClassification,
  from: string,
  to: string,
): BranchClassification {
  const kept: ClassifiedKept[] = classification.kept.map((entry) => {
    if (entry.name === from && entry.reason === "current") return { ...entry, reason: "on remote" };
    if (entry.name === to) return { ...entry, reason: "current" };
    return entry;
  });
  const isKept = kept.some((entry) => entry.name === to);
  const isProtected = classification.protected.includes(to);
  if (!isKept && !isProtected) {
    const at = kept.findIndex((entry) => entry.name === from);
    kept.splice(at + 1, 0, { name: to, reason: "current" });
  }
  return {
    ...classification,
    kept,
    safe: classification.safe.filter((row) => row.branch !== to),
    unsafe: classification.unsafe.filter((row) => row.branch !== to),
    currentBranch: to,
  };
}

/** Verdicts streamed in while a classification runs: the branches in order, each with its level once known. */
export interface PendingScan {
  branches: string[];
  verdicts: Record<string, string>;
  done: number;
  total: number;
}

export interface ProgressEvent {
  repoPath: string;
  done: number;
  total: number;
  pending?: string[];
  branch?: string;
  riskLevel?: string;
}

/** Folds one progress event into the scan shown; a start event begins a new one. */
export function foldProgress(scan: PendingScan | null, e: ProgressEvent): PendingScan | null {
  if (e.pending) return { branches: [...e.pending], verdicts: {}, done: e.done, total: e.total };
  if (!scan || !e.branch) return scan;
  return {
    ...scan,
    verdicts: { ...scan.verdicts, [e.branch]: e.riskLevel ?? "" },
    done: Math.max(scan.done, e.done),
  };
}
